// The bar meter (bar length, value text, the pixels of the bar, empty and
// reversed ranges) and the busy dialog (step period, dots, ending by the
// worker and by Cancel, modal and not, destruction during a long period).
#include "GUI/components/BusyWaitingDialog.h"
#include "GUI/components/LinearMeter.h"
#include "tests/GUI/components/dialog_test_support.h"
#include "tests/support/hang_watchdog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include <wx/frame.h>
#include <wx/image.h>

namespace {

using nktest::RunFor;
using nktest::RunModal;
using nktest::RunUntil;

class MeterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        frame_ = new wxFrame(nullptr, wxID_ANY, "meter test", wxPoint(20, 20), wxSize(400, 300));
        frame_->Show();
        RunUntil([this] { return frame_->IsShownOnScreen(); });
    }
    void TearDown() override
    {
        frame_->Destroy();
        RunUntil([] { return wxTopLevelWindows.IsEmpty(); });
    }
    LinearMeter* Meter(const wxSize& size)
    {
        auto* meter = new LinearMeter(frame_, wxID_ANY, wxPoint(0, 0), size);
        meter->SetBarColour(kBar);
        meter->SetTagColour(kTag);
        return meter;
    }
    // Pixels of the canvas in this colour along one row (or column).
    static int CountRow(const wxImage& image, int y, const wxColour& colour)
    {
        int n = 0;
        for (int x = 0; x < image.GetWidth(); ++x)
            n += Is(image, x, y, colour);
        return n;
    }
    static int CountColumn(const wxImage& image, int x, const wxColour& colour)
    {
        int n = 0;
        for (int y = 0; y < image.GetHeight(); ++y)
            n += Is(image, x, y, colour);
        return n;
    }
    static int CountAll(const wxImage& image, const wxColour& colour)
    {
        int n = 0;
        for (int y = 0; y < image.GetHeight(); ++y)
            n += CountRow(image, y, colour);
        return n;
    }
    static bool Is(const wxImage& image, int x, int y, const wxColour& colour)
    {
        return image.GetRed(x, y) == colour.Red() && image.GetGreen(x, y) == colour.Green() &&
               image.GetBlue(x, y) == colour.Blue();
    }

    const wxColour kBar{0, 153, 176};
    const wxColour kTag{200, 40, 160};
    wxFrame* frame_ = nullptr;
};

struct BarCase {
    const char* name;
    bool horizontal;
    int minimum;
    int maximum;
    int value;
    int expected;  // bar length in pixels
    int pixels;    // painted across the bar: an upright bar below its top shows one less
};

class MeterBarLength : public MeterTest, public ::testing::WithParamInterface<BarCase> {};

// Width 100 (or height 60 upright): the bar has at most 98 (58) pixels.
TEST_P(MeterBarLength, FollowsTheValueWithinTheFrame)
{
    const BarCase& c = GetParam();
    LinearMeter* meter = Meter(c.horizontal ? wxSize(100, 30) : wxSize(30, 60));
    meter->SetHorizontal(c.horizontal);
    meter->ShowValue(false);
    meter->SetRange(c.minimum, c.maximum);
    meter->SetValue(c.value);
    EXPECT_EQ(meter->GetBarLength(), c.expected);
    EXPECT_EQ(meter->GetValue(), c.value);

    // That many pixels in the bar's colour across the bar, none when there
    // is no bar.
    const wxImage image = meter->GetCanvas().ConvertToImage();
    if (c.horizontal)
        EXPECT_EQ(CountRow(image, 2, kBar), c.pixels);
    else
        EXPECT_EQ(CountColumn(image, 2, kBar), c.pixels);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MeterBarLength,
    ::testing::Values(
        BarCase{"AtMinimum", true, 0, 100, 0, 0, 0}, BarCase{"AtMaximum", true, 0, 100, 100, 98, 98},
        BarCase{"Half", true, 0, 100, 50, 49, 49}, BarCase{"RoundsUp", true, 0, 3, 1, 33, 33},
        BarCase{"OffsetRange", true, 10, 20, 15, 49, 49}, BarCase{"AboveMaximum", true, 0, 100, 250, 98, 98},
        BarCase{"BelowMinimum", true, 0, 100, -20, 0, 0}, BarCase{"EmptyRange", true, 5, 5, 5, 0, 0},
        BarCase{"ReversedRange", true, 10, 0, 5, 0, 0}, BarCase{"UprightAtMaximum", false, 0, 10, 10, 58, 58},
        BarCase{"UprightHalf", false, 0, 10, 5, 29, 28}, BarCase{"UprightAtMinimum", false, 0, 10, 0, 0, 0}),
    [](const ::testing::TestParamInfo<BarCase>& info) { return std::string(info.param.name); });

