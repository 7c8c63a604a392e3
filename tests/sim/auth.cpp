/*
 * Reads the two HTTP Authorization schemes a simulated device accepts and judges a Digest answer
 * against one account. AfterScheme finds where a scheme's parameters begin, and both parsers build
 * on it. ParseBasic decodes the base64 user:password pair, and ParseDigest splits the Digest
 * parameters into a map keyed by lower-case name. VerifyDigest parses, runs its checks in a fixed
 * order and returns the first DigestResult that fails, or Ok when the MD5 response matches.
 * DigestResultName turns a result into short text.
 */
#include "tests/sim/auth.h"

#include <cctype>

#include "tests/sim/codec.h"

namespace nksim {

namespace {

// Returns the text after a case-insensitive scheme word and blanks, or npos.
size_t AfterScheme(const std::string& value, const std::string& scheme)
{
    // Only spaces are skipped before the scheme word, not tabs.
    size_t i = 0;
    while (i < value.size() && value[i] == ' ')
        ++i;
    // substr stops at the end of the text, so a value shorter than the scheme compares a shorter
    // string and fails.
    if (Lower(value.substr(i, scheme.size())) != Lower(scheme))
        return std::string::npos;
    i += scheme.size();
    // The scheme must end at a blank or at the end of the text, so "Basicx" does not match
    // "Basic".
    if (i < value.size() && value[i] != ' ' && value[i] != '\t')
        return std::string::npos;
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t'))
        ++i;
    return i;
}

// True when the text from `at` is blanks then the end, or blanks, ',' and a
// parameter name followed by '='.
bool ClosesValue(const std::string& s, size_t at)
{
    // Example: in uri="/a"b", nc=1 the quote after /a is followed by b, so it does not close the
    // value; the next quote is followed by ", nc=", so it does.
    while (at < s.size() && (s[at] == ' ' || s[at] == '\t'))
        ++at;
    if (at == s.size())
        return true;
    if (s[at] != ',')
        return false;
    ++at;
    while (at < s.size() && (s[at] == ' ' || s[at] == '\t'))
        ++at;
    const size_t name = at;
    // The name may hold letters, digits, '-' and '_'. It must not be empty and, after any spaces,
    // must be followed by '='.
    while (at < s.size() && (std::isalnum(static_cast<unsigned char>(s[at])) || s[at] == '-' || s[at] == '_'))
        ++at;
    while (at < s.size() && s[at] == ' ')
        ++at;
    return at > name && at < s.size() && s[at] == '=';
}

bool UriNamesTarget(const std::string& uri, const std::string& target)
{
    if (uri == target)
        return true;
    const size_t scheme_end = uri.find("://");
    if (scheme_end == std::string::npos)
        return false;
    const std::string scheme = Lower(uri.substr(0, scheme_end));
    if (scheme != "http" && scheme != "https")
        return false;
    const size_t path = uri.find('/', scheme_end + 3);
    if (path == std::string::npos)
        return target == "/";
    return uri.compare(path, std::string::npos, target) == 0;
}

}  // namespace

// Any failure returns the default-constructed value: no Basic scheme, base64 that does not decode,
// or no colon. The split is at the first colon, so the password may contain colons. Decoded text
// of just ":" is present and anonymous.
BasicCredentials ParseBasic(const std::string& authorization)
{
    BasicCredentials out;
    const size_t at = AfterScheme(authorization, "Basic");
    if (at == std::string::npos)
        return out;
    std::string decoded;
    if (!Base64Decode(authorization.substr(at), &decoded))
        return out;
    const size_t colon = decoded.find(':');
    if (colon == std::string::npos)
        return out;
    out.present = true;
    out.user = decoded.substr(0, colon);
    out.password = decoded.substr(colon + 1);
    out.anonymous = out.user.empty() && out.password.empty();
    return out;
}

bool ParseDigest(const std::string& authorization, std::map<std::string, std::string>* params)
{
    // If the scheme does not match, false is returned before the map is cleared, so the caller's
    // map keeps its old contents.
    size_t i = AfterScheme(authorization, "Digest");
    if (i == std::string::npos)
        return false;
    const std::string& s = authorization;
    params->clear();
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == ','))
            ++i;
        if (i >= s.size())
            break;
        const size_t key_start = i;
        // A key ends at '=', a space or a comma; a key followed by anything but '=' makes the
        // whole header fail.
        while (i < s.size() && s[i] != '=' && s[i] != ' ' && s[i] != ',')
            ++i;
        const std::string key = Lower(s.substr(key_start, i - key_start));
        while (i < s.size() && s[i] == ' ')
            ++i;
        if (i >= s.size() || s[i] != '=' || key.empty())
            return false;
        ++i;
        while (i < s.size() && s[i] == ' ')
            ++i;
        std::string value;
        if (i < s.size() && s[i] == '"') {
            // Clients put the request target in uri="..." as it stands, raw
            // quotes and backslashes included; the closing quote is the one
            // followed by the end or by ", key=".
            const size_t open = ++i;
            size_t close = std::string::npos;
            for (size_t q = s.find('"', open); q != std::string::npos; q = s.find('"', q + 1)) {
                if (ClosesValue(s, q + 1)) {
                    close = q;
                    break;
                }
            }
            // A quote that never closes fails the header rather than taking the rest of the text.
            if (close == std::string::npos)
                return false;
            value = s.substr(open, close - open);
            i = close + 1;
        } else {
            // An unquoted value ends at a comma or blank and may be empty.
            while (i < s.size() && s[i] != ',' && s[i] != ' ' && s[i] != '\t')
                value += s[i++];
        }
        (*params)[key] = value;
    }
    // A header with the scheme but no parameters counts as malformed.
    return !params->empty();
}

