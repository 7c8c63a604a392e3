// The factory settings command's rules without a display: the STATUS text of
// each answer, the model text offered and sent, the video-input document read
// from an answer and the format written into it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "operations/FactorySettingsRules.h"
#include "core/xml/XmlElement.h"

namespace {

using namespace nk;

// One answer's result code and the STATUS texts both rules are expected to give for it.
struct AnswerCase {
    int result;
    const char* video;
    const char* model;
};

TEST(FactorySettingsRules, EachAnswerLeavesItsStatusText)
{
    // The video rule succeeds only on exactly 200, while the model rule accepts 200 through 299.
    // So 204 and 299 read "Video Format Fail" but "Load Default", and codes outside that span fail
    // both.
    const std::vector<AnswerCase> cases = {
        {200, "Setting Model", "Load Default"},      {204, "Video Format Fail", "Load Default"},
        {299, "Video Format Fail", "Load Default"},  {300, "Video Format Fail", "SetModel Fail"},
        {404, "Video Format Fail", "SetModel Fail"}, {401, "Video Format Fail", "SetModel Fail"},
        {500, "Video Format Fail", "SetModel Fail"}, {199, "Video Format Fail", "SetModel Fail"},
        {0, "Video Format Fail", "SetModel Fail"},   {-1, "Video Format Fail", "SetModel Fail"},
    };
    for (const AnswerCase& c : cases) {
        EXPECT_STREQ(VideoFormatStatus(c.result), c.video) << c.result;
        EXPECT_STREQ(SetModelStatus(c.result), c.model) << c.result;
    }
}

TEST(FactorySettingsRules, TheModelIsOfferedUpToTheFirstDashAndSentInSmallLetters)
{
    // The offered model is the text before the first dash. A leading dash leaves nothing, and a
    // name with no dash is offered whole.
    EXPECT_EQ(FactoryModelPrefill("Cam-A1"), "Cam");
    EXPECT_EQ(FactoryModelPrefill("Cam-A1-B2"), "Cam");
    EXPECT_EQ(FactoryModelPrefill("Lobby"), "Lobby");
    EXPECT_EQ(FactoryModelPrefill("-A1"), "");
    EXPECT_EQ(FactoryModelPrefill(""), "");

    // Only ASCII letters are made small. Slashes, spaces, '?', '#' and '%' pass through unchanged.
    EXPECT_EQ(FactoryModelContent(FactoryModelPrefill("Cam-A1")), "cam");
    EXPECT_EQ(FactoryModelContent("ZN-IPC2230"), "zn-ipc2230");
    // Passed on as typed: the controller makes it one page name.
    EXPECT_EQ(FactoryModelContent("a/../b"), "a/../b");
    EXPECT_EQ(FactoryModelContent("A B?x#y%41"), "a b?x#y%41");
    // A character of several bytes stays whole.
    EXPECT_EQ(FactoryModelContent("IPC\xE2\x82\xAC-Z"), "ipc\xE2\x82\xAC-z");
}

// Holds two frequency elements, one directly under the root and one inside whiteBalance. This lets
// the tests show that only the first is changed.
const char kVideoInput[] =
    "<?xml version=\"1.0\"?><VideoInputChannel><id>0</id><powerLineFrequencyMode>60hz</powerLineFrequencyMode>"
    "<whiteBalance><powerLineFrequencyMode>keep</powerLineFrequencyMode></whiteBalance></VideoInputChannel>";

// The template is taken only for status 200 with a reply that parses as a whole document. Anything
// else returns false and must not touch the target element.
TEST(FactorySettingsRules, OnlyAnXmlAnswerWithStatus200IsTheTemplate)
{
    struct Case {
        int status;
        const char* reply;
        bool taken;
    };
    const std::vector<Case> cases = {
        {200, kVideoInput, true},
        {201, kVideoInput, false},
        {404, kVideoInput, false},
        {-1, kVideoInput, false},
        {200, "", false},
        {200, "no document", false},
        {200, "<VideoInputChannel><id>0</id>", false},
    };
    for (const Case& c : cases) {
        XmlElement video;
        // Pre-filled so that a refused answer can be seen to leave the element as it was.
        video.Parse("<untouched/>");
        EXPECT_EQ(ReadVideoInputTemplate(c.status, c.reply, video), c.taken) << c.status << " " << c.reply;
        EXPECT_EQ(video.GetName(), c.taken ? "VideoInputChannel" : "untouched") << c.reply;
    }
}

TEST(FactorySettingsRules, TheFormatGoesIntoTheFirstFrequencyElementOnly)
{
    XmlElement video;
    ASSERT_TRUE(ReadVideoInputTemplate(200, kVideoInput, video));
    // The serialised form carries no XML declaration, as the expected text after the change shows.
    const std::string before = video.ToString();

    // Only formats 0 and 1 are accepted. Any other value returns false and leaves the document
    // unchanged.
    EXPECT_FALSE(SetVideoFormat(video, 2));
    EXPECT_FALSE(SetVideoFormat(video, -1));
    EXPECT_EQ(video.ToString(), before);

    // Format 1 writes "50hz" into the first match only. The whiteBalance copy keeps "keep".
    ASSERT_TRUE(SetVideoFormat(video, 1));
    EXPECT_EQ(video.ToString(),
              "<VideoInputChannel><id>0</id><powerLineFrequencyMode>50hz</powerLineFrequencyMode><whiteBalance>"
              "<powerLineFrequencyMode>keep</powerLineFrequencyMode></whiteBalance></VideoInputChannel>");
    ASSERT_TRUE(SetVideoFormat(video, 0));
    std::string frequency;
    // GetText returns 0 when found and reads the first match, which format 0 has set back to
    // "60hz".
    ASSERT_EQ(video.GetText("powerLineFrequencyMode", frequency), 0);
    EXPECT_EQ(frequency, "60hz");

    // The element may sit deeper, or be the document itself.
    XmlElement nested;
    // The search reaches nested elements, and an empty element receives the text.
    ASSERT_EQ(nested.Parse("<a><b><powerLineFrequencyMode/></b></a>"), 0);
    ASSERT_TRUE(SetVideoFormat(nested, 1));
    EXPECT_EQ(nested.ToString(), "<a><b><powerLineFrequencyMode>50hz</powerLineFrequencyMode></b></a>");
    XmlElement alone;
    // A root named powerLineFrequencyMode is itself the element that gets changed.
    ASSERT_EQ(alone.Parse("<powerLineFrequencyMode>60hz</powerLineFrequencyMode>"), 0);
    ASSERT_TRUE(SetVideoFormat(alone, 1));
    EXPECT_EQ(alone.ToString(), "<powerLineFrequencyMode>50hz</powerLineFrequencyMode>");
}

}  // namespace