TEST(MeterText, TheNumberTakesAtLeastTwoCharacters)
{
    EXPECT_EQ(LinearMeter::ValueText(7), " 7%");
    EXPECT_EQ(LinearMeter::ValueText(42), "42%");
    EXPECT_EQ(LinearMeter::ValueText(100), "100%");
}

TEST_F(MeterTest, TagsOnlyWithARange)
{
    LinearMeter* meter = Meter(wxSize(200, 40));
    meter->ShowValue(false);
    meter->ShowLimits(false);
    meter->AddTag(50);
    EXPECT_GT(CountAll(meter->GetCanvas().ConvertToImage(), kTag), 0);

    // An empty range has no scale: no tick marks, no bar, whatever the value.
    meter->SetRange(3, 3);
    meter->SetValue(3);
    const wxImage image = meter->GetCanvas().ConvertToImage();
    EXPECT_EQ(CountAll(image, kTag), 0);
    EXPECT_EQ(CountAll(image, kBar), 0);
}

TEST_F(MeterTest, Picture)
{
    LinearMeter* meter = Meter(wxSize(300, 40));
    meter->SetValue(7);
    meter->AddTag(25);
    meter->AddTag(75);
    auto* upright = new LinearMeter(frame_, wxID_ANY, wxPoint(320, 0), wxSize(40, 200));
    upright->SetHorizontal(false);
    upright->SetValue(60);
    nktest::SavePicture(frame_, "busy_meter", "meters");
}

// ---------------------------------------------------------------------------

class BusyTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        busy_.reset();
        RunFor(50);
    }
    BusyWaitingDialog* Make(int steps, int durationMs, const wxString& text = "Searching")
    {
        busy_ = std::make_unique<BusyWaitingDialog>(nullptr, text, steps, durationMs);
        return busy_.get();
    }
    std::unique_ptr<BusyWaitingDialog> busy_;
};

struct PeriodCase {
    int durationMs;
    int steps;
    int periodMs;
};

class BusyPeriod : public BusyTest, public ::testing::WithParamInterface<PeriodCase> {};

TEST_P(BusyPeriod, SharesTheDurationLessHalfASecond)
{
    const PeriodCase& c = GetParam();
    EXPECT_EQ(Make(c.steps, c.durationMs)->GetStepPeriod(), c.periodMs);
    // Destroyed straight away, while the worker waits its first period.
}

INSTANTIATE_TEST_SUITE_P(Cases, BusyPeriod,
                         ::testing::Values(PeriodCase{6000, 100, 55}, PeriodCase{1500, 100, 100},
                                           PeriodCase{1000, 100, 100}, PeriodCase{11000, 100, 105},
                                           PeriodCase{300, 100, 100}, PeriodCase{2500, 0, 2000},
                                           PeriodCase{2500, -4, 2000}));