const char* DigestResultName(DigestResult r)
{
    switch (r) {
    case DigestResult::Ok: return "ok";
    case DigestResult::Malformed: return "malformed";
    case DigestResult::WrongUser: return "wrong-user";
    case DigestResult::BadAlgorithm: return "bad-algorithm";
    case DigestResult::UnknownNonce: return "unknown-nonce";
    case DigestResult::WrongUri: return "wrong-uri";
    case DigestResult::WrongResponse: return "wrong-response";
    }
    // Reached only for a value outside the listed enumerators.
    return "?";
}

// The checks run in this order: malformed, user, algorithm, nonce, uri, response. A missing
// algorithm is taken as MD5. The realm the client sent wins over the account's realm. HA2 hashes
// the uri as the client wrote it, not the server's target.
DigestResult VerifyDigest(const std::string& authorization, const std::string& method, const std::string& target,
                          const DigestAccount& account, const std::set<std::string>& nonces)
{
    std::map<std::string, std::string> p;
    if (!ParseDigest(authorization, &p))
        return DigestResult::Malformed;
    for (const char* key : {"username", "nonce", "uri", "response"})
        if (!p.count(key))
            return DigestResult::Malformed;
    if (p["username"] != account.user)
        return DigestResult::WrongUser;
    if (p.count("algorithm") && Lower(p["algorithm"]) != "md5")
        return DigestResult::BadAlgorithm;
    if (!nonces.count(p["nonce"]))
        return DigestResult::UnknownNonce;
    if (!UriNamesTarget(p["uri"], target))
        return DigestResult::WrongUri;
    const std::string realm = p.count("realm") ? p["realm"] : account.realm;
    const std::string ha1 = Md5Hex(account.user + ":" + realm + ":" + account.password);
    const std::string ha2 = Md5Hex(method + ":" + p["uri"]);
    std::string expected;
    if (p.count("qop")) {
        // Any qop other than auth is malformed, and so is qop without both nc and cnonce.
        if (Lower(p["qop"]) != "auth" || !p.count("nc") || !p.count("cnonce"))
            return DigestResult::Malformed;
        expected = Md5Hex(ha1 + ":" + p["nonce"] + ":" + p["nc"] + ":" + p["cnonce"] + ":" + p["qop"] + ":" + ha2);
    } else {
        // Without qop the expected response is HA1:nonce:HA2 hashed.
        expected = Md5Hex(ha1 + ":" + p["nonce"] + ":" + ha2);
    }
    // The client's response is lower-cased before it is compared with the Md5Hex text.
    return Lower(p["response"]) == expected ? DigestResult::Ok : DigestResult::WrongResponse;
}

}  // namespace nksim
