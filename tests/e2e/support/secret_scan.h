// The secret scan of the end-to-end scenarios: every form in which a secret
// of the run could show in what the program writes (its log, standard
// error, the files it writes), each computed with the program's own encoders
// as its requests carry the secret, looked for in texts and files.
//
//   nktest::e2e::SecretScan scan;
//   scan.AddAccount("admin", "Kestrel-42");           // user name and password
//   scan.AddSetting("sdm705_key", key);               // a secrets.conf line
//   for (const auto& hit : scan.Text("debug log", lines))
//       ADD_FAILURE() << hit;                         // "debug log:12: password of admin, HTTP Basic: ..."
//
// Forms of an account's password: as typed; percent-encoded as a query value
// and as a form field; JSON-escaped, also inside a query; HTTP Basic (Base64
// of "user:password"); the maker's broadcast login field (each byte shifted
// left by one bit) raw, as the debug viewer prints it and in hexadecimal; the
// ValueIP upload cookie; with an SDM705 key, the scrambled password raw, as
// the debug viewer prints it, percent-encoded and in the scrambled HTTP
// Basic. Forms of a secret setting: as it stands, percent-encoded and
// JSON-escaped, and its secrets.conf line and environment assignment. A
// setting too short to be told apart from ordinary text (the TKR61VV token
// is two digits) is looked for only where it goes: as the "token" member of
// a request head. A password shorter than kShortest bytes is refused:
// its plain form would be found in ordinary text.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace nktest::e2e {

class SecretScan {
public:
    // A password or setting value shorter than this makes the scan fail.
    static constexpr std::size_t kShortest = 6;

    struct Form {
        std::string secret;  // which secret ("password of admin", "sdm705_key")
        std::string name;    // how it is written ("plain", "HTTP Basic", ...)
        std::string bytes;
    };

    // The account's forms. An empty password is no secret.
    void AddAccount(const std::string& user, const std::string& password);
    // A secrets.conf line (name, value); the SDM705 key also adds the
    // scrambled forms of every account.
    void AddSetting(const std::string& name, const std::string& value);

    // Every form, each byte string once (the first name it got, the others
    // after "="), longest first.
    std::vector<Form> Forms() const;
    // Secrets refused as too short to be told from ordinary text.
    const std::vector<std::string>& Refused() const { return refused_; }

    // The hits in `lines` (numbered from 1): "<source>:<line>: <secret>,
    // <form>: <the line, the hit in [[ ]]>"; also "<source>: refused ...".
    std::vector<std::string> Lines(const std::string& source, const std::vector<std::string>& lines) const;
    // The same for a whole text, split at line feeds.
    std::vector<std::string> Text(const std::string& source, const std::string& text) const;
    // A file's bytes, named by its path; a file that cannot be read is a hit.
    std::vector<std::string> File(const std::string& path) const;
    // Every regular file under `folder` (or `folder` itself when it is a
    // file), but those whose path ends in one of `skip`; nothing when it
    // does not exist.
    std::vector<std::string> Tree(const std::string& folder, const std::vector<std::string>& skip = {}) const;

private:
    void Add(const std::string& secret, const std::string& name, const std::string& bytes);
    void AddScrambled(const std::string& user, const std::string& password);

    std::vector<std::pair<std::string, std::string>> accounts_;
    std::string sdm705Key_;
    std::vector<Form> forms_;
    std::vector<std::string> refused_;
};

// A login the scripted answers typed into the window's dialog
// (tests/e2e/support/e2e_answers.h), for the runner's scan of the run.
void NoteTypedAccount(const std::string& user, const std::string& password);
// The accounts noted since the last call.
std::vector<std::pair<std::string, std::string>> TakeTypedAccounts();

}  // namespace nktest::e2e
