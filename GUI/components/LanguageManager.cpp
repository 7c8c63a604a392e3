/*
 * Finds, reads and applies the language files in the settings folder, and fills the UI text
 * tables, menu labels and grid column titles. The constructor builds the grid column table first,
 * so ApplyTexts has columns to title, and then lists the languages. Loading reads the file within
 * the size cap and parses it with every "&" made literal. On success the file becomes languageDoc_
 * and ApplyTexts runs; a file that cannot be read falls back to the built-in English. ApplyTexts
 * looks each key up in the loaded document, then in a newly parsed English document.
 */
#include "GUI/components/LanguageManager.h"

#include <algorithm>
#include <cctype>

#include <dirent.h>
#include <sys/stat.h>

#include "GUI/components/BuiltInTexts.h"
#include "GUI/components/GridColumnTable.h"
#include "GUI/components/NetkestraConfigPath.h"
#include "GUI/components/UiTextTables.h"
#include "core/DebugLog.h"
#include "core/SafeFile.h"

using nk::AllUiTextTables;
using nk::FromUtf8;
using nk::IsLanguageFileName;
using nk::kLanguageFileMaxBytes;
using nk::kMenuItemCount;
using nk::kMenuItemTitleArrange;
using nk::kPrivateFileMode;
using nk::ReadFileStatus;
using nk::ReadRegularFile;
using nk::ToUtf8;
using nk::UiTextTable;
using nk::WriteFileAtomically;

