/*
 * Defines the caption arrays and their key-path arrays, and lists them in AllUiTextTables so a
 * loader can fill each table in one loop: key i names the path of text i. The texts start empty
 * until filled. The three menu-item tables carry null keys and take their base paths from
 * MenuItemKeys. NK_TABLE takes a table's size from its text array, so each key array must be at
 * least as long as its text array.
 */
#include "GUI/components/UiTextTables.h"

using nk::kMenuItemCount;

// Global, to match the header's extern declarations; each entry starts empty.
wxString MenuBarTitles[5];
wxString MenuItemLabels[kMenuItemCount];
wxString MenuItemHelps[kMenuItemCount];
wxString MenuItemTooltips[kMenuItemCount];
wxString StatusBarTexts[6];
wxString MsgBoxTexts[8];
wxString ButtonTexts[8];
wxString ExportDlgTexts[3];
wxString SaveCfgDlgTexts[3];
wxString UpgradeFwDlgTexts[3];
wxString ImportLangDlgTexts[3];
wxString LoadCfgDlgTexts[6];
wxString RestoreCfgDlgTexts[4];
wxString LoginDlgTexts[3];
wxString SetIpDlgTexts[2];
wxString SetNameDlgTexts[2];
wxString SetPortDlgTexts[3];
wxString TitleArrangeDlgTexts[2];
// Title, group caption, then ten field names, which SearchDlg reads from entry 2 on.
wxString SearchDlgTexts[12];
wxString OptionDlgTexts[9];

namespace nk {

// Inside nk, as the header declares it, unlike the global MenuItemKeys below.
const char* const kMenuBarKeys[5] = {"menu/menubar/file", "menu/menubar/edit", "menu/menubar/view", "menu/menubar/tool",
                                     "menu/menubar/help"};

}  // namespace nk

// Entry i is the base path of the item with identifier 1000 + i; entry 12 (kMenuItemTitleArrange)
// is a dialog path, since that item takes its texts from its dialog.
const char* const MenuItemKeys[kMenuItemCount] = {
    "menu/item/savecfg",    "menu/item/loadcfg",  "menu/item/defaultcfg",     "menu/item/uploadfirmware",
    "menu/item/export",     "menu/item/exit",     "menu/item/selectall",      "menu/item/unselectall",
    "menu/item/changename", "menu/item/changeip", "menu/item/changeport",     "menu/item/apply",
    "dialogs/titlearrange", "menu/item/finddev",  "menu/item/search",         "menu/item/login",
    "menu/item/openweb",    "menu/item/reboot",   "menu/item/factorysetting", "menu/item/option",
    "menu/item/about",
};

