/*
 * Tests XmlElement's slash-separated path lookup, its text and attribute getters and setters, and
 * escaping that survives a ToString and Parse round trip. The fixture parses a blank device record
 * and gives the Ipv4 and Ipv6 gateways different values, so a test can tell which Gateway a
 * bare-name lookup reached. Later tests check which texts beside child elements survive parsing,
 * writing and CopyFrom, and which are merged or dropped.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/xml/XmlElement.h"
#include "tests/support/device_record.h"

namespace {

// Each test starts from the blank record with both gateways set. Parse, SetText and the other
// setters return 0 on success, and every call here checks that.
class XmlPath : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(record_.Parse(nktest::BlankDeviceRecord()), 0);
        // Setting both gateways gives the name "Gateway" two matches, one under Ipv4 and one under
        // Ipv6.
        ASSERT_EQ(record_.SetText("Ipv4/Gateway", "10.0.0.1"), 0);
        ASSERT_EQ(record_.SetText("Ipv6/Gateway", "fe80::1"), 0);
    }
    XmlElement record_;
};

TEST_F(XmlPath, BlankRecordAsOneLine)
{
    // Parsing again throws away the gateways set in SetUp, so the expected line shows N/A
    // everywhere.
    ASSERT_EQ(record_.Parse(nktest::BlankDeviceRecord()), 0);
    const std::string line = record_.ToString();
    // ToString writes no whitespace between elements, and it writes an element with no text or
    // children, such as DeviceName, as a self-closed tag that keeps its attribute.
    EXPECT_EQ(line,
              "<DeviceInfo version=\"1.0\"><Protocol>N/A</Protocol><IpType>N/A</IpType><Ipv4><Addr>N/A</Addr>"
              "<Mask>N/A</Mask><Gateway>N/A</Gateway><DNS1>N/A</DNS1><DNS2>N/A</DNS2></Ipv4><Ipv6><Addr>N/A</Addr>"
              "<Gateway>N/A</Gateway><DNS>N/A</DNS></Ipv6><DeviceName encoding=\"us-ascii\"/><HttpPort>N/A</HttpPort>"
              "<MacAddr>N/A</MacAddr><ModelName>N/A</ModelName><FwVer>N/A</FwVer><Category>N/A</Category>"
              "<Property>N/A</Property><MCU>N/A</MCU></DeviceInfo>");
    XmlElement again;
    // Parsing the written line and writing it again must give the same bytes, so the output is
    // stable under a round trip.
    ASSERT_EQ(again.Parse(line), 0);
    EXPECT_EQ(again.ToString(), line);
}

TEST_F(XmlPath, FindByPath)
{
    // A path of just the root's own name returns the root, but that name is no prefix for deeper
    // paths: "DeviceInfo/Protocol" finds nothing.
    EXPECT_EQ(record_.FindByPath("DeviceInfo"), &record_);
    EXPECT_EQ(record_.FindByPath("DeviceInfo/Protocol"), nullptr);
    // An empty path, a leading or trailing slash, an empty segment, an unknown name and a name
    // absent under the given parent all fail. Ipv4 holds DNS1 and DNS2 but no DNS, so names must
    // match exactly.
    for (const char* bad : {"", "/Protocol", "Protocol/", "Ipv4//Addr", "Nothing", "Ipv4/DNS"})
        EXPECT_EQ(record_.FindByPath(bad), nullptr) << bad;
    const XmlElement* ipv6 = record_.FindByPath("Ipv6");
    ASSERT_NE(ipv6, nullptr);
    // A two-segment path stays under the named parent: the Addr it returns is the one inside Ipv6.
    EXPECT_EQ(record_.FindByPath("Ipv6/Addr")->Parent(), ipv6);
    // A bare name is looked up in document order, and Ipv4 comes before Ipv6, so its Addr wins.
    EXPECT_EQ(record_.FindByPath("Addr")->Parent()->GetName(), "Ipv4");
}

TEST_F(XmlPath, GetTextPicksTheFirstMatchDepthFirst)
{
    std::string text;
    EXPECT_EQ(record_.GetText("Gateway", text), 0);
    EXPECT_EQ(text, "10.0.0.1");
    EXPECT_EQ(record_.GetText("Ipv6/Gateway", text), 0);
    EXPECT_EQ(text, "fe80::1");
    // An element with no text still succeeds and gives an empty string.
    EXPECT_EQ(record_.GetText("DeviceName", text), 0);
    EXPECT_EQ(text, "");

    text = "kept";
    // On failure GetText returns -1 and leaves the output string as it was.
    EXPECT_EQ(record_.GetText("Ipv6/Mask", text), -1);
    EXPECT_EQ(text, "kept");
}

TEST_F(XmlPath, AttributesAreReadAndChangedButNeverAdded)
{
    std::string value = "old";
    EXPECT_EQ(record_.GetAttribute("DeviceInfo", "version", value), 0);
    EXPECT_EQ(value, "1.0");
    value = "old";
    // Unlike GetText, a failed GetAttribute clears the output: "old" becomes "".
    EXPECT_EQ(record_.GetAttribute("DeviceName", "missing", value), -1);
    EXPECT_EQ(value, "");
    value = "old";
    EXPECT_EQ(record_.GetAttribute("Nowhere", "encoding", value), -1);
    EXPECT_EQ(value, "");

    EXPECT_EQ(record_.SetAttribute("DeviceInfo", "version", "1.6"), 0);
    const std::string before = record_.ToString();
    // A missing attribute or element is never created. The call returns -1 and the tree's line
    // stays byte for byte the same.
    EXPECT_EQ(record_.SetAttribute("DeviceName", "missing", "x"), -1);
    EXPECT_EQ(record_.SetAttribute("Nowhere", "encoding", "x"), -1);
    EXPECT_EQ(record_.ToString(), before);
    // rfind with position 0 only matches at the start, so this checks that the line begins with
    // the changed root tag.
    EXPECT_EQ(before.rfind("<DeviceInfo version=\"1.6\">", 0), 0u);
}

TEST_F(XmlPath, SetTextChangesOnlyExistingElements)
{
    const std::string before = record_.ToString();
    // SetText never creates an element. An unknown child and an empty path both return -1 and
    // leave the line unchanged.
    EXPECT_EQ(record_.SetText("Ipv4/Hostname", "x"), -1);
    EXPECT_EQ(record_.SetText("", "x"), -1);
    EXPECT_EQ(record_.ToString(), before);

    EXPECT_EQ(record_.SetText("DeviceName", "Cam 1"), 0);
    // Giving text to a self-closed element makes it written with an open and a close tag, and its
    // attribute is kept.
    EXPECT_NE(record_.ToString().find("<DeviceName encoding=\"us-ascii\">Cam 1</DeviceName>"), std::string::npos);
    EXPECT_EQ(record_.SetText("MacAddr", "00:11:22:33:44:55"), 0);
    std::string text;
    EXPECT_EQ(record_.GetText("MacAddr", text), 0);
    EXPECT_EQ(text, "00:11:22:33:44:55");
}

struct RoundTrip {
    std::string value;
    // The exact form expected inside the written line, wrapped in the n element.
    std::string written;  // how the value appears in the line
};

TEST(XmlRoundTrip, TextsComeBackUnchanged)
{
    // &, < and > are escaped. Text that looks like a character reference is stored literally with
    // its & escaped, so it reads back as typed. A long text is not cut, and non-ASCII bytes pass
    // through unescaped.
    const RoundTrip cases[] = {
        {"A&B <C>", "<n>A&amp;B &lt;C&gt;</n>"},
        {"R&#49;", "<n>R&amp;#49;</n>"},
        {std::string(1000, 'z'), "<n>" + std::string(1000, 'z') + "</n>"},
        {"\xC3\xA9t\xC3\xA9", "<n>\xC3\xA9t\xC3\xA9</n>"},
    };
    for (const auto& c : cases) {
        XmlElement e;
        // Each case starts from a fresh tree holding an empty n, because SetText only changes an
        // element that already exists.
        ASSERT_EQ(e.Parse("<r><n/></r>"), 0);
        ASSERT_EQ(e.SetText("n", c.value), 0);
        const std::string line = e.ToString();
        EXPECT_EQ(line, "<r>" + c.written + "</r>");
        XmlElement back;
        ASSERT_EQ(back.Parse(line), 0);
        std::string text;
        EXPECT_EQ(back.GetText("n", text), 0);
        // Reading the re-parsed line must undo the escaping exactly.
        EXPECT_EQ(text, c.value);
    }
}

TEST(XmlRoundTrip, AttributeValueWithBothQuoteKinds)
{
    XmlElement e;
    ASSERT_EQ(e.Parse("<r v=\"\"/>"), 0);
    const std::string value = "say \"hi\" & 'bye' <now>";
    ASSERT_EQ(e.SetAttribute("r", "v", value), 0);
    const std::string line = e.ToString();
    // Both quote kinds are escaped, so the value fits between double quotes whatever it holds. &,
    // < and > are escaped here too.
    EXPECT_EQ(line, "<r v=\"say &quot;hi&quot; &amp; &apos;bye&apos; &lt;now&gt;\"/>");
    XmlElement back;
    ASSERT_EQ(back.Parse(line), 0);
    std::string out;
    EXPECT_EQ(back.GetAttribute("r", "v", out), 0);
    EXPECT_EQ(out, value);
}

TEST(XmlRoundTrip, DecodedLineForTextsReadBackByTheLibrary)
{
    XmlElement e;
    ASSERT_EQ(e.Parse("<r a=\"1&amp;2\">A&amp;B<x>\t&lt;y</x></r>"), 0);
    // Entity references are written decoded in both attributes and texts, so the result need not
    // parse as XML. The tab before "&lt;y" is dropped as leading whitespace.
    EXPECT_EQ(e.ToDecodedString(), "<r a=\"1&2\">A&B<x><y</x></r>");
}

// Texts keep their places between the children; texts that only a comment,
// CDATA section or processing instruction kept apart are one text. What the
// line reads as is what the first parse read (and what a copy holds).
TEST(XmlRoundTrip, TextsBesideChildrenReadBackAsParsed)
{
    struct Case {
        // Input to Parse.
        const char* text;
        // Only the first text counts. When nothing comes before the first child, as in the second
        // case, the text after it counts instead.
        const char* first;  // GetText of "n"
        // The written line. Blanks around texts are trimmed, and the content of CDATA sections is
        // dropped along with comments and processing instructions. In the fourth case the space
        // and tab given as character references vanish too, leaving "ab".
        const char* line;
    };
    const Case cases[] = {
        {"<r><n>true<br/>yes</n></r>", "true", "<r><n>true<br/>yes</n></r>"},
        {"<r><n><br/> yes </n></r>", "yes", "<r><n><br/>yes</n></r>"},
        {"<r><n>a<!--c-->b<x/>c<![CDATA[d]]>e<?p?>f</n></r>", "ab", "<r><n>ab<x/>cef</n></r>"},
        {"<r><n>a&#32;<!--c-->&#9;b<x>1<y/>2</x>3</n></r>", "ab", "<r><n>ab<x>1<y/>2</x>3</n></r>"},
        {"<r><n>&lt;<x/>&amp;</n></r>", "<", "<r><n>&lt;<x/>&amp;</n></r>"},
    };
    // Each case is checked three times: as first parsed, after a write and re-parse, and in a
    // CopyFrom copy.
    for (const Case& c : cases) {
        XmlElement e;
        ASSERT_EQ(e.Parse(c.text), 0) << c.text;
        std::string text;
        EXPECT_EQ(e.GetText("n", text), 0);
        EXPECT_EQ(text, c.first) << c.text;
        const std::string line = e.ToString();
        EXPECT_EQ(line, c.line);

        XmlElement back;
        ASSERT_EQ(back.Parse(line), 0) << line;
        EXPECT_EQ(back.GetText("n", text), 0);
        EXPECT_EQ(text, c.first) << line;
        EXPECT_EQ(back.ToString(), line);

        XmlElement copy;
        copy.CopyFrom(&e);
        EXPECT_EQ(copy.ToString(), line);
    }
}

TEST(XmlCopy, CopyFromTakesNamesAttributesChildrenAndTexts)
{
    // An element built from a start tag alone. The attribute value keeps its escaped form.
    XmlElement source(nullptr, "<s k=\"v&amp;w\">");
    source.AddContent("b", 1);
    source.AddComment("dropped", 0);
    source.AddCData("dropped", 0);
    source.AddChild(std::make_unique<XmlElement>(nullptr, "<c/>"));
    source.AddContent("a", 0);

    // "b" stands after the child, and "a", added after it, is written with it.
    XmlElement target;
    // A null source copies nothing and returns 0, while a real source returns 1.
    EXPECT_EQ(target.CopyFrom(nullptr), 0);
    EXPECT_EQ(target.CopyFrom(&source), 1);
    // The attribute is copied still escaped. The two texts that follow the same child come out
    // joined as "ba".
    EXPECT_EQ(target.ToString(), "<s k=\"v&amp;w\"><c/>ba</s>");
    // The texts after the child become one content entry in the copy.
    ASSERT_EQ(target.ContentCount(), 1u);
    // Comments and CDATA sections are not copied.
    EXPECT_EQ(target.CommentCount() + target.CDataCount(), 0u);

    // Copying a child into its own ancestor.
    ASSERT_EQ(target.CopyFrom(target.Child(0)), 1);
    EXPECT_EQ(target.ToString(), "<c/>");
}

}  // namespace
