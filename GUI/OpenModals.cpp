/*
 * Counts the questions open in the window: OpenModals keeps a counter and runs its lastClosed_
 * callback when that counter falls back to zero. CountingPrompter wraps each inner prompter call
 * in a Scope, so the count covers the whole call, including the event loop it runs.
 * ModalDialogWatch counts the toolkit's modal dialogs, pairing each end with its start through its
 * shown_ list.
 */
#include "GUI/OpenModals.h"

#include <algorithm>

namespace nk {

void OpenModals::Exit()
{
    // An Exit with nothing open leaves the count at zero instead of going negative, so a surplus
    // Exit cannot run lastClosed_ again.
    if (open_ <= 0)
        return;
    if (--open_ == 0 && lastClosed_)
        lastClosed_();
}

void CountingPrompter::ShowMessage(int entry)
{
    const OpenModals::Scope open(modals_);
    inner_->ShowMessage(entry);
}

int CountingPrompter::RunDialog(wxDialog& dialog)
{
    const OpenModals::Scope open(modals_);
    return inner_->RunDialog(dialog);
}

void CountingPrompter::ShowText(const wxString& text)
{
    const OpenModals::Scope open(modals_);
    inner_->ShowText(text);
}

wxString CountingPrompter::PickFile(wxWindow* parent, const wxString& message, const wxString& wildcard, long style)
{
    const OpenModals::Scope open(modals_);
    return inner_->PickFile(parent, message, wildcard, style);
}

wxString CountingPrompter::PickFolder(wxWindow* parent, const wxString& message)
{
    const OpenModals::Scope open(modals_);
    return inner_->PickFolder(parent, message);
}

int ModalDialogWatch::Enter(wxDialog* dialog)
{
    // The dialog is remembered so that its Exit can be matched, and only a dialog heard of here
    // lowers the count.
    shown_.push_back(dialog);
    modals_.Enter();
    // Returning wxID_NONE lets the dialog show as usual; the hook only counts it.
    return wxID_NONE;
}

void ModalDialogWatch::Exit(wxDialog* dialog)
{
    // Every hook hears of every end, also of a dialog another hook answered
    // before this one heard of it.
    const auto found = std::find(shown_.begin(), shown_.end(), dialog);
    if (found == shown_.end())
        return;
    shown_.erase(found);
    modals_.Exit();
}

}  // namespace nk
