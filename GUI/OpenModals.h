// Rows stand still while the window asks the user something. A command reads
// its rows, asks (a dialog, a message box, a file or folder choice: each runs
// the event loop) and acts on the rows when the user confirms; a click that
// closes a refused edit shows the refusal's box and then acts on the row
// clicked. Rows move only in steps of the search's listing (rows appended,
// then placed by the sort), and those steps wait while anything asks: they
// run in a later turn once the last question is closed. So a row number read
// before a question still names the same device after it.
//
// The window counts what it asks through its prompter (CountingPrompter, the
// tests' scripted prompters included) and every dialog shown modally in the
// program, native boxes and pickers too (ModalDialogWatch).
//
// User-interface thread only.
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <wx/modalhook.h>

#include "GUI/MainFrameServices.h"

namespace nk {

class OpenModals {
public:
    // `lastClosed` runs when the last open question closes, from inside its
    // closing: it may only schedule work for a later turn.
    explicit OpenModals(std::function<void()> lastClosed) : lastClosed_(std::move(lastClosed)) {}
    OpenModals(const OpenModals&) = delete;
    OpenModals& operator=(const OpenModals&) = delete;

    bool AnyOpen() const { return open_ > 0; }
    void Enter() { ++open_; }
    void Exit();

    // Counts one question for its lifetime.
    class Scope {
    public:
        explicit Scope(OpenModals& modals) : modals_(modals) { modals_.Enter(); }
        ~Scope() { modals_.Exit(); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        OpenModals& modals_;
    };

private:
    int open_ = 0;
    std::function<void()> lastClosed_;
};

// The window's prompter: asks through `inner`, each question counted in
// `modals` while it is open. `modals` must outlive it.
class CountingPrompter : public Prompter {
public:
    CountingPrompter(std::shared_ptr<Prompter> inner, OpenModals& modals) : inner_(std::move(inner)), modals_(modals) {}

    void ShowMessage(int entry) override;
    int RunDialog(wxDialog& dialog) override;
    void ShowText(const wxString& text) override;
    wxString PickFile(wxWindow* parent, const wxString& message, const wxString& wildcard, long style) override;
    wxString PickFolder(wxWindow* parent, const wxString& message) override;
    FilePicker* Picker() override { return inner_->Picker(); }

private:
    std::shared_ptr<Prompter> inner_;
    OpenModals& modals_;
};

// Counts in `modals` every dialog shown modally while it lives, whoever
// shows it (the column arrangement, the table export's file choice, the
// toolkit's own boxes). A dialog that another hook answers without showing it
// is not counted.
class ModalDialogWatch : public wxModalDialogHook {
public:
    explicit ModalDialogWatch(OpenModals& modals) : modals_(modals) { Register(); }
    ~ModalDialogWatch() override { Unregister(); }
    ModalDialogWatch(const ModalDialogWatch&) = delete;
    ModalDialogWatch& operator=(const ModalDialogWatch&) = delete;

    // The dialogs shown modally now, in the order they opened.
    const std::vector<wxDialog*>& Shown() const { return shown_; }

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog* dialog) override;

private:
    OpenModals& modals_;
    std::vector<wxDialog*> shown_;
};

}  // namespace nk
