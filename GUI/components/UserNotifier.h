// Message boxes for the user. Every box shows one entry of MsgBoxTexts as it
// stands (a language text is never used as a format), with the window title
// as its caption and an OK button, centred, without a parent window.
#pragma once

#include <functional>

#include <wx/string.h>

namespace nk {

// Entries of MsgBoxTexts.
enum MsgBoxEntry : int {
    kMsgLoginFail = 0,
    kMsgCategoryFail = 1,
    kMsgNameFail = 2,
    kMsgIpFail = 3,
    kMsgPortFail = 4,
    kMsgApplySuccess = 5,
    // Open web page: no browser could be started.
    kMsgNoBrowser = 6,
    // Apply sent nothing: every checked row it did not pass over was refused.
    kMsgNothingSent = 7,
};

class UserNotifier {
public:
    virtual ~UserNotifier() = default;

    // Shows MsgBoxTexts[entry] and returns when the user closed the box. An
    // entry outside the table shows nothing.
    virtual void ShowMessage(int entry);

    // Where the caption of every box comes from; the main window gives its
    // title. Without a provider the caption is empty.
    static void SetTitleProvider(std::function<wxString()> provider);
    static wxString Caption();

    // The rest of what the About box shows besides the title: the copyright
    // notice and the maker's web site (its link label and target). The main
    // window gives them with its title; without a provider both are empty.
    struct ProgramInfo {
        wxString copyright;
        wxString webSite;
    };
    static void SetProgramInfoProvider(std::function<ProgramInfo()> provider);
    static ProgramInfo Info();
};

}  // namespace nk