namespace nk {

// The order must match the header's constants: kStatusLoginOnItsWay (4) is "statusbar/loginonway"
// and kStatusJobOnItsWay (5) is "statusbar/jobonway".
const char* const kStatusBarKeys[6] = {"statusbar/default",     "statusbar/searching",  "statusbar/editascii",
                                       "statusbar/editunicode", "statusbar/loginonway", "statusbar/jobonway"};

const char* const kMsgBoxKeys[8] = {"msgbox/loginfail", "msgbox/categoryfail", "msgbox/namefail",
                                    "msgbox/ipfail",    "msgbox/portfail",     "msgbox/applysuccess",
                                    "msgbox/nobrowser", "msgbox/nothingsent"};

const char* const kButtonKeys[8] = {"dialogs/button/ok",        "dialogs/button/cancel", "dialogs/button/browse",
                                    "dialogs/button/up",        "dialogs/button/down",   "dialogs/button/default",
                                    "dialogs/button/selectall", "dialogs/button/import"};

const char* const kExportDlgKeys[3] = {"dialogs/export/title", "dialogs/export/filter", "dialogs/export/default"};
const char* const kSaveCfgDlgKeys[3] = {"dialogs/savecfg/title", "dialogs/savecfg/filter", "dialogs/savecfg/default"};
const char* const kUpgradeFwDlgKeys[3] = {"dialogs/upgradefw/title", "dialogs/upgradefw/filter",
                                          "dialogs/upgradefw/default"};
const char* const kImportLangDlgKeys[3] = {"dialogs/importlang/title", "dialogs/importlang/filter",
                                           "dialogs/importlang/default"};

const char* const kLoadCfgDlgKeys[6] = {"dialogs/loadcfg/title",       "dialogs/loadcfg/nonetwork",
                                        "dialogs/loadcfg/nouser",      "dialogs/loadcfg/novideo",
                                        "dialogs/loadcfg/pickertitle", "dialogs/loadcfg/filter"};

const char* const kRestoreCfgDlgKeys[4] = {"dialogs/restorecfg/title", "dialogs/restorecfg/group",
                                           "dialogs/restorecfg/full", "dialogs/restorecfg/nonetwork"};

const char* const kLoginDlgKeys[3] = {"dialogs/login/title", "dialogs/login/uid", "dialogs/login/pwd"};
const char* const kSetIpDlgKeys[2] = {"dialogs/setip/title", "dialogs/setip/group"};
const char* const kSetNameDlgKeys[2] = {"dialogs/setname/title", "dialogs/setname/group"};
const char* const kSetPortDlgKeys[3] = {"dialogs/setport/title", "dialogs/setport/group", "dialogs/setport/increase"};
const char* const kTitleArrangeDlgKeys[2] = {"dialogs/titlearrange/title", "dialogs/titlearrange/group"};

// Entries 2 to 11 are the field options 00 to 09, in the order of the field numbers SearchDlg
// returns.
const char* const kSearchDlgKeys[12] = {
    "dialogs/search/title",      "dialogs/search/group",      "dialogs/search/list/opt00", "dialogs/search/list/opt01",
    "dialogs/search/list/opt02", "dialogs/search/list/opt03", "dialogs/search/list/opt04", "dialogs/search/list/opt05",
    "dialogs/search/list/opt06", "dialogs/search/list/opt07", "dialogs/search/list/opt08", "dialogs/search/list/opt09"};

const char* const kOptionDlgKeys[9] = {"dialogs/option/title",     "dialogs/option/languagegroup",
                                       "dialogs/option/udpgroup",  "dialogs/option/udpunit",
                                       "dialogs/option/httpgroup", "dialogs/option/httpunit",
                                       "dialogs/option/ipv6group", "dialogs/option/enable",
                                       "dialogs/option/interface"};

// `#texts` turns the array's name into the table's name, and sizeof of the array itself gives its
// length: SearchDlgTexts gives 12.
#define NK_TABLE(texts, keys) (UiTextTable{#texts, texts, keys, static_cast<int>(sizeof(texts) / sizeof(texts[0]))})

const std::vector<UiTextTable>& AllUiTextTables()
{
    // A function-local static, built on the first call, so a caller from another file's static
    // initializer never sees it unbuilt.
    static const std::vector<UiTextTable> tables = {
        NK_TABLE(MenuBarTitles, kMenuBarKeys),
        NK_TABLE(MenuItemLabels, nullptr),
        NK_TABLE(MenuItemHelps, nullptr),
        NK_TABLE(MenuItemTooltips, nullptr),
        NK_TABLE(StatusBarTexts, kStatusBarKeys),
        NK_TABLE(MsgBoxTexts, kMsgBoxKeys),
        NK_TABLE(ButtonTexts, kButtonKeys),
        NK_TABLE(ExportDlgTexts, kExportDlgKeys),
        NK_TABLE(SaveCfgDlgTexts, kSaveCfgDlgKeys),
        NK_TABLE(UpgradeFwDlgTexts, kUpgradeFwDlgKeys),
        NK_TABLE(ImportLangDlgTexts, kImportLangDlgKeys),
        NK_TABLE(LoadCfgDlgTexts, kLoadCfgDlgKeys),
        NK_TABLE(RestoreCfgDlgTexts, kRestoreCfgDlgKeys),
        NK_TABLE(LoginDlgTexts, kLoginDlgKeys),
        NK_TABLE(SetIpDlgTexts, kSetIpDlgKeys),
        NK_TABLE(SetNameDlgTexts, kSetNameDlgKeys),
        NK_TABLE(SetPortDlgTexts, kSetPortDlgKeys),
        NK_TABLE(TitleArrangeDlgTexts, kTitleArrangeDlgKeys),
        NK_TABLE(SearchDlgTexts, kSearchDlgKeys),
        NK_TABLE(OptionDlgTexts, kOptionDlgKeys),
    };
    // The same vector each call, twenty entries in the order above.
    return tables;
}

#undef NK_TABLE

}  // namespace nk
