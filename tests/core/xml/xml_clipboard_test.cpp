// The clipboard hook: copying a subtree and importing an element.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "core/xml/XmlClipboard.h"
#include "core/xml/XmlElement.h"

namespace {

// Records each put and serves back the last text. content stays empty until a put or a direct
// assignment, so GetText starts with no text.
class FakeClipboard : public nk::XmlClipboardHook {
public:
    bool PutText(const std::string& text) override
    {
        ++puts;
        content = text;
        return true;
    }
    std::optional<std::string> GetText() override { return content; }

    std::optional<std::string> content;
    int puts = 0;
};

class XmlClipboard : public ::testing::Test {
protected:
    // The hook is set globally, so each test clears it to keep a fake from reaching later tests.
    void TearDown() override { nk::SetXmlClipboardHook(nullptr); }
};

TEST_F(XmlClipboard, SubtreeRoundTripsThroughTheHook)
{
    auto fake = std::make_shared<FakeClipboard>();
    nk::SetXmlClipboardHook(fake);
    XmlElement root;
    // Parse returns 0 on success.
    ASSERT_EQ(root.Parse("<r><cam ip=\"10.0.0.2\" n=\"a&amp;b\"><lens>wide &lt;</lens></cam><x/></r>"), 0);
    XmlElement* cam = root.FindByKeyPath("cam");
    ASSERT_TRUE(cam->CopyToClipboard());
    EXPECT_EQ(fake->puts, 1);
    ASSERT_TRUE(fake->content);
    // Stored texts go out as they are stored, in the memory form.
    EXPECT_NE(fake->content->find("n=\"a&amp;b\""), std::string::npos) << *fake->content;
    // Only the copied element's subtree goes out; its sibling x is not included.
    EXPECT_EQ(fake->content->find("<x"), std::string::npos);

    const std::unique_ptr<XmlElement> pasted = XmlImportElement();
    ASSERT_NE(pasted, nullptr);
    // An imported element stands alone, with no parent.
    EXPECT_EQ(pasted->Parent(), nullptr);
    EXPECT_EQ(pasted->ToString(), cam->ToString());
}

TEST_F(XmlClipboard, WithoutHookNothingIsPutAndNothingImported)
{
    XmlElement e;
    EXPECT_FALSE(e.CopyToClipboard());
    // Without a hook, copying fails and importing from the clipboard gives null.
    EXPECT_EQ(XmlImportElement(), nullptr);
    // A given text does not need the clipboard.
    const std::unique_ptr<XmlElement> parsed = XmlImportElement("<a k=\"1\"><b/></a>");
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(parsed->ToString(), "<a k=\"1\"><b/></a>");
}

TEST_F(XmlClipboard, ImportRefusesTextsWithoutAWholeElement)
{
    auto fake = std::make_shared<FakeClipboard>();
    nk::SetXmlClipboardHook(fake);
    // Plain words, an empty text, a declaration alone or an unbalanced element are all refused,
    // while a declaration followed by an element is accepted.
    EXPECT_EQ(XmlImportElement(), nullptr);  // the clipboard holds no text
    fake->content = "just words";
    EXPECT_EQ(XmlImportElement(), nullptr);
    EXPECT_EQ(XmlImportElement(""), nullptr);
    EXPECT_EQ(XmlImportElement("<?xml version=\"1.0\"?>"), nullptr);
    EXPECT_EQ(XmlImportElement("<a><b></a>"), nullptr);  // an end tag is missing
    fake->content = "<?xml version=\"1.0\"?><a/>";
    const std::unique_ptr<XmlElement> a = XmlImportElement();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetName(), "a");
}

}  // namespace
