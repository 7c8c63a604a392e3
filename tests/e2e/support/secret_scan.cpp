/*
 * Collects every byte form a secret could take on its way out of the program, then searches text
 * lines, files and folder trees for those forms and reports each hit with its source, line number,
 * form and an excerpt. AddAccount and AddSetting fill forms_. Forms merges forms with the same
 * bytes and orders them longest first, Lines does the search, and Text, File and Tree feed it.
 * accounts_ and sdm705Key_ link the two adders, so scrambled forms exist whichever of them runs
 * first. A list of typed logins kept for the whole process, under its own mutex, collects accounts
 * until they are taken.
 */
#include "tests/e2e/support/secret_scan.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "access/UrlEncode.h"
#include "core/Base64.h"
#include "core/Secrets.h"
#include "discovery/ZTDiscoverProtocol.h"
#include "drivers/SDM705HttpCtrl.h"
#include "drivers/ValueIPUpload.h"
#include "drivers/cwjson/JsonText.h"

namespace nktest::e2e {

namespace {

// As the debug viewer prints a log text: control bytes as \xNN.
std::string AsViewerPrints(const std::string& bytes)
{
    // For example, byte 0x01 becomes the four characters \x01, while bytes from 0x80 up pass
    // through unchanged.
    std::string out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7f) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

std::string Hex(const std::string& bytes, bool upper)
{
    // A log may write hexadecimal in either case, which is why callers add both.
    const char* const digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// The password field of the maker's broadcast login, as its request
// builder writes it, without the zero fill; "" when the account does not
// fit the request (nothing is then sent).
std::string BroadcastLoginField(const std::string& user, const std::string& password)
{
    std::string packet;
    nk::ZTRequestLog log;
    // The callback keeps the bytes SendLogin would send, so the field is cut from the program's
    // own request builder and is not rebuilt here.
    ZTDiscoverSocket socket(
        "2:4e:4b:0:0:1", [&packet](const std::string&, std::uint16_t, const std::string& bytes) { packet = bytes; },
        &log);
    // The slice starts one account-field width past the header and is one account-field wide.
    const std::size_t at = nk::kHeaderSize + nk::kAccountField;
    if (socket.SendLogin("02:4e:4b:00:00:02", user, password, "255.255.255.255") != 0 ||
        packet.size() < at + nk::kAccountField)
        return "";
    std::string field = packet.substr(at, nk::kAccountField);
    // Trailing zero bytes are trimmed. A field made only of zeros becomes "", and Add then skips
    // it.
    field.erase(field.find_last_not_of('\0') + 1);
    return field;
}

// The password pair of the ValueIP upload cookie, as the upload head writes
// it; "" when the head refuses the password.
std::string ValueIPCookiePassword(const std::string& user, const std::string& password)
{
    const std::string head = nk::ValueIPUploadHead("127.0.0.1", "image.bin", 1, user, password);
    const std::string pair = "s_psw=";
    const std::size_t at = head.find(pair);
    if (at == std::string::npos)
        return "";
    const std::size_t end = head.find_first_of(";\r\n", at);
    // The value ends at the first ';', CR or LF, or at the end of the head.
    return head.substr(at + pair.size(), end == std::string::npos ? std::string::npos : end - at - pair.size());
}

std::string Scrambled(const std::string& text, const std::string& key)
{
    std::string buffer = text;
    SDM705HttpCtrl::scramble(buffer.data(), key);
    return buffer;
}

// The environment variable of a secrets.conf name; "" for none.
std::string VariableOf(const std::string& fileKey)
{
    // Only these three names have an environment variable.
    for (const nk::SecretName name :
         {nk::SecretName::FactoryPassword, nk::SecretName::Sdm705Key, nk::SecretName::Tkr61vvToken}) {
        if (fileKey == nk::SecretFileKey(name))
            return nk::SecretVariable(name);
    }
    return "";
}

// Around the hit at [at, at + size), printable, the hit in [[ ]].
std::string Excerpt(const std::string& line, std::size_t at, std::size_t size)
{
    constexpr std::size_t kAround = 60;
    // For example, a hit at 100 of size 8 in a 300-character line shows characters 40 to 167, with
    // "..." on both sides.
    const std::size_t from = at > kAround ? at - kAround : 0;
    const std::size_t to = std::min(line.size(), at + size + kAround);
    return (from > 0 ? "..." : "") + AsViewerPrints(line.substr(from, at - from)) + "[[" +
           AsViewerPrints(line.substr(at, size)) + "]]" + AsViewerPrints(line.substr(at + size, to - at - size)) +
           (to < line.size() ? "..." : "");
}

std::mutex g_typedMutex;
// Filled by NoteTypedAccount and drained by TakeTypedAccounts. Callers may be on other threads,
// which is why the mutex guards it.
std::vector<std::pair<std::string, std::string>> g_typed;

}  // namespace

void SecretScan::Add(const std::string& secret, const std::string& name, const std::string& bytes)
{
    // Empty forms are dropped. A builder that gave "" adds nothing, because find("") would
    // otherwise match at every position.
    if (!bytes.empty())
        forms_.push_back({secret, name, bytes});
}

void SecretScan::AddAccount(const std::string& user, const std::string& password)
{
    // An empty password, or a user and password pair already added, adds nothing.
    if (password.empty() ||
        std::find(accounts_.begin(), accounts_.end(), std::make_pair(user, password)) != accounts_.end())
        return;
    const std::string secret = "password of " + user;
    // A short password is not searched for. It goes into refused_, which Lines reports as a hit
    // for every source, so the test fails instead of passing quietly.
    if (password.size() < kShortest) {
        refused_.push_back(secret + " (\"" + password + "\") is too short to be told from ordinary text");
        return;
    }
    accounts_.emplace_back(user, password);
    const std::string json = nk::EscapeJsonString(password);
    Add(secret, "plain", password);
    Add(secret, "percent-encoded query value", nk::EncodeQueryValue(password));
    Add(secret, "percent-encoded form field", nk::EncodePathText(password));
    Add(secret, "JSON string", json);
    Add(secret, "JSON string in a query", nk::EncodeQueryValue(json));
    Add(secret, "JSON string in a form field", nk::EncodePathText(json));
    Add(secret, "HTTP Basic", Base64Encode(user + ":" + password));
    const std::string broadcast = BroadcastLoginField(user, password);
    Add(secret, "broadcast login field", broadcast);
    Add(secret, "broadcast login field as the debug viewer prints it", AsViewerPrints(broadcast));
    Add(secret, "broadcast login field in hexadecimal", Hex(broadcast, false));
    Add(secret, "broadcast login field in hexadecimal", Hex(broadcast, true));
    Add(secret, "ValueIP upload cookie", ValueIPCookiePassword(user, password));
    // Scrambled forms need the key. When the key is set later, AddSetting adds them for the
    // accounts stored so far.
    if (!sdm705Key_.empty())
        AddScrambled(user, password);
}

void SecretScan::AddScrambled(const std::string& user, const std::string& password)
{
    const std::string secret = "password of " + user;
    const std::string scrambled = Scrambled(password, sdm705Key_);
    Add(secret, "SDM705 scrambled", scrambled);
    Add(secret, "SDM705 scrambled as the debug viewer prints it", AsViewerPrints(scrambled));
    Add(secret, "SDM705 scrambled, percent-encoded", nk::EncodePathText(scrambled));
    Add(secret, "SDM705 scrambled, in hexadecimal", Hex(scrambled, false));
    Add(secret, "SDM705 scrambled, in hexadecimal", Hex(scrambled, true));
    // Both the user and the password are scrambled before Base64.
    Add(secret, "SDM705 scrambled HTTP Basic", Base64Encode(Scrambled(user, sdm705Key_) + ":" + scrambled));
}

void SecretScan::AddSetting(const std::string& name, const std::string& value)
{
    if (value.empty())
        return;
    const std::string variable = VariableOf(name);
    Add(name, "secrets.conf line", name + "=" + value);
    if (!variable.empty())
        Add(name, "environment assignment", variable + "=" + value);
    // The token is checked before the length test. It is searched only as name=value, as its
    // environment assignment and inside its quoted member, so a short token is never refused, and
    // its bare value is not added.
    if (name == nk::SecretFileKey(nk::SecretName::Tkr61vvToken)) {
        // As the request head carries it (drivers/cwjson).
        const std::string member = "\"token\":\"" + nk::EscapeJsonString(value) + "\"";
        Add(name, "request head member", member);
        Add(name, "request head member in a query", nk::EncodeQueryValue(member));
        Add(name, "request head member in a form field", nk::EncodePathText(member));
        return;
    }
    if (value.size() < kShortest) {
        refused_.push_back(name + " (\"" + value + "\") is too short to be told from ordinary text");
        return;
    }
    const std::string json = nk::EscapeJsonString(value);
    Add(name, "plain", value);
    Add(name, "percent-encoded query value", nk::EncodeQueryValue(value));
    Add(name, "percent-encoded form field", nk::EncodePathText(value));
    Add(name, "JSON string", json);
    // The key is kept only when usable_key accepts it. The accounts already stored get their
    // scrambled forms now, and AddAccount adds them for accounts that come later.
    if (name == nk::SecretFileKey(nk::SecretName::Sdm705Key) && SDM705HttpCtrl::usable_key(value)) {
        sdm705Key_ = value;
        for (const auto& [user, password] : accounts_)
            AddScrambled(user, password);
    }
}

std::vector<SecretScan::Form> SecretScan::Forms() const
{
    std::vector<Form> forms;
    for (const Form& form : forms_) {
        // Forms with equal bytes merge into one. For example, a password with no special
        // characters gives one form named "plain = percent-encoded query value = percent-encoded
        // form field"; the secret is prefixed to the label when the two forms' secrets differ.
        auto same = std::find_if(forms.begin(), forms.end(), [&form](const Form& f) { return f.bytes == form.bytes; });
        if (same == forms.end()) {
            forms.push_back(form);
            continue;
        }
        const std::string label = same->secret == form.secret ? form.name : form.secret + ", " + form.name;
        if (same->name != label && same->name.find(" = " + label) == std::string::npos &&
            same->name.rfind(label + " = ", 0) != 0)
            same->name += " = " + label;
    }
    // Longest first means a shorter form inside a longer hit is suppressed by told. The stable
    // sort keeps the order in which forms were added when lengths are equal.
    std::stable_sort(forms.begin(), forms.end(),
                     [](const Form& a, const Form& b) { return a.bytes.size() > b.bytes.size(); });
    return forms;
}

std::vector<std::string> SecretScan::Lines(const std::string& source, const std::vector<std::string>& lines) const
{
    std::vector<std::string> hits;
    // Refused secrets are reported once for each source scanned.
    for (const std::string& why : refused_)
        hits.push_back(source + ": refused: " + why);
    const std::vector<Form> forms = Forms();
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const std::string& line = lines[n];
        // A hit inside a longer one already told is the same leak.
        std::vector<std::pair<std::size_t, std::size_t>> told;
        for (const Form& form : forms) {
            // The search restarts one byte past each hit, so overlapping hits of the same form are
            // all found.
            for (std::size_t at = line.find(form.bytes); at != std::string::npos; at = line.find(form.bytes, at + 1)) {
                const std::size_t end = at + form.bytes.size();
                // Only a hit wholly inside one already told is skipped. Hits that overlap only in
                // part are both reported.
                if (std::any_of(told.begin(), told.end(),
                                [at, end](const auto& t) { return at >= t.first && end <= t.second; }))
                    continue;
                told.emplace_back(at, end);
                // Line numbers start at 1.
                hits.push_back(source + ":" + std::to_string(n + 1) + ": " + form.secret + ", " + form.name + ": " +
                               Excerpt(line, at, form.bytes.size()));
            }
        }
    }
    return hits;
}

std::vector<std::string> SecretScan::Text(const std::string& source, const std::string& text) const
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    // For example, "a\nb\n" gives two lines and no empty third one. An empty text gives no lines,
    // but the refused entries are still reported.
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return Lines(source, lines);
}

