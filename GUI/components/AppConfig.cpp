#include "GUI/components/AppConfig.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "GUI/components/BuiltInTexts.h"
#include "GUI/components/GridColumnTable.h"
#include "GUI/components/NetkestraConfigPath.h"
#include "core/DebugLog.h"
#include "core/SafeFile.h"

using nk::FromDeviceText;
using nk::FromUtf8;
using nk::IsLanguageFileName;
using nk::kCommandTimeoutMax;
using nk::kCommandTimeoutMin;
using nk::kConfigFileMaxBytes;
using nk::kDamagedConfigCopies;
using nk::kDefaultLanguageFileName;
using nk::kDiscoverTimeoutMax;
using nk::kDiscoverTimeoutMin;
using nk::kPrivateFileMode;
using nk::ReadFileStatus;
using nk::ReadRegularFile;
using nk::RemoveStaleTemporaries;
using nk::RenameWithoutReplacing;
using nk::ToUtf8;
using nk::WriteFileAtomically;

namespace {

const char kRootName[] = "netkestracfg";
const char kLanguagePath[] = "option/language";
// How every notice of a kept settings file begins.
const char kNotSavedLead[] = "Settings will not be saved: ";

// A decimal number at the start of the text (leading blanks, optional sign);
// false when there is none or it does not fit an int.
bool StringToInt(const std::string& text, int& value)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(begin, &end, 10);
    if (end == begin || errno == ERANGE || parsed < INT_MIN || parsed > INT_MAX)
        return false;
    value = static_cast<int>(parsed);
    return true;
}

std::string OrderPath(int n)
{
    char path[32];
    std::snprintf(path, sizeof path, "title/order/col%02d", n);
    return path;
}

std::string ConfigFilePath() { return ToUtf8(NetkestraConfigPath().FullPath(ConfigFileName)); }

// Makes the settings what a save writes: the document is read back once from
// its own line, so a file put together by hand (TAB, CR or LF inside a value,
// texts around elements, comments) reads as its saved form will. False when
// that form does not read back as itself, so that every start would save a
// different file (a name holding "&" or a quote, which no XML name holds, is
// encoded once more at every reading and grows), or when it is larger than
// a start reads, so that a save would write what the next start could not
// read (a value of many quotes saves as six times its size).
bool ReadBackSavedForm(XmlElement& settings)
{
    const std::string saved = settings.ToString();
    return saved.size() <= kConfigFileMaxBytes && settings.Parse(saved) == 0 && settings.ToString() == saved;
}

// The name of damaged copy `n` of the settings file: ".bad", then ".bad.1".
std::string DamagedCopyPath(const std::string& path, int n)
{
    return path + ".bad" + (n == 0 ? std::string() : "." + std::to_string(n));
}

// Moves a damaged settings file to the first free name of its damaged
// copies; an earlier copy is never replaced. "" when moved, otherwise why not.
std::string MoveAsideDamaged(const std::string& path)
{
    for (int n = 0; n < kDamagedConfigCopies; ++n) {
        const std::string copy = DamagedCopyPath(path, n);
        if (RenameWithoutReplacing(path, copy) == 0) {
            NK_LOG("MoveAsideDamaged", "not a settings file, moved aside: %s", copy.c_str());
            return std::string();
        }
        if (errno != EEXIST)
            return std::strerror(errno);
    }
    const std::string name = path.substr(path.rfind('/') + 1);
    return name + ".bad to " + name + ".bad." + std::to_string(kDamagedConfigCopies - 1) + " all hold earlier copies";
}

}  // namespace

AppConfig::AppConfig()
{
    if (FactoryMode) {
        settings_.Parse(BuiltInFactoryConfig);
        ApplyEnglish();
    } else {
        Load();
    }
}

int AppConfig::Load()
{
    keptNotice_.clear();
    const std::string path = ConfigFilePath();
    RemoveStaleTemporaries(path);
    std::string bytes;
    const ReadFileStatus status = ReadRegularFile(path, kConfigFileMaxBytes, true, bytes);
    if (status == ReadFileStatus::Error || status == ReadFileStatus::NotRegular) {
        // There, but not for this user to read (without read permission, or
        // a file a run as another user left), or a folder or FIFO: the
        // defaults follow, and saving them over it would lose it.
        const std::string why = status == ReadFileStatus::Error ? std::strerror(errno) : "not a regular file";
        KeepFile(kNotSavedLead + std::string("cannot read ") + path + " (" + why + ")");
        Reset();
        return 0;
    }
    if (status != ReadFileStatus::TooLarge && bytes.empty()) {
        Reset();
        return 0;
    }

    // An element or attribute without a name ("< />") is no XML a save
    // could write, and a document whose saved form reads back otherwise would
    // change at every start: the file is damaged.
    if (status == ReadFileStatus::TooLarge || settings_.Parse(bytes) != 0 || settings_.GetName() != kRootName ||
        !settings_.IntegrityTest() || !ReadBackSavedForm(settings_)) {
        // Not a settings document: keep the bytes for the user, start afresh,
        // but never write the defaults over the only copy of them.
        const std::string why = MoveAsideDamaged(path);
        if (!why.empty())
            KeepFile(kNotSavedLead + std::string("cannot move the damaged ") + path + " aside (" + why + ")");
        Reset();
        return 0;
    }

    // The stored name is looked up in the settings folder only: anything but
    // a bare language file name shows English and is replaced at the next save.
    std::string stored;
    settings_.GetText(kLanguagePath, stored);
    const wxString fileName = FromUtf8(stored);
    if (fileName.empty() || !IsLanguageFileName(stored)) {
        if (!stored.empty())
            settings_.SetText(kLanguagePath, "");
        ApplyEnglish();
    } else {
        LoadByFileName(fileName);
    }
    return 1;
}

