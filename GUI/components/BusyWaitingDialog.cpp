#include "GUI/components/BusyWaitingDialog.h"

#include <chrono>

#include <wx/sizer.h>

#include "GUI/components/ResourceImages.h"

namespace {

// The dialog's design size; the meter takes its width and half its height.
constexpr int kDesignWidth = 200;
constexpr int kDesignHeight = 100;
// The space around the text above the meter and around the meter.
constexpr int kBorder = 50;
// Time kept in hand at the end of the wait.
constexpr int kReserveMs = 500;
constexpr int kShortBudgetMs = 1000;
constexpr int kShortPeriodMs = 100;

}  // namespace

int BusyWaitingDialog::StepPeriod(int budgetMs, int steps)
{
    if (steps < 1)
        steps = 1;
    return budgetMs <= kShortBudgetMs ? kShortPeriodMs : budgetMs / steps;
}

BusyWaitingDialog::BusyWaitingDialog(wxWindow* parent, const wxString& text, int stepCount, int durationMs)
    : wxDialog(parent, wxID_ANY, text, wxDefaultPosition, wxSize(kDesignWidth, kDesignHeight),
               wxCAPTION | wxSYSTEM_MENU | wxSTAY_ON_TOP, "dialog"),
      steps(stepCount < 1 ? 1 : stepCount), budgetMs(durationMs - kReserveMs), text_(text)
{
    SetIcon(nk::ResourceIcon("LogoIcon"));

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    label = new wxStaticText(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, 0, "staticText");
    label->SetLabelText(text);
    const wxSize meterSize(kDesignWidth, kDesignHeight / 2);
    meter = new LinearMeter(this, wxID_ANY, wxDefaultPosition, meterSize);
    meter->SetMinSize(meterSize);
    meter->SetRange(0, steps);
    meter->SetValue(0);
    meter->SetBorderColour(wxColour(192, 192, 192));
    meter->SetBarColour(wxColour(0, 153, 176));
    meter->SetPassiveColour(wxColour(237, 237, 237));
    meter->SetValueTextColour(wxColour(50, 50, 60));
    meter->ShowLimits(false);

    // Centred above the meter rather than against the left edge.
    sizer->Add(label, 1, wxTOP | wxALIGN_CENTER_HORIZONTAL, kBorder);
    sizer->Add(meter, 1, wxLEFT | wxRIGHT | wxBOTTOM, kBorder);
    // The client area grows to hold the meter inside its borders; at the
    // design size the borders would leave it no room.
    SetSizerAndFit(sizer);
    CentreOnParent(wxBOTH);

    periodMs_ = StepPeriod(budgetMs, steps);
    worker = std::thread([this] { Run(); });
}

BusyWaitingDialog::~BusyWaitingDialog()
{
    {
        std::lock_guard<std::mutex> lock(stopMutex_);
        stopRequested = true;
    }
    stopSignal_.notify_all();
    if (worker.joinable())
        worker.join();
}

void BusyWaitingDialog::Cancel()
{
    {
        std::lock_guard<std::mutex> lock(stopMutex_);
        stopRequested = true;
    }
    stopSignal_.notify_all();
    EndBusy(-1);
}

void BusyWaitingDialog::Run()
{
    const auto period = std::chrono::milliseconds(periodMs_);
    std::unique_lock<std::mutex> lock(stopMutex_);
    // A stop needs no end request of its own: Cancel has ended the dialog,
    // and the destructor needs none.
    while (!stopRequested) {
        const int count = ++counter;
        CallAfter([this, count] { ShowStep(count); });
        if (count >= steps) {
            CallAfter([this] { EndBusy(0); });
            return;
        }
        stopSignal_.wait_for(lock, period, [this] { return stopRequested.load(); });
    }
}

void BusyWaitingDialog::ShowStep(int count)
{
    if (count % 10 == 0) {
        text_ += ".";
        label->SetLabelText(text_);
        SetTitle(text_);
        Layout();
    }
    meter->SetValue(count);
}

void BusyWaitingDialog::EndBusy(int result)
{
    if (IsModal())
        EndModal(result);
    else if (IsShown())
        Hide();
}