namespace {

// A case-insensitive suffix test: each character of the name is lower-cased and compared with the
// lower-case suffix, so "ENGLANG.XML" matches, and so does "lang.xml" on its own.
bool EndsWithLangXml(const std::string& name)
{
    static const std::string suffix = "lang.xml";
    if (name.size() < suffix.size())
        return false;
    return std::equal(suffix.begin(), suffix.end(), name.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

// The file's bytes, or "" when it is not a readable regular file of at most
// the language cap.
std::string ReadLanguageBytes(const std::string& path)
{
    std::string bytes;
    // Any status other than Ok, including a file over kLanguageFileMaxBytes, gives an empty
    // string, so an empty file is treated like one that cannot be read.
    if (ReadRegularFile(path, kLanguageFileMaxBytes, true, bytes) != ReadFileStatus::Ok)
        bytes.clear();
    return bytes;
}

// The names of the folder's entries that end "lang.xml", sorted.
std::vector<std::string> LanguageFileNames(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    // A folder that cannot be opened gives an empty list.
    if (!dir)
        return names;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // Entry types are not checked here; ReadLanguageBytes later drops any entry it cannot
        // read.
        if (name != "." && name != ".." && EndsWithLangXml(name))
            names.push_back(name);
    }
    closedir(dir);
    // The sort is by bytes, so the list order does not depend on the order readdir returns.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

namespace nk {

bool IsLanguageFileName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos && EndsWithLangXml(name);
}

}  // namespace nk

LanguageManager::LanguageManager()
{
    BuildGridColumnTable();
    wxArrayString names;
    // The display names are not used here; the list is kept in languages_.
    EnumerateLanguages(names);
}

LanguageManager::~LanguageManager() { ClearGridColumnTable(); }

void LanguageManager::EnumerateLanguages(wxArrayString& names)
{
    // Both lists are cleared before the folder check, so a missing folder leaves them empty.
    languages_.clear();
    names.clear();

    const NetkestraConfigPath config;
    const std::string folder = ToUtf8(config.GetFolder());
    struct stat st {};
    if (folder.empty() || stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return;

    for (const std::string& fileName : LanguageFileNames(folder)) {
        const wxString path = config.FullPath(FromUtf8(fileName));
        // The bytes are read through the UTF-8 folder path, while the entry keeps the wx path from
        // FullPath, which IndexOfFile compares against.
        const std::string bytes = ReadLanguageBytes(folder + "/" + fileName);
        if (bytes.empty())
            continue;
        XmlElement document;
        if (ParseLanguageText(document, bytes.data(), bytes.size()) != 0)
            continue;
        std::string name;
        // A file with no name element, or with an empty one, is not listed.
        if (document.GetText("name", name) != 0)
            continue;
        const wxString displayName = FromUtf8(name);
        if (displayName.empty())
            continue;
        names.Add(displayName);
        languages_.push_back(LanguageEntry{path, displayName});
    }
}

int LanguageManager::LoadLanguageFile(const wxString& path)
{
    const std::string bytes = ReadLanguageBytes(ToUtf8(path));
    if (bytes.empty()) {
        // This fallback leaves languagePath_ unchanged.
        ApplyEnglish();
        return 0;
    }
    if (ParseLanguageText(languageDoc_, bytes.data(), bytes.size()) != 0) {
        // Keep what is shown: the document did not change.
        NK_LOG("LanguageManager::LoadLanguageFile", "not well-formed, ignored: %s", ToUtf8(path).c_str());
        ApplyTexts();
        return 0;
    }
    // The path is remembered only after a successful parse.
    languagePath_ = path;
    ApplyTexts();
    return 1;
}

int LanguageManager::LoadByFileName(const wxString& fileName)
{
    if (!IsLanguageFileName(ToUtf8(fileName))) {
        ApplyEnglish();
        return 0;
    }
    return LoadLanguageFile(NetkestraConfigPath().FullPath(fileName));
}

int LanguageManager::SelectByName(const wxString& displayName)
{
    wxString path;
    // When display names repeat, the first in sorted file order wins; with no match the path stays
    // empty and LoadLanguageFile takes the English fallback.
    for (const LanguageEntry& entry : languages_) {
        if (entry.name == displayName) {
            path = entry.path;
            break;
        }
    }
    return LoadLanguageFile(path);
}

int LanguageManager::IndexOfFile(const wxString& fileName) const
{
    // Full paths are compared, so fileName must match the listed name exactly, letter case
    // included.
    const wxString path = NetkestraConfigPath().FullPath(fileName);
    for (std::size_t i = 0; i < languages_.size(); ++i) {
        if (languages_[i].path == path)
            return static_cast<int>(i);
    }
    return -1;
}

void LanguageManager::ApplyEnglish()
{
    languageDoc_.Parse(BuiltInEnglishText());
    ApplyTexts();
}

void LanguageManager::ApplyTexts()
{
    XmlElement fallback;
    // English is parsed again on each call, so keys missing from the loaded document still get a
    // text.
    fallback.Parse(BuiltInEnglishText());

    // The language document's text when it has the element (even empty),
    // else English, else "".
    const auto lookup = [&](const std::string& path) {
        std::string text;
        // A nonzero GetText means the element is missing; an element that is present but empty
        // gives "" and does not fall back.
        if (languageDoc_.GetText(path, text) != 0 && fallback.GetText(path, text) != 0)
            text.clear();
        return FromUtf8(text);
    };

    for (const UiTextTable& table : AllUiTextTables()) {
        // Tables without keys are skipped.
        if (!table.keys)
            continue;
        for (int i = 0; i < table.size; ++i)
            table.texts[i] = lookup(table.keys[i]);
    }

    for (int i = 0; i < kMenuItemCount; ++i) {
        const std::string base = MenuItemKeys[i];
        // The arrange item takes its label and help from its dialog's title and group elements,
        // not from menutext and description.
        const bool fromDialog = i == kMenuItemTitleArrange;
        wxString label = lookup(base + (fromDialog ? "/title" : "/menutext"));
        const wxString key = lookup(base + "/key");
        // An accelerator follows a tab: "&Open" with key "Ctrl+O" becomes "&Open\tCtrl+O".
        if (!key.empty())
            label += "\t" + key;
        MenuItemLabels[i] = label;
        MenuItemHelps[i] = lookup(base + (fromDialog ? "/group" : "/description"));
        MenuItemTooltips[i] = lookup(base + "/tooltip");
    }

    // Only columns with a language path are retitled, so CHECK stays empty and the other columns
    // keep their keys.
    for (const auto& column : GridColumnTable) {
        if (!column->languagePath.empty())
            column->title = lookup(ToUtf8(column->languagePath));
    }
}

int LanguageManager::ParseLanguageText(XmlElement& document, const char* text, std::size_t size)
{
    std::string literal;
    // An extra eighth covers up to one "&" per 32 bytes, each adding four bytes, without
    // reallocating; more ampersands only make the string grow.
    literal.reserve(size + size / 8);
    for (std::size_t i = 0; i < size; ++i) {
        literal += text[i];
        // "R&D" becomes "R&amp;D", which the parser decodes back to "R&D"; a written "&amp;"
        // becomes "&amp;amp;" and so shows as "&amp;".
        if (text[i] == '&')
            literal += "amp;";
    }
    return document.Parse(std::string_view(literal));
}

int LanguageManager::SaveDocument(const wxString& fileName)
{
    const std::string path = ToUtf8(NetkestraConfigPath().FullPath(fileName));
    // The texts are written back with a bare "&", the form ParseLanguageText expects on reload;
    // the file gets kPrivateFileMode.
    return WriteFileAtomically(path, languageDoc_.ToDecodedString(), kPrivateFileMode) == 0 ? 1 : 0;
}