void AppConfig::Reset()
{
    settings_.Parse(BuiltInDefaultConfig);
    ApplyEnglish();
    if (!FactoryMode) {
        SaveDocument(kDefaultLanguageFileName);
        Save();
    }
}

void AppConfig::KeepFile(const std::string& notice)
{
    NK_LOG("AppConfig::KeepFile", "the settings file is kept as it is, defaults used: %s", notice.c_str());
    keptNotice_ = FromDeviceText(notice);
}

int AppConfig::Save()
{
    if (!keptNotice_.empty())
        return 0;
    std::string language;
    if (settings_.GetText(kLanguagePath, language) != 0 || language.empty())
        settings_.SetText(kLanguagePath, kDefaultLanguageFileName);
    const std::string saved = settings_.ToString();
    // Longer values set into a document at the limit: a start would move
    // the file aside, so the one there stays.
    if (saved.size() > kConfigFileMaxBytes) {
        NK_LOG("AppConfig::Save", "the settings are larger than a start reads, not written");
        return 0;
    }
    if (WriteFileAtomically(ConfigFilePath(), saved, kPrivateFileMode) != 0) {
        NK_LOG("AppConfig::Save", "the settings file could not be written");
        return 0;
    }
    return 1;
}

bool AppConfig::ReadInt(const char* path, int& value) const
{
    std::string text;
    return settings_.GetText(path, text) == 0 && StringToInt(text, value);
}

void AppConfig::WriteInt(const char* path, int value) { settings_.SetText(path, std::to_string(value)); }

int AppConfig::GetDiscoverTimeout() const
{
    int seconds = 0;
    if (!ReadInt("discoverTimeout", seconds) || seconds < kDiscoverTimeoutMin || seconds > kDiscoverTimeoutMax)
        return -1;
    return seconds;
}

int AppConfig::GetCommandTimeout() const
{
    int seconds = 0;
    if (!ReadInt("commandTimeout", seconds) || seconds < kCommandTimeoutMin || seconds > kCommandTimeoutMax)
        return -1;
    return seconds;
}

bool AppConfig::GetIPv6Enable() const
{
    std::string text;
    return settings_.GetText("ipv6/enable", text) == 0 && text == "true";
}

int AppConfig::GetIPv6Interface() const
{
    int index = 0;
    return ReadInt("ipv6/interface", index) ? index : -1;
}

void AppConfig::GetColumnOrder(std::vector<int>& order) const
{
    order.clear();
    int n = 0;
    for (const auto& column : GridColumnTable) {
        if (column->kind == kColumnKindCheck || column->kind == kColumnKindInternal)
            continue;
        std::string text;
        if (settings_.GetText(OrderPath(n), text) != 0)
            break;
        // A value that is not a number reads as 0, the first orderable column.
        int value = 0;
        StringToInt(text, value);
        order.push_back(value);
        ++n;
    }
}

void AppConfig::SetDiscoverTimeout(int seconds) { WriteInt("discoverTimeout", seconds); }
void AppConfig::SetCommandTimeout(int seconds) { WriteInt("commandTimeout", seconds); }
void AppConfig::SetIPv6Enable(bool enable) { settings_.SetText("ipv6/enable", enable ? "true" : "false"); }
void AppConfig::SetIPv6Interface(int index) { WriteInt("ipv6/interface", index); }

void AppConfig::SetColumnOrder(const std::vector<int>& order)
{
    for (std::size_t i = 0; i < order.size() && i < 100; ++i)
        settings_.SetText(OrderPath(static_cast<int>(i)), std::to_string(order[i]));
}

void AppConfig::ListLanguages(wxArrayString& names) { EnumerateLanguages(names); }

int AppConfig::GetLanguageIndex() const
{
    std::string stored;
    settings_.GetText(kLanguagePath, stored);
    return IndexOfFile(FromUtf8(stored));
}

void AppConfig::SetLanguage(const wxString& displayName)
{
    if (SelectByName(displayName) <= 0)
        return;
    const wxString path = GetLanguagePath();
    const wxString fileName = path.AfterLast('/');
    settings_.SetText(kLanguagePath, ToUtf8(fileName));
    if (!FactoryMode)
        Save();
}
