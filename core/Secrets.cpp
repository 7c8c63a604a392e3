/*
 * Looks up named secrets, first in an environment variable and then in a key=value file in the
 * settings folder, and passes missing-secret reports to one replaceable callback. ReadSecret gets
 * the file key and variable name through NamesOf and takes a non-empty environment value outright.
 * Otherwise it reads the file only when it is a regular file, not a link, owned by this user and
 * closed to group and others. When neither source gives a value, the result's reason names both
 * places and, if the file was refused, why.
 */
#include "core/Secrets.h"

#include <cstdlib>
#include <mutex>
#include <string_view>

#include <unistd.h>

#include "core/DebugLog.h"
#include "core/SafeFile.h"
#include "core/SettingsFolder.h"

namespace nk {

const char* const kSecretsFileName = "secrets.conf";

namespace {

// A larger file is refused as TooLarge and not read.
constexpr std::size_t kMaxSecretsFile = 64 * 1024;

std::string_view TrimBlanks(std::string_view s)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// The value of `key` in the file's text; false when the file has none.
bool FindInFile(const std::string& text, std::string_view key, std::string& value)
{
    bool found = false;
    std::string_view rest(text);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        // Carriage returns count as blanks, so files with CRLF line ends parse like LF ones.
        const std::string_view line = TrimBlanks(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.empty() || line.front() == '#')
            continue;
        const std::size_t eq = line.find('=');
        // Only the text before the first '=' is the key, so a value may itself contain '='.
        if (eq == std::string_view::npos || TrimBlanks(line.substr(0, eq)) != key)
            continue;
        value = std::string(TrimBlanks(line.substr(eq + 1)));
        // A later line for the same key overrides an earlier one, and an empty value there makes
        // the key absent again.
        found = !value.empty();
    }
    return found;
}

// Reads the secrets file; "" and a note on why it was not used otherwise.
bool ReadSecretsFile(const std::string& path, std::string& text, std::string& note)
{
    struct stat st {};
    switch (ReadRegularFile(path, kMaxSecretsFile, false, text, &st)) {
    case ReadFileStatus::Ok: break;
    case ReadFileStatus::Missing: return false;
    case ReadFileStatus::Link: note = path + " is ignored: it is a symbolic link"; return false;
    case ReadFileStatus::NotRegular: note = path + " is ignored: it is not a regular file"; return false;
    case ReadFileStatus::TooLarge: note = path + " is ignored: it is too large"; return false;
    case ReadFileStatus::Error: note = path + " cannot be read"; return false;
    }
    // These checks use the status of the descriptor that was read, not a separate look at the
    // path.
    if (st.st_uid != geteuid()) {
        note = path + " is ignored: it belongs to another user";
    } else if ((st.st_mode & 077) != 0) {
        note = path + " is ignored: group or others have access (chmod 600 it)";
    } else {
        return true;
    }
    // The text of a refused file is dropped, so no caller can use it.
    text.clear();
    return false;
}

}  // namespace

namespace {

struct SecretNames {
    const char* fileKey;
    const char* variable;
};

SecretNames NamesOf(SecretName name)
{
    switch (name) {
    case SecretName::FactoryPassword: return {"factory_password", "NETKESTRA_FACTORY_PASSWORD"};
    case SecretName::Sdm705Key: return {"sdm705_key", "NETKESTRA_SDM705_KEY"};
    case SecretName::Tkr61vvToken: return {"tkr61vv_token", "NETKESTRA_TKR61VV_TOKEN"};
    }
    return {"", ""};
}

}  // namespace

const char* SecretFileKey(SecretName name) { return NamesOf(name).fileKey; }
const char* SecretVariable(SecretName name) { return NamesOf(name).variable; }

SecretLookup ReadSecret(SecretName name)
{
    SecretLookup result;
    const char* key = SecretFileKey(name);
    const char* variable = SecretVariable(name);

    const char* fromEnv = std::getenv(variable);
    // An empty variable counts as unset and falls through to the file.
    if (fromEnv && fromEnv[0] != '\0') {
        result.found = true;
        result.value = fromEnv;
        NK_LOG("ReadSecret", "%s taken from %s", key, variable);
        return result;
    }

    const std::string path = SettingsFilePath(SettingsFolderPath(), kSecretsFileName);
    std::string text;
    std::string note;
    if (ReadSecretsFile(path, text, note) && FindInFile(text, key, result.value)) {
        result.found = true;
        NK_LOG("ReadSecret", "%s taken from %s", key, path.c_str());
        return result;
    }

    result.value.clear();
    // When the settings path is empty, the reason names the bare file name.
    result.reason = std::string(key) + " is not set: set the environment variable " + variable + " or add a line \"" +
                    key + "=...\" to " + (path.empty() ? std::string(kSecretsFileName) : path) + " (mode 0600)";
    if (!note.empty())
        result.reason += "; " + note;
    NK_LOG("ReadSecret", "%s", result.reason.c_str());
    return result;
}

namespace {

std::mutex& ReporterMutex()
{
    static std::mutex mutex;
    return mutex;
}

MissingSecretReporter& Reporter()
{
    static MissingSecretReporter reporter;
    return reporter;
}

}  // namespace

void SetMissingSecretReporter(MissingSecretReporter reporter)
{
    std::lock_guard<std::mutex> lock(ReporterMutex());
    Reporter() = std::move(reporter);
}

void ReportMissingSecret(SecretName name, const std::string& reason)
{
    // The callback is copied under the lock and called outside it, so a reporter may call
    // SetMissingSecretReporter without deadlock.
    MissingSecretReporter reporter;
    {
        std::lock_guard<std::mutex> lock(ReporterMutex());
        reporter = Reporter();
    }
    if (reporter)
        reporter(name, reason);
}

}  // namespace nk
