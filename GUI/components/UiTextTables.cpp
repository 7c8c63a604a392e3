#include "GUI/components/UiTextTables.h"

wxString MenuBarTitles[5];
wxString MenuItemLabels[kMenuItemCount];
wxString MenuItemHelps[kMenuItemCount];
wxString MenuItemTooltips[kMenuItemCount];
wxString StatusBarTexts[4];
wxString MsgBoxTexts[6];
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
wxString SearchDlgTexts[12];
wxString OptionDlgTexts[9];

const char* const MenuBarKeys[5] = {"menu/menubar/file", "menu/menubar/edit", "menu/menubar/view", "menu/menubar/tool",
                                    "menu/menubar/help"};

const char* const MenuItemKeys[kMenuItemCount] = {
    "menu/item/savecfg",    "menu/item/loadcfg",  "menu/item/defaultcfg",     "menu/item/uploadfirmware",
    "menu/item/export",     "menu/item/exit",     "menu/item/selectall",      "menu/item/unselectall",
    "menu/item/changename", "menu/item/changeip", "menu/item/changeport",     "menu/item/apply",
    "dialogs/titlearrange", "menu/item/finddev",  "menu/item/search",         "menu/item/login",
    "menu/item/openweb",    "menu/item/reboot",   "menu/item/factorysetting", "menu/item/option",
    "menu/item/about",
};

const char* const StatusBarKeys[4] = {"statusbar/default", "statusbar/searching", "statusbar/editascii",
                                      "statusbar/editunicode"};

const char* const MsgBoxKeys[6] = {"msgbox/loginfail", "msgbox/categoryfail", "msgbox/namefail",
                                   "msgbox/ipfail",    "msgbox/portfail",     "msgbox/applysuccess"};

const char* const ButtonKeys[8] = {"dialogs/button/ok",        "dialogs/button/cancel", "dialogs/button/browse",
                                   "dialogs/button/up",        "dialogs/button/down",   "dialogs/button/default",
                                   "dialogs/button/selectall", "dialogs/button/import"};

const char* const ExportDlgKeys[3] = {"dialogs/export/title", "dialogs/export/filter", "dialogs/export/default"};
const char* const SaveCfgDlgKeys[3] = {"dialogs/savecfg/title", "dialogs/savecfg/filter", "dialogs/savecfg/default"};
const char* const UpgradeFwDlgKeys[3] = {"dialogs/upgradefw/title", "dialogs/upgradefw/filter",
                                         "dialogs/upgradefw/default"};
const char* const ImportLangDlgKeys[3] = {"dialogs/importlang/title", "dialogs/importlang/filter",
                                          "dialogs/importlang/default"};

const char* const LoadCfgDlgKeys[6] = {"dialogs/loadcfg/title",       "dialogs/loadcfg/nonetwork",
                                       "dialogs/loadcfg/nouser",      "dialogs/loadcfg/novideo",
                                       "dialogs/loadcfg/pickertitle", "dialogs/loadcfg/filter"};

const char* const RestoreCfgDlgKeys[4] = {"dialogs/restorecfg/title", "dialogs/restorecfg/group",
                                          "dialogs/restorecfg/full", "dialogs/restorecfg/nonetwork"};

const char* const LoginDlgKeys[3] = {"dialogs/login/title", "dialogs/login/uid", "dialogs/login/pwd"};
const char* const SetIpDlgKeys[2] = {"dialogs/setip/title", "dialogs/setip/group"};
const char* const SetNameDlgKeys[2] = {"dialogs/setname/title", "dialogs/setname/group"};
const char* const SetPortDlgKeys[3] = {"dialogs/setport/title", "dialogs/setport/group", "dialogs/setport/increase"};
const char* const TitleArrangeDlgKeys[2] = {"dialogs/titlearrange/title", "dialogs/titlearrange/group"};

const char* const SearchDlgKeys[12] = {
    "dialogs/search/title",      "dialogs/search/group",      "dialogs/search/list/opt00", "dialogs/search/list/opt01",
    "dialogs/search/list/opt02", "dialogs/search/list/opt03", "dialogs/search/list/opt04", "dialogs/search/list/opt05",
    "dialogs/search/list/opt06", "dialogs/search/list/opt07", "dialogs/search/list/opt08", "dialogs/search/list/opt09"};

const char* const OptionDlgKeys[9] = {"dialogs/option/title",     "dialogs/option/languagegroup",
                                      "dialogs/option/udpgroup",  "dialogs/option/udpunit",
                                      "dialogs/option/httpgroup", "dialogs/option/httpunit",
                                      "dialogs/option/ipv6group", "dialogs/option/enable",
                                      "dialogs/option/interface"};

#define NK_TABLE(texts, keys) (UiTextTable{#texts, texts, keys, static_cast<int>(sizeof(texts) / sizeof(texts[0]))})

const std::vector<UiTextTable>& AllUiTextTables()
{
    static const std::vector<UiTextTable> tables = {
        NK_TABLE(MenuBarTitles, MenuBarKeys),
        NK_TABLE(MenuItemLabels, nullptr),
        NK_TABLE(MenuItemHelps, nullptr),
        NK_TABLE(MenuItemTooltips, nullptr),
        NK_TABLE(StatusBarTexts, StatusBarKeys),
        NK_TABLE(MsgBoxTexts, MsgBoxKeys),
        NK_TABLE(ButtonTexts, ButtonKeys),
        NK_TABLE(ExportDlgTexts, ExportDlgKeys),
        NK_TABLE(SaveCfgDlgTexts, SaveCfgDlgKeys),
        NK_TABLE(UpgradeFwDlgTexts, UpgradeFwDlgKeys),
        NK_TABLE(ImportLangDlgTexts, ImportLangDlgKeys),
        NK_TABLE(LoadCfgDlgTexts, LoadCfgDlgKeys),
        NK_TABLE(RestoreCfgDlgTexts, RestoreCfgDlgKeys),
        NK_TABLE(LoginDlgTexts, LoginDlgKeys),
        NK_TABLE(SetIpDlgTexts, SetIpDlgKeys),
        NK_TABLE(SetNameDlgTexts, SetNameDlgKeys),
        NK_TABLE(SetPortDlgTexts, SetPortDlgKeys),
        NK_TABLE(TitleArrangeDlgTexts, TitleArrangeDlgKeys),
        NK_TABLE(SearchDlgTexts, SearchDlgKeys),
        NK_TABLE(OptionDlgTexts, OptionDlgKeys),
    };
    return tables;
}

#undef NK_TABLE
