/*
 * Shows message boxes from a text table and keeps two process-wide providers, one for the box
 * caption and one for the About details. Each provider lives in a function-local static that its
 * setter replaces and its getter calls when set, giving an empty value otherwise.
 */
#include "GUI/components/UserNotifier.h"

#include <iterator>
#include <utility>

#include <wx/msgdlg.h>

#include "GUI/components/UiTextTables.h"

namespace nk {

namespace {

std::function<wxString()>& TitleProvider()
{
    // Built on first call, so setting a provider does not depend on the order in which other
    // files' statics are initialised.
    static std::function<wxString()> provider;
    return provider;
}

std::function<UserNotifier::ProgramInfo()>& InfoProvider()
{
    static std::function<UserNotifier::ProgramInfo()> provider;
    return provider;
}

}  // namespace

void UserNotifier::ShowMessage(int entry)
{
    // std::size is unsigned; the cast keeps the comparison signed, so a negative entry fails the
    // first test instead of wrapping.
    if (entry < 0 || entry >= static_cast<int>(std::size(MsgBoxTexts)))
        return;
    // wxMessageBox takes its message as plain text; nothing is formatted.
    wxMessageBox(MsgBoxTexts[entry], Caption(), wxOK | wxCENTRE, nullptr);
}

void UserNotifier::SetTitleProvider(std::function<wxString()> provider) { TitleProvider() = std::move(provider); }

wxString UserNotifier::Caption()
{
    const auto& provider = TitleProvider();
    // Calling an empty std::function throws, so the unset case returns an empty caption instead.
    return provider ? provider() : wxString();
}

void UserNotifier::SetProgramInfoProvider(std::function<ProgramInfo()> provider)
{
    InfoProvider() = std::move(provider);
}

UserNotifier::ProgramInfo UserNotifier::Info()
{
    const auto& provider = InfoProvider();
    return provider ? provider() : ProgramInfo();
}

}  // namespace nk
