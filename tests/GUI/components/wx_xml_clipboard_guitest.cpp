// The program's XML clipboard on a real X clipboard: texts with characters
// beyond ASCII go out and come back unchanged, and so does a copied subtree.
#include "GUI/components/WxXmlClipboard.h"

#include <gtest/gtest.h>

#include <wx/clipbrd.h>
#include <wx/dataobj.h>

#include <memory>
#include <string>

using nk::WxXmlClipboard;

namespace {

class WxXmlClipboardTest : public ::testing::Test {
protected:
    void SetUp() override { nk::SetXmlClipboardHook(hook_); }
    void TearDown() override { nk::SetXmlClipboardHook(nullptr); }

    std::shared_ptr<WxXmlClipboard> hook_ = std::make_shared<WxXmlClipboard>();
};

TEST_F(WxXmlClipboardTest, NonAsciiTextRoundTripsAsUtf8)
{
    const std::string text = "Kamera \xC3\xBC\xC3\x9F \xE2\x82\xAC \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x93\xB7";
    ASSERT_TRUE(hook_->PutText(text));
    EXPECT_EQ(hook_->GetText(), std::optional<std::string>(text));

    // What other programs see is the same text, not its bytes as Latin-1.
    ASSERT_TRUE(wxTheClipboard->Open());
    wxTextDataObject data;
    ASSERT_TRUE(wxTheClipboard->GetData(data));
    wxTheClipboard->Close();
    EXPECT_EQ(data.GetText(), wxString::FromUTF8(text.c_str()));
}

TEST_F(WxXmlClipboardTest, SubtreeCopiedAndImported)
{
    XmlElement root;
    ASSERT_EQ(root.Parse("<r><cam name=\"T\xC3\xBCr &amp; Tor\"><lens>\xE2\x82\xAC</lens></cam></r>"), 0);
    const XmlElement* cam = root.FindByKeyPath("cam");
    ASSERT_TRUE(cam->CopyToClipboard());
    const std::unique_ptr<XmlElement> pasted = XmlImportElement();
    ASSERT_NE(pasted, nullptr);
    EXPECT_EQ(pasted->ToString(), cam->ToString());
    EXPECT_EQ(pasted->FindAttribute("name")->GetValue(), "T\xC3\xBCr & Tor");
}

TEST_F(WxXmlClipboardTest, ClipboardWithoutTextImportsNothing)
{
    ASSERT_TRUE(wxTheClipboard->Open());
    wxTheClipboard->Clear();
    wxTheClipboard->Close();
    EXPECT_EQ(hook_->GetText(), std::nullopt);
    EXPECT_EQ(XmlImportElement(), nullptr);
}

}  // namespace
