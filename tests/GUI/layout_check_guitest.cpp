// The layout check of the picture step: a window laid out by sizers passes,
// and a clipped label, a field narrower than its value, a button over its
// neighbour and a control pushed out of the window each make it fail once,
// naming the control. A field's value scrolls unreported only in a window as
// wide as the screen.
#include "tests/GUI/support/layout_check.h"
#include "tests/GUI/support/pump.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {

using nktest::RunFor;
using nktest::RunUntil;

// A small dialog as the program builds them: a label and a field in a static
// box, a check box, and two buttons side by side.
class LayoutCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        dialog_ = new wxDialog(nullptr, wxID_ANY, "layout check", wxPoint(30, 30));
        auto* box = new wxStaticBoxSizer(wxVERTICAL, dialog_, "Device address");
        label_ = new wxStaticText(box->GetStaticBox(), wxID_ANY, "Address of the device on the network:");
        box->Add(label_, 0, wxALL, 5);
        field_ = new wxTextCtrl(box->GetStaticBox(), wxID_ANY, "192.168.1.20");
        box->Add(field_, 0, wxALL | wxEXPAND, 5);
        auto* top = new wxBoxSizer(wxVERTICAL);
        top->Add(box, 0, wxALL | wxEXPAND, 8);
        top->Add(new wxCheckBox(dialog_, wxID_ANY, "Keep the address after a restart"), 0, wxALL, 8);
        auto* buttons = new wxBoxSizer(wxHORIZONTAL);
        ok_ = new wxButton(dialog_, wxID_OK, "Apply");
        cancel_ = new wxButton(dialog_, wxID_CANCEL, "Cancel");
        buttons->Add(ok_, 0, wxALL, 4);
        buttons->Add(cancel_, 0, wxALL, 4);
        top->Add(buttons, 0, wxALL | wxALIGN_RIGHT, 4);
        dialog_->SetSizerAndFit(top);
        dialog_->Show();
        RunUntil([this] { return dialog_->IsShownOnScreen(); });
        RunFor(100);
    }
    void TearDown() override
    {
        dialog_->Destroy();
        RunUntil([] { return wxTopLevelWindows.IsEmpty(); });
    }

    wxDialog* dialog_ = nullptr;
    wxStaticText* label_ = nullptr;
    wxTextCtrl* field_ = nullptr;
    wxButton* ok_ = nullptr;
    wxButton* cancel_ = nullptr;
};

TEST_F(LayoutCheck, SizerLaidWindowPasses) { EXPECT_EQ(nktest::LayoutFaults(dialog_), std::vector<std::string>()); }

struct Plant {
    const char* what;
    std::function<void(wxStaticText*, wxButton*, wxButton*, wxDialog*)> spoil;
    const char* reported;
};

TEST_F(LayoutCheck, EachPlantedFaultFailsOnce)
{
    const Plant plants[] = {
        {"label narrowed below its text",
         [](wxStaticText* label, wxButton*, wxButton*, wxDialog*) {
             label->SetSize(label->GetBestSize().x / 2, label->GetBestSize().y);
         },
         "wxStaticText \"Address of the device on the network:\" text clipped"},
        {"field narrowed below its value",
         [](wxStaticText* label, wxButton*, wxButton*, wxDialog*) {
             for (wxWindow* sibling : label->GetParent()->GetChildren()) {
                 if (auto* field = dynamic_cast<wxTextCtrl*>(sibling))
                     field->SetSize(field->GetTextExtent(field->GetValue()).x / 2, field->GetSize().y);
             }
         },
         "wxTextCtrl \"192.168.1.20\" value needs width"},
        {"button moved over its neighbour",
         [](wxStaticText*, wxButton* ok, wxButton* cancel, wxDialog*) {
             cancel->Move(ok->GetPosition() + wxPoint(ok->GetSize().x / 2, 0));
         },
         "overlaps wxButton \"Cancel\""},
        {"button pushed past the window's edge",
         [](wxStaticText*, wxButton*, wxButton* cancel, wxDialog* dialog) {
             cancel->Move(dialog->GetClientSize().x - cancel->GetSize().x / 2, cancel->GetPosition().y);
         },
         "lies outside its window's area"},
    };
    for (const Plant& plant : plants) {
        SCOPED_TRACE(plant.what);
        dialog_->Layout();
        RunFor(50);
        ASSERT_EQ(nktest::LayoutFaults(dialog_), std::vector<std::string>());
        plant.spoil(label_, ok_, cancel_, dialog_);
        RunFor(50);
        EXPECT_NONFATAL_FAILURE(nktest::ExpectReadableLayout(dialog_), plant.reported);
    }
}

TEST_F(LayoutCheck, AFieldScrollsItsValueUnreportedOnlyInAWindowAsWideAsTheScreen)
{
    struct Case {
        int width;
        std::size_t faults;
    };
    const int screenWidth = wxDisplay(0u).GetClientArea().width;
    for (const Case& c : {Case{screenWidth - 1, 1}, Case{screenWidth, 0}}) {
        SCOPED_TRACE(c.width);
        dialog_->SetSize(c.width, dialog_->GetSize().y);
        ASSERT_TRUE(RunUntil([this, &c] { return dialog_->GetSize().x == c.width; }));
        // Its children placed for that width now, not by a later event.
        dialog_->Layout();
        field_->SetValue(wxString('8', 300));
        field_->SetSize(field_->GetSize().x / 2, field_->GetSize().y);
        std::string faults;
        for (const std::string& fault : nktest::LayoutFaults(dialog_))
            faults += fault + "\n";
        EXPECT_EQ(nktest::LayoutFaults(dialog_).size(), c.faults) << faults;
        if (c.faults > 0) {
            EXPECT_NE(faults.find("value needs width"), std::string::npos) << faults;
        }
    }
}

}  // namespace
