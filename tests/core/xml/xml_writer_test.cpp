/*
 * Tests the writer's memory form, with CR LF line ends and one TAB of indent per level, and the
 * one-line form from ToString, which drops tabs and line ends. Contents, comments and CDATA
 * sections are placed among the child elements by their position index. SetFormat passes its
 * settings to the descendants. File captures the file form through the POSIX open_memstream.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/xml/XmlDocument.h"
#include "core/xml/XmlElement.h"
#include "core/xml/XmlText.h"
#include "tests/support/strict_xml.h"

using nk::kXmlKindFile;
using nk::kXmlKindMemory;
using nk::XmlTrimSpace;

namespace {

// Builds an element from its tag text with no parent.
std::unique_ptr<XmlElement> Make(const char* tag) { return std::make_unique<XmlElement>(nullptr, tag); }

// children false writes the element without its children, and raw false writes decoded texts.
std::string Memory(const XmlElement& e, bool children = true, bool raw = true)
{
    std::string out;
    e.Export(out, children, raw);
    return out;
}

// What the file form writes, captured through a memory stream.
std::string File(const XmlElement& e, int kind = kXmlKindFile)
{
    // open_memstream allocates the buffer itself; after fclose, data and size hold the whole
    // output, and the caller frees it.
    char* data = nullptr;
    size_t size = 0;
    std::FILE* f = open_memstream(&data, &size);
    e.Export(f, true, true, kind);
    std::fclose(f);
    std::string out(data, size);
    std::free(data);
    return out;
}

// 'a' with the content 't' at position 0, a child 'b' holding 'u', and the
// content 'v' at position 1.
std::unique_ptr<XmlElement> Example()
{
    auto a = Make("a");
    a->AddContent("t", 0);
    auto b = Make("b");
    b->AddContent("u", 0);
    a->AddChild(std::move(b));
    a->AddContent("v", 1);
    return a;
}

TEST(XmlWriter, WorkedExample)
{
    auto a = Example();
    // Each level adds one TAB, so u sits at two. Position 0 puts t before b, and position 1 puts v
    // after it.
    EXPECT_EQ(Memory(*a), "<a>\r\n\tt\r\n\t<b>\r\n\t\tu\r\n\t</b>\r\n\tv\r\n</a>\r\n");
    a->AddAttribute("x", "1");
    EXPECT_EQ(Memory(*a), "<a x=\"1\">\r\n\tt\r\n\t<b>\r\n\t\tu\r\n\t</b>\r\n\tv\r\n</a>\r\n");
}

TEST(XmlWriter, ElementsWithoutBody)
{
    EXPECT_EQ(Memory(*Make("a")), "<a/>\r\n");
    auto parent = Make("a");
    parent->AddChild(Make("b"));
    // With children left out, a element that has a child is written like one without a body.
    EXPECT_EQ(Memory(*parent, false), "<a/>\r\n");
    // An element without a name is never written as "</>", an end tag.
    EXPECT_EQ(Memory(*Make("<>")), "<></>\r\n");
    // With an attribute, the self-closing form no longer reads as an end tag, so it is used.
    EXPECT_EQ(Memory(*Make("< x=\"1\">")), "< x=\"1\"/>\r\n");
}

TEST(XmlWriter, ItemsArePlacedByPosition)
{
    auto contents = Make("a");
    contents->AddChild(Make("b"));
    contents->AddChild(Make("c"));
    contents->AddContent("1", 0);
    contents->AddContent("2", 0);
    contents->AddContent("3", 2);
    // The position counts the child elements before an item. Both contents at 0 go before b in the
    // order they were added, and the one at 2 goes after both children.
    EXPECT_EQ(Memory(*contents), "<a>\r\n\t1\r\n\t2\r\n\t<b/>\r\n\t<c/>\r\n\t3\r\n</a>\r\n");

    auto comment = Make("a");
    comment->AddChild(Make("b"));
    comment->AddComment("k", 1);
    EXPECT_EQ(Memory(*comment), "<a>\r\n\t<b/>\r\n\t<!--k-->\r\n</a>\r\n");

    auto cdata = Make("a");
    cdata->AddChild(Make("b"));
    cdata->AddCData("d", 0);
    EXPECT_EQ(Memory(*cdata), "<a>\r\n\t<![CDATA[d]]>\r\n\t<b/>\r\n</a>\r\n");
}

TEST(XmlWriter, InlineSingleContent)
{
    auto b = Make("b");
    b->AddContent("u", 0);
    XmlExportFormat format;
    // Inline single content shapes only the file form. The memory form still breaks the line after
    // the start tag, but writes no indent before u.
    format.inlineSingleContent = true;
    b->SetFormat(format);
    EXPECT_EQ(File(*b), "<b>u</b>\r\n");
    EXPECT_EQ(Memory(*b), "<b>\r\nu</b>\r\n");
}

TEST(XmlWriter, FormatReachesDescendantsAndCapsTheIndent)
{
    auto a = Example();
    XmlExportFormat format;
    format.useSpaces = true;
    format.indentCount = 80;
    a->SetFormat(format);
    // An indent of 80 is capped at 50, and the child reports the same, so the format reached it.
    EXPECT_EQ(a->Format().indentCount, 50);
    EXPECT_EQ(a->Child(0)->Format().indentCount, 50);
    const std::string one(50, ' ');
    // Exported alone, b indents u by one level of 50 blanks.
    EXPECT_EQ(Memory(*a->Child(0)), "<b>\r\n" + one + "u\r\n</b>\r\n");
}

TEST(XmlWriter, RawFlagSelectsEncodedOrDecodedTexts)
{
    auto a = Make("a");
    a->AddContent("x<y", 0);
    // raw true writes the stored encoded text and raw false the decoded one.
    EXPECT_EQ(Memory(*a, true, true), "<a>\r\n\tx&lt;y\r\n</a>\r\n");
    EXPECT_EQ(Memory(*a, true, false), "<a>\r\n\tx<y\r\n</a>\r\n");
}

TEST(XmlWriter, OneLineLeavesOutEveryTabAndLineEnd)
{
    auto a = Make("a");
    a->AddContent("x\ty", 0);
    a->AddComment("c\r\nd", 0);
    a->AddCData("e\nf", 0);
    auto b = Make("b");
    // Stored as raw text, so "&#9;" stays a reference in the raw one-line form. In the decoded
    // form it becomes a TAB, which is then dropped.
    b->AddContent(std::make_unique<XmlContent>(nullptr, 0, "1&#9;2", true));
    a->AddChild(std::move(b));
    // Every TAB, CR and LF inside the comment, content and CDATA is dropped together with the
    // indents and line ends.
    EXPECT_EQ(a->ToString(), "<a><!--cd-->xy<![CDATA[ef]]><b>1&#9;2</b></a>");
    EXPECT_EQ(a->ToDecodedString(), "<a><!--cd-->xy<![CDATA[ef]]><b>12</b></a>");

    // An indentation of blanks is no TAB and stays.
    XmlExportFormat spaces;
    spaces.useSpaces = true;
    a->SetFormat(spaces);
    // Blank indents stay: one blank per level here, so two stand before b's content.
    EXPECT_EQ(a->ToString(), "<a> <!--cd--> xy <![CDATA[ef]]> <b>  1&#9;2 </b></a>");
}

TEST(XmlWriter, ACDataSectionNeverEndsEarly)
{
    // Texts a parse never gives but an edit or a binary image can: a "]]>"
    // is split across two sections, also one that the one-line form closes
    // up by leaving out a line break. A strict reader joins them back.
    const struct {
        std::string text;
        std::string oneLine;  // what the one-line form carries
    } cases[] = {
        {"a]]>b", "a]]>b"}, {"]]>", "]]>"},
        {"]]]>", "]]]>"},   {"]]>]]>", "]]>]]>"},
        {"]]\n>", "]]>"},   {"x]\n]\t>y", "x]]>y"},
        {"]]", "]]"},       {"plain", "plain"},
        {"", ""},           {"<a>&amp;</a>", "<a>&amp;</a>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto a = Make("a");
        a->AddCData(c.text, 0);
        std::string read;
        const std::string memory = Memory(*a);
        // The strict reader joins the split sections back; the memory form adds indents and line
        // ends, hence the trim.
        ASSERT_TRUE(nktest::StrictElementText(memory, "a", &read)) << memory;
        EXPECT_EQ(XmlTrimSpace(read), c.text);
        const std::string line = a->ToString();
        ASSERT_TRUE(nktest::StrictElementText(line, "a", &read)) << line;
        // The one-line form drops the breaks, so "]]\n>" becomes "]]>", which must still be split.
        EXPECT_EQ(read, c.oneLine);
    }
    auto a = Make("a");
    a->AddCData("a]]>b", 0);
    // "a]]>b" is split after "]]": the first section closes and the second opens with ">b".
    EXPECT_EQ(a->ToString(), "<a><![CDATA[a]]]]><![CDATA[>b]]></a>");
}

TEST(XmlWriter, DocumentToMemoryWithHeader)
{
    XmlDocument doc("<?xml version=\"1.0\"?><!DOCTYPE r><!--before--><r>t</r><!--after-->", kXmlKindMemory);
    std::string out;
    // SaveToMemory returns 1 and writes the declaration, the doctype and the comments before and
    // after the root, each on its own line.
    EXPECT_EQ(doc.SaveToMemory(out), 1);
    EXPECT_EQ(out,
              "<?xml version=\"1.0\"?>\r\n<!DOCTYPE r>\r\n<!--before-->\r\n<r>\r\n\tt\r\n</r>\r\n<!--after-->\r\n");
}

}  // namespace
