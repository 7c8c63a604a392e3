/*
 * Checks how a wx-style filter string is rewritten for GTK, and that a picker installed with
 * SetCurrent answers through Current until it is removed.
 */
#include <gtest/gtest.h>

#include "GUI/components/FilePicker.h"

namespace {

TEST(FilterForGtk, AnyNameLosesItsDotAndPatternsGetUpperCaseTwins)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"All files (*.*)|*.*", "All files (*.*)|*"},
        {"Language (*.xml)|*.xml", "Language (*.xml)|*.xml;*.XML"},
        {"Firmware|*.kvx;*.bin", "Firmware|*.kvx;*.KVX;*.bin;*.BIN"},
        {"Firmware|*.kvx|All|*.*", "Firmware|*.kvx;*.KVX|All|*"},
        {"Mixed|*.Cfg", "Mixed|*.Cfg;*.CFG"},
        {"Already|*.xml;*.XML", "Already|*.xml;*.XML"},
        {"Spaces| *.csv ; *.*", "Spaces|*.csv;*.CSV;*"},
        {"", ""},
    };
    // A bare *.* becomes *, blanks around patterns are trimmed, and each other pattern gains its
    // upper-case twin unless already listed: " *.csv ; *.*" becomes "*.csv;*.CSV;*".
    for (const auto& c : cases)
        EXPECT_EQ(nk::AdaptFilterForGtk(wxString::FromUTF8(c.in)), wxString::FromUTF8(c.out)) << c.in;
}

struct AnsweringPicker : nk::FilePicker {
    wxString PickFile(wxWindow*, const wxString&, const wxString&, long, const wxString&, const wxString&) override
    {
        return "/tmp/answer.xml";
    }
};

TEST(FilePickerSeam, ATestPickerStandsInUntilRemoved)
{
    AnsweringPicker answering;
    nk::FilePicker::SetCurrent(&answering);
    EXPECT_EQ(nk::FilePicker::Current().PickFile(nullptr, "m", "*", 0), "/tmp/answer.xml");
    nk::FilePicker::SetCurrent(nullptr);
    EXPECT_NE(&nk::FilePicker::Current(), &answering);
}

}  // namespace