TEST_F(BusyTest, ThirtyStepsGiveThreeDotsThenTheDialogHides)
{
    BusyWaitingDialog* busy = Make(30, 1501);
    busy->Show();
    ASSERT_TRUE(RunUntil([busy] { return busy->IsShownOnScreen(); }));
    // The last step was posted before the end, so it has landed too.
    ASSERT_TRUE(RunUntil([busy] { return !busy->IsShown(); }, 20000));
    EXPECT_EQ(busy->GetText(), "Searching...");
    EXPECT_EQ(busy->GetTitle(), "Searching...");
    auto labels = nktest::FindAll<wxStaticText>(busy);
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0]->GetLabelText(), "Searching...");
    EXPECT_EQ(busy->GetMeter()->GetValue(), 30);
    EXPECT_EQ(busy->GetMeter()->GetBarLength(), busy->GetMeter()->GetClientSize().x - 2);
}

TEST_F(BusyTest, NoStepCountsAsOne)
{
    BusyWaitingDialog* busy = Make(0, 1000);
    busy->Show();
    ASSERT_TRUE(RunUntil([busy] { return !busy->IsShown(); }));
    EXPECT_EQ(busy->GetMeter()->GetValue(), 1);
}

TEST_F(BusyTest, CancelHidesAtOnceAndStopsTheSteps)
{
    BusyWaitingDialog* busy = Make(100, 1000);
    // A dialog of the same period left running: its steps mark when the
    // cancelled one's worker would have stepped again.
    BusyWaitingDialog pace(nullptr, "Pace", 100, 1000);
    busy->Show();
    ASSERT_TRUE(RunUntil([busy] { return busy->GetMeter()->GetValue() >= 2; }));
    busy->Cancel();
    EXPECT_FALSE(busy->IsShown());
    // What the worker posted before the cancel lands before what is posted
    // to the dialog after it.
    bool landed = false;
    busy->CallAfter([&landed] { landed = true; });
    ASSERT_TRUE(RunUntil([&landed] { return landed; }));
    const int value = busy->GetMeter()->GetValue();
    // Five periods on, a worker still running would have stepped.
    const int paced = pace.GetMeter()->GetValue();
    ASSERT_TRUE(RunUntil([&] { return pace.GetMeter()->GetValue() >= paced + 5; }));
    EXPECT_EQ(busy->GetMeter()->GetValue(), value);
    EXPECT_LT(value, 100);
    EXPECT_FALSE(busy->IsShown());
}

TEST_F(BusyTest, ModalLoopEndsWithTheWorkerOrByCancel)
{
    BusyWaitingDialog* busy = Make(3, 1000);
    EXPECT_EQ(busy->ShowModal(), 0);
    EXPECT_EQ(busy->GetMeter()->GetValue(), 3);

    BusyWaitingDialog* waiting = Make(100, 100 * 60 * 1000);
    EXPECT_EQ(RunModal(*waiting, [waiting] { waiting->Cancel(); }), -1);
}

TEST_F(BusyTest, DestroyedDuringAnHourLongPeriodItReturns)
{
    // 100 steps of one hour each.
    BusyWaitingDialog* busy = Make(100, 100 * 3600 * 1000 + 500);
    ASSERT_EQ(busy->GetStepPeriod(), 3600 * 1000);
    busy->Show();
    ASSERT_TRUE(RunUntil([busy] { return busy->GetMeter()->GetValue() == 1; }));
    // The destruction joins the worker: woken by it, the worker ends at once;
    // waited out, it would hold the program for the hour.
    const nktest::HangWatchdog watchdog("the destruction waits out the hour", std::chrono::seconds(60));
    busy_.reset();
}

TEST_F(BusyTest, Picture)
{
    BusyWaitingDialog* busy = Make(100, 100 * 60 + 500);
    busy->Show();
    ASSERT_TRUE(RunUntil([busy] { return busy->GetMeter()->GetValue() >= 45; }, 20000));
    nktest::SavePicture(busy, "busy_meter", "busy-dialog");
    // The meter lies wholly inside the client area.
    const wxRect meter = busy->GetMeter()->GetRect();
    EXPECT_TRUE(wxRect(busy->GetClientSize()).Contains(meter));
    EXPECT_GT(meter.width, 0);
    EXPECT_GT(meter.height, 0);
}

}  // namespace
