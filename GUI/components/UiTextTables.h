// The UI text tables: every caption the program shows. Entry i of a table is
// the text of key path i (relative to the root of a language document),
// filled by LanguageManager::ApplyTexts before any window is built. Windows
// read them by index and never write them.
#pragma once

#include <vector>

#include <wx/string.h>

namespace nk {

constexpr int kMenuItemCount = 21;         // menu item i has the identifier 1000 + i
constexpr int kMenuItemTitleArrange = 12;  // takes its texts from its dialog
// The status line's notices of devices sent nothing because their earlier
// login, or the same job, is still on its way; the devices follow the text.
constexpr int kStatusLoginOnItsWay = 4;
constexpr int kStatusJobOnItsWay = 5;

}  // namespace nk

extern wxString MenuBarTitles[5];
extern wxString MenuItemLabels[nk::kMenuItemCount];    // "/menutext", TAB and "/key" when it has one
extern wxString MenuItemHelps[nk::kMenuItemCount];     // "/description"
extern wxString MenuItemTooltips[nk::kMenuItemCount];  // "/tooltip"
extern wxString StatusBarTexts[6];
extern wxString MsgBoxTexts[8];
extern wxString ButtonTexts[8];
extern wxString ExportDlgTexts[3];
extern wxString SaveCfgDlgTexts[3];
extern wxString UpgradeFwDlgTexts[3];
extern wxString ImportLangDlgTexts[3];
extern wxString LoadCfgDlgTexts[6];
extern wxString RestoreCfgDlgTexts[4];
extern wxString LoginDlgTexts[3];
extern wxString SetIpDlgTexts[2];
extern wxString SetNameDlgTexts[2];
extern wxString SetPortDlgTexts[3];
extern wxString TitleArrangeDlgTexts[2];
extern wxString SearchDlgTexts[12];
extern wxString OptionDlgTexts[9];

extern const char* const MenuItemKeys[nk::kMenuItemCount];  // base paths of the items

namespace nk {

extern const char* const kMenuBarKeys[5];
extern const char* const kStatusBarKeys[6];
extern const char* const kMsgBoxKeys[8];
extern const char* const kButtonKeys[8];
extern const char* const kExportDlgKeys[3];
extern const char* const kSaveCfgDlgKeys[3];
extern const char* const kUpgradeFwDlgKeys[3];
extern const char* const kImportLangDlgKeys[3];
extern const char* const kLoadCfgDlgKeys[6];
extern const char* const kRestoreCfgDlgKeys[4];
extern const char* const kLoginDlgKeys[3];
extern const char* const kSetIpDlgKeys[2];
extern const char* const kSetNameDlgKeys[2];
extern const char* const kSetPortDlgKeys[3];
extern const char* const kTitleArrangeDlgKeys[2];
extern const char* const kSearchDlgKeys[12];
extern const char* const kOptionDlgKeys[9];

// One table with its keys. The three menu-item tables have no key array of
// their own (they are built from MenuItemKeys).
struct UiTextTable {
    const char* name;
    wxString* texts;
    const char* const* keys;
    int size;
};

// All twenty tables, in a fixed order.
const std::vector<UiTextTable>& AllUiTextTables();

}  // namespace nk
