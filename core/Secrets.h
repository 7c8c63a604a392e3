// Secrets the program needs but does not ship: the factory account's
// password, the SDM705 scrambler key and the TKR61VV request token.
//
// Each comes from its environment variable, else from "secrets.conf" in the
// settings folder: lines "name=value" (blanks around name and value ignored;
// a line whose first non-blank character is "#" is a comment; a later line
// for the same name wins). The file counts only when it is a regular file,
// not a symbolic link, owned by the user, with no permission bits for group
// or others. There is no built-in value, nothing here writes the file, and no
// value is ever logged.
#pragma once

#include <functional>
#include <string>

namespace nk {

enum class SecretName {
    FactoryPassword,  // factory_password, NETKESTRA_FACTORY_PASSWORD
    Sdm705Key,        // sdm705_key, NETKESTRA_SDM705_KEY
    Tkr61vvToken,     // tkr61vv_token, NETKESTRA_TKR61VV_TOKEN
};

struct SecretLookup {
    bool found = false;
    std::string value;
    // When not found: why, naming the file and the variable, for the
    // caller's error message. Never holds a value.
    std::string reason;
};

extern const char* const kSecretsFileName;  // "secrets.conf"

// The name used in the file and the environment variable of a secret.
const char* SecretFileKey(SecretName name);
const char* SecretVariable(SecretName name);

SecretLookup ReadSecret(SecretName name);

// An operation refused because a secret is missing calls ReportMissingSecret
// with the lookup's reason (never a value). The program installs a reporter
// that tells the user; without one (tests, tools) the call does nothing.
// Safe from any thread; the reporter runs on the calling thread.
using MissingSecretReporter = std::function<void(SecretName name, const std::string& reason)>;
void SetMissingSecretReporter(MissingSecretReporter reporter);
void ReportMissingSecret(SecretName name, const std::string& reason);

}  // namespace nk
