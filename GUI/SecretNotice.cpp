/*
 * Builds the texts that report a missing secret: a long message naming the secret in words, its
 * key, its environment variable and the secrets file's full path, and a short status-line text. A
 * thread-local flag, set by RecordCompletionScope objects, tells code on the same thread whether
 * its current work is a record completion. Scopes nest, each restoring the value it found.
 */
#include "GUI/SecretNotice.h"

#include "GUI/components/NetkestraConfigPath.h"
#include "core/SettingsFolder.h"

namespace nk {

namespace {

// Per thread, so a scope living on one thread never changes what Active() returns on another.
thread_local bool inRecordCompletion = false;

const char* InWords(SecretName name)
{
    switch (name) {
    case SecretName::FactoryPassword: return "The password of the factory account";
    case SecretName::Sdm705Key: return "The SDM705 key";
    case SecretName::Tkr61vvToken: return "The TKR61VV request token";
    }
    return "A secret";
}

}  // namespace

wxString MissingSecretText(SecretName name, const std::string& reason)
{
    const std::string key = SecretFileKey(name);
    std::string file = SettingsFilePath(SettingsFolderPath(), kSecretsFileName);
    // Without a settings folder path, the message names the bare file.
    if (file.empty())
        file = kSecretsFileName;
    std::string text = std::string(InWords(name)) + " (" + key +
                       ") is missing.\nThe operations that need it were not sent; their devices read \"Fail\".\n\n" +
                       "Set the environment variable " + SecretVariable(name) + ",\nor add the line \"" + key +
                       "=...\" to the file\n" + file + "\n(readable by you only, mode 0600).";
    // Only the part after the first "; " is added. Each occurrence of the full file path in it is
    // shortened to the bare file name, because the message already gives the full path above.
    const std::size_t note = reason.find("; ");
    if (note != std::string::npos) {
        std::string why = reason.substr(note + 2);
        for (std::size_t at = why.find(file); at != std::string::npos; at = why.find(file, at))
            why.replace(at, file.size(), kSecretsFileName);
        text += "\n\n" + why + ".";
    }
    return FromUtf8(text);
}

wxString MissingSecretStatusText(SecretName name)
{
    // Short enough for half the status line of a small window.
    return FromUtf8(std::string("Missing secret: ") + SecretVariable(name));
}

// Keeps the value it found, so when a nested scope ends, the outer scope stays active.
RecordCompletionScope::RecordCompletionScope() : outer_(inRecordCompletion) { inRecordCompletion = true; }

RecordCompletionScope::~RecordCompletionScope() { inRecordCompletion = outer_; }

bool RecordCompletionScope::Active() { return inRecordCompletion; }

}  // namespace nk
