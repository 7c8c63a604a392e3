// Language files and the UI text tables.
//
// Language files are "*lang.xml" files in the settings folder: UTF-8 XML with
// root `language`, the tree of the built-in English text, any element left
// out. Their texts are literal: every "&" is an ampersand (a menu mnemonic),
// so "&amp;" shows as those five characters. ApplyTexts fills every UI text
// table and the grid column titles from the loaded document, taking English
// for each key the document lacks.
#pragma once

#include <string>
#include <vector>

#include <wx/arrstr.h>
#include <wx/string.h>

#include "core/xml/XmlElement.h"

struct LanguageEntry {
    wxString path;  // settings folder + "/" + file name
    wxString name;  // display name: the file's `name` text
};

namespace nk {

// Largest language file that is listed or loaded.
constexpr std::size_t kLanguageFileMaxBytes = 1024 * 1024;

// True for a bare language file name: not empty, no "/" or NUL, not "." or
// "..", ending "lang.xml" in any letter case. Only such names are looked up
// in the settings folder.
bool IsLanguageFileName(const std::string& name);

}  // namespace nk

class LanguageManager {
public:
    // Builds the grid column table and lists the language files.
    LanguageManager();
    // Empties the grid column table.
    ~LanguageManager();

    LanguageManager(const LanguageManager&) = delete;
    LanguageManager& operator=(const LanguageManager&) = delete;

    // Lists the language files again: regular files named "*lang.xml" in the
    // settings folder, sorted by file name, that have a display name. `names`
    // receives the display names in list order.
    void EnumerateLanguages(wxArrayString& names);

    // 1: the file was read, parsed and applied. 0: it could not be read
    // (English applied), or it does not parse (the previous document, texts
    // and path stay).
    int LoadLanguageFile(const wxString& path);
    // LoadLanguageFile of the name in the settings folder; a name that is not
    // a bare language file name applies English and gives 0.
    int LoadByFileName(const wxString& fileName);
    // Loads the first listed file with exactly this display name; 0 (English
    // applied) when none.
    int SelectByName(const wxString& displayName);
    // Index of the list entry for this file name in the settings folder, -1.
    int IndexOfFile(const wxString& fileName) const;
    // Path of the last file loaded ("" until one was).
    wxString GetLanguagePath() const { return languagePath_; }
    const std::vector<LanguageEntry>& Languages() const { return languages_; }

    // The built-in English text becomes the language document, then
    // ApplyTexts. The remembered path stays.
    void ApplyEnglish();
    // Fills every UI text table and the grid column titles.
    void ApplyTexts();

    // Makes every "&" of the text literal and parses it into `document`
    // (unchanged when the text does not parse). The parse result.
    static int ParseLanguageText(XmlElement& document, const char* text, std::size_t size);

    // Writes the language document, texts as they are (a bare "&"), as the
    // file of that name in the settings folder. 1 written, 0 not.
    int SaveDocument(const wxString& fileName);

private:
    XmlElement languageDoc_;
    wxString languagePath_;
    std::vector<LanguageEntry> languages_;
};
