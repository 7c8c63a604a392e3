// Server side of HTTP Basic and Digest (RFC 2617, MD5, qop=auth) as a device
// checks them. Parsing is lenient the way device firmware is: qop quoted or
// not, blanks around separators or none, algorithm=MD5 or absent, and a uri
// that is the request target or an absolute URL naming it.
#pragma once

#include <map>
#include <set>
#include <string>

namespace nksim {

struct BasicCredentials {
    bool present = false;    // a decodable "Basic" value was given
    bool anonymous = false;  // "Basic Og==": empty user and password
    std::string user;
    std::string password;
};

BasicCredentials ParseBasic(const std::string& authorization);

// Splits a "Digest k=v, k2="v2"" value into lower-case keys and unquoted values.
bool ParseDigest(const std::string& authorization, std::map<std::string, std::string>* params);

struct DigestAccount {
    std::string user;
    std::string password;
    std::string realm;
};

enum class DigestResult { Ok, Malformed, WrongUser, BadAlgorithm, UnknownNonce, WrongUri, WrongResponse };
const char* DigestResultName(DigestResult r);

// `nonces` holds every nonce this device has handed out (valid across
// connections). HA2 is computed over the uri exactly as the client sent it.
DigestResult VerifyDigest(const std::string& authorization, const std::string& method, const std::string& target,
                          const DigestAccount& account, const std::set<std::string>& nonces);

}  // namespace nksim