std::vector<std::string> SecretScan::File(const std::string& path) const
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be read is itself reported as a hit.
    if (!in)
        return {path + ": cannot be read"};
    std::stringstream bytes;
    bytes << in.rdbuf();
    return Text(path, bytes.str());
}

std::vector<std::string> SecretScan::Tree(const std::string& folder, const std::vector<std::string>& skip) const
{
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<std::string> files;
    // The path may be a single file. A missing path gives no files and so no hits, and an error
    // during the walk ends it early.
    if (fs::is_regular_file(folder, ec)) {
        files.push_back(folder);
    } else if (fs::is_directory(folder, ec)) {
        for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            if (it->is_regular_file(ec))
                files.push_back(it->path().string());
        }
    }
    // Sorting makes the order of hits the same on every run.
    std::sort(files.begin(), files.end());
    std::vector<std::string> hits;
    for (const std::string& file : files) {
        // skip entries match the end of the path, so a suffix such as ".png" leaves out the
        // pictures.
        const bool skipped = std::any_of(skip.begin(), skip.end(), [&file](const std::string& end) {
            return file.size() >= end.size() && file.compare(file.size() - end.size(), end.size(), end) == 0;
        });
        if (skipped)
            continue;
        const std::vector<std::string> found = File(file);
        hits.insert(hits.end(), found.begin(), found.end());
    }
    return hits;
}

void NoteTypedAccount(const std::string& user, const std::string& password)
{
    std::lock_guard<std::mutex> lock(g_typedMutex);
    g_typed.emplace_back(user, password);
}

std::vector<std::pair<std::string, std::string>> TakeTypedAccounts()
{
    std::lock_guard<std::mutex> lock(g_typedMutex);
    std::vector<std::pair<std::string, std::string>> typed;
    // The swap empties the shared list, so each call returns only the accounts noted since the
    // previous call.
    typed.swap(g_typed);
    return typed;
}

}  // namespace nktest::e2e
