#include <gtest/gtest.h>

#include <string>

#include "core/xml/XmlDocument.h"
#include "core/xml/XmlElement.h"

using nk::kXmlDefaultDeclaration;
using nk::kXmlKindMemory;
using nk::kXmlMaxDepth;

namespace {

struct ParseCase {
    std::string in;
    int result;
    std::string out;  // ToString after the parse (the unchanged element on -1)
};

TEST(XmlParse, ParseAndWriteBack)
{
    const ParseCase cases[] = {
        {"", 0, "<root/>"},
        {"abc", 0, "<root/>"},
        {"<a/>", 0, "<a/>"},
        {"<a>", -1, "<root/>"},
        {"<a><b></a>", -1, "<root/>"},
        {"</a>", -1, "<root/>"},
        {"<!--c-->", -1, "<root/>"},
        {"<a><b></c></d>", 0, "<a><b/></a>"},
        {"<a>x<b/>y</a>", 0, "<a>x<b/>y</a>"},
        {"<a> x  y </a>", 0, "<a>x  y</a>"},
        {"<?xml version=\"1.0\"?>", 0, "<root/>"},
        {"<a x=\"1\" y=\"2\"/>", 0, "<a x=\"1\" y=\"2\"/>"},
        {"<opt00>All</listitem>", 0, "<opt00>All</opt00>"},
        {"<a>\r\n\t<b>1</b>\r\n</a>", 0, "<a><b>1</b></a>"},
        // Values in apostrophes; a double quote inside one is kept encoded.
        {"<a x='1'/>", 0, "<a x=\"1\"/>"},
        {"<a x='say \"hi\"'/>", 0, "<a x=\"say &quot;hi&quot;\"/>"},
        {"<a x='\"\"' y='\"a\"\"b\"'/>", 0, "<a x=\"&quot;&quot;\" y=\"&quot;a&quot;&quot;b&quot;\"/>"},
        // A ">" inside a quoted value does not end the start tag.
        {"<a x=\"1>2\">t</a>", 0, "<a x=\"1>2\">t</a>"},
        {"<a x='1>2'>t</a>", 0, "<a x=\"1>2\">t</a>"},
        // Element names end at any white space.
        {"<Envelope\r\n xmlns:a=\"u\"><b/></Envelope>", 0, "<Envelope xmlns:a=\"u\"><b/></Envelope>"},
        {"<a\tx=\"1\"/>", 0, "<a x=\"1\"/>"},
        // White space around an attribute name and its "=".
        {"<a x \t= \"1\"\r\n y\n=\n'2'/>", 0, "<a x=\"1\" y=\"2\"/>"},
        // Processing instructions, comments and CDATA inside elements.
        {"<a><?pi x?><b/></a>", 0, "<a><b/></a>"},
        {"<?xml version=\"1.0\"?><a><?pi x?><b/></a>", 0, "<a><b/></a>"},
        {"<a><!-- \" --><b/></a>", 0, "<a><b/></a>"},
        {"<a><![CDATA[\"]]><b/></a>", 0, "<a><b/></a>"},
        {"<a><!-->x--><b/></a>", 0, "<a><b/></a>"},
        {"<a><!-- <b> --></a>", 0, "<a/>"},
        // Prolog items before the root wherever they stand.
        {"<!--c--><!DOCTYPE a><a/>", 0, "<a/>"},
        {"<?xml version=\"1.0\"?>\n<!DOCTYPE a>\n<!--c-->\n<a>t</a>", 0, "<a>t</a>"},
        // The root is the last top-level element closed by an end tag.
        {"<a></a><b></b>", 0, "<b/>"},
        {"<a/><b/>", 0, "<a/>"},
        {"<a/><b></b>", 0, "<b/>"},
        {"<a></a><!x></!x>", 0, "<a/>"},
        // Texts are kept as they stand and written encoded.
        {"<a>A&B &lt;</a>", 0, "<a>A&amp;B &lt;</a>"},
        {"<a>&#65;&#x42;</a>", 0, "<a>AB</a>"},
        {"<a>&#32;x&#9;</a>", 0, "<a>x</a>"},
        {"<a>&#32;</a>", 0, "<a/>"},
        // Stray markup characters: only the last "<" of a run opens markup,
        // "<!" items inside elements are dropped, an attribute name holding a
        // quote ends the attributes, an element without a name stays one.
        {"<a><<b/></a>", 0, "<a>&lt;<b/></a>"},
        {"<<?x?><a/>", 0, "<a/>"},
        {"<r><!x/><b/></r>", 0, "<r><b/></r>"},
        {"<r><!-<-x></r>", 0, "<r/>"},
        {"<a x=\"1\" y\"z\"=\"2\"/>", 0, "<a x=\"1\"/>"},
        {"<r><></></r>", 0, "<r><></></r>"},
        // Broken markup ends the parse quietly.
        {"<a x=\"1>t</a>", -1, "<root/>"},
        {"<a><!-- open</a>", -1, "<root/>"},
        {"<a><![CDATA[ open</a>", -1, "<root/>"},
        {"<a></a", -1, "<root/>"},
    };
    for (const auto& c : cases) {
        XmlElement e;
        EXPECT_EQ(e.Parse(c.in), c.result) << c.in;
        EXPECT_EQ(e.ToString(), c.out) << c.in;
    }
}

// A processing instruction ends at "?>"; any other "<!" item that is not a
// comment or CDATA section ends at the first ">" outside quotes and outside
// brackets. Nothing inside an item becomes an element or a text, and an item
// that is not closed ends the parse.
TEST(XmlParse, MarkupItemsHideWhatTheyHold)
{
    const ParseCase cases[] = {
        {"<a><?pi x>y?></a>", 0, "<a/>"},
        {"<a><?pi x> <b>t</b> ?></a>", 0, "<a/>"},
        {"<?pi x><evil/>?><r/>", 0, "<r/>"},
        {"<!DOCTYPE r [<!ENTITY e \"a>b<x/>\">]><r/>", 0, "<r/>"},
        {"<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e 'a>b<x/>'>]><r/>", 0, "<r/>"},
        // Quotes protect nothing in an instruction; the "?" of "<?" closes nothing.
        {"<r><?pi a=\"?>\"<b/></r>", 0, "<r>&quot;<b/></r>"},
        {"<r><?><b/>?></r>", 0, "<r/>"},
        {"<r><?"
         "?><b/></r>",
         0, "<r><b/></r>"},
        // ">" in quotes of a declaration.
        {"<!DOCTYPE r SYSTEM \"a>b<x/>\"><r/>", 0, "<r/>"},
        {"<!DOCTYPE r SYSTEM 'a>\"<x/>'><r/>", 0, "<r/>"},
        {"<r><!x \"a>b\" 'c>d'><b/></r>", 0, "<r><b/></r>"},
        // ">" in an internal subset, also inside its literals, comments,
        // instructions and nested brackets.
        {"<!DOCTYPE r [<!ELEMENT x ANY><x/>]><r/>", 0, "<r/>"},
        {"<!DOCTYPE r [<!ENTITY e \"]><x/>\">]><r/>", 0, "<r/>"},
        {"<!DOCTYPE r [<!-- don't ]><x/> --><?pi ']><x/> ?>]><r/>", 0, "<r/>"},
        {"<!DOCTYPE r [<![INCLUDE[<!ELEMENT x ANY>]]><x/>]><r/>", 0, "<r/>"},
        // Items across a nesting.
        {"<a><b><?pi <c></c> ?></b><d/></a>", 0, "<a><b/><d/></a>"},
        {"<a><b><!x \"</b>\" [</a>]></b></a>", 0, "<a><b/></a>"},
        // Items that are not closed.
        {"<r><?pi x></r>", -1, "<root/>"},
        {"<r><!x 'a></r>", -1, "<root/>"},
        {"<!DOCTYPE r \"a><r/>", -1, "<root/>"},
        {"<!DOCTYPE r [<!ELEMENT r ANY>><r/>", -1, "<root/>"},
        {"<!DOCTYPE r [<!-- ]><r/>", -1, "<root/>"},
        {"<r/><?pi x>", 0, "<r/>"},
    };
    for (const auto& c : cases) {
        XmlElement e;
        EXPECT_EQ(e.Parse(c.in), c.result) << c.in;
        EXPECT_EQ(e.ToString(), c.out) << c.in;
    }
}

TEST(XmlParse, PrologItemKeepsItsInternalSubsetWhole)
{
    const std::string subset = "DOCTYPE r [<!ENTITY e \"a>b<x/>\"><!-- ]> -->]";
    XmlDocument doc("<?xml version=\"1.0\"?><!" + subset + "><r/>", kXmlKindMemory);
    EXPECT_EQ(doc.Status(), 0);
    EXPECT_EQ(doc.Header()->PrologItem(), subset);

    // The document writes it back as it was and reads the same again.
    std::string saved;
    doc.SaveToMemory(saved);
    XmlDocument again(saved, kXmlKindMemory);
    EXPECT_EQ(again.Header()->PrologItem(), subset);
    ASSERT_NE(again.Root(), nullptr);
    EXPECT_EQ(again.Root()->ToString(), "<r/>");
}

TEST(XmlParse, FailedParseLeavesTheElementUnchanged)
{
    XmlElement e;
    ASSERT_EQ(e.Parse("<r a=\"1\"><x>t</x></r>"), 0);
    const std::string before = e.ToString();
    for (const char* bad : {"<a>", "</a>", "<!--c-->", "<a><b></a>"})
        EXPECT_EQ(e.Parse(bad), -1) << bad;
    EXPECT_EQ(e.ToString(), before);
    EXPECT_EQ(e.Parse("<n/>"), 0);
    EXPECT_EQ(e.ToString(), "<n/>");
}

TEST(XmlParse, TextEndsAtFirstNulInEveryOverload)
{
    XmlElement e;
    EXPECT_EQ(e.Parse(std::string_view("<a/>\0<b></b>", 12)), 0);
    EXPECT_EQ(e.ToString(), "<a/>");
    EXPECT_EQ(e.Parse(std::u16string_view(u"<w>x\0</w>", 9)), -1);
    EXPECT_EQ(e.Parse(static_cast<const char*>(nullptr)), 0);
    EXPECT_EQ(e.ToString(), "<root/>");
}

TEST(XmlParse, WideTextIsConvertedToUtf8)
{
    XmlElement e;
    ASSERT_EQ(e.Parse(u"<a n=\"\u00E9\">\U0001F600</a>"), 0);
    std::string text;
    std::string value;
    EXPECT_EQ(e.GetText("a", text), 0);
    EXPECT_EQ(text, "\xF0\x9F\x98\x80");
    EXPECT_EQ(e.GetAttribute("a", "n", value), 0);
    EXPECT_EQ(value, "\xC3\xA9");
}

TEST(XmlParse, DocumentStatus)
{
    const struct {
        const char* in;
        int status;
        const char* root;  // null: no root
    } cases[] = {
        {"", 0, "root"},
        {"abc", 1, "root"},
        {"<a>", 2, nullptr},
        {"<a/>", 1, "a"},
        {"<?xml version=\"1.0\"?>", 1, "root"},
        {"<?xml version=\"1.0\"?><a></a>", 0, "a"},
        {"\xEF\xBB\xBF <?xml version=\"1.0\"?><a/>", 0, "a"},
        {"<a><?pi x?><b/></a>", 1, "a"},
        {"<?xml version=\"1.0\"?><a><b></a>", 2, nullptr},
        {"<?xml version=\"1.0\"?><a></a><b>", 2, "a"},
    };
    for (const auto& c : cases) {
        XmlDocument doc(c.in, kXmlKindMemory);
        EXPECT_EQ(doc.Status(), c.status) << c.in;
        if (c.root) {
            ASSERT_NE(doc.Root(), nullptr) << c.in;
            EXPECT_EQ(doc.Root()->GetName(), c.root) << c.in;
        } else {
            EXPECT_EQ(doc.Root(), nullptr) << c.in;
        }
    }
}

TEST(XmlParse, HeaderKeepsDeclarationPrologAndOutsideComments)
{
    XmlDocument withDecl("\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!--a--><!DOCTYPE r><r/><!--b-->", kXmlKindMemory);
    const XmlHeader* h = withDecl.Header();
    EXPECT_EQ(h->Declaration(), "\xEF\xBB\xBF<?xml version=\"1.0\"?>");
    EXPECT_EQ(h->PrologItem(), "DOCTYPE r");
    ASSERT_EQ(h->CommentCount(), 2u);
    EXPECT_EQ(h->Comment(0)->Text(), "a");
    EXPECT_EQ(h->Comment(0)->Position(), 0);
    EXPECT_EQ(h->Comment(1)->Text(), "b");
    EXPECT_EQ(h->Comment(1)->Position(), 1);

    // Without a declaration: the default one with a byte-order mark.
    XmlDocument noDecl("<r/>", kXmlKindMemory);
    EXPECT_EQ(noDecl.Header()->Declaration(), std::string("\xEF\xBB\xBF") + kXmlDefaultDeclaration);
}

TEST(XmlParse, ItemsInsideAnElementKeepTheirPositions)
{
    XmlDocument doc("<?xml version=\"1.0\"?><a>t<!--k--><b/>u<![CDATA[<d>]]><c/></a>", kXmlKindMemory);
    const XmlElement* a = doc.Root();
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->ChildCount(), 2u);
    ASSERT_EQ(a->ContentCount(), 2u);
    EXPECT_EQ(a->Content(0)->RawValue(), "t");
    EXPECT_EQ(a->Content(0)->Position(), 0);
    EXPECT_EQ(a->Content(1)->RawValue(), "u");
    EXPECT_EQ(a->Content(1)->Position(), 1);
    ASSERT_EQ(a->CommentCount(), 1u);
    EXPECT_EQ(a->Comment(0)->Text(), "k");
    EXPECT_EQ(a->Comment(0)->Position(), 0);
    ASSERT_EQ(a->CDataCount(), 1u);
    EXPECT_EQ(a->CData(0)->Text(), "<d>");
    EXPECT_EQ(a->CData(0)->Position(), 1);
}

TEST(XmlParse, TagTextGivesNameAndAttributes)
{
    XmlElement plain;
    EXPECT_EQ(plain.GetName(), "root");
    EXPECT_EQ(plain.AttributeCount(), 0u);

    XmlElement tagged(nullptr, "<a x=\"1\" y=\"2\"/>");
    EXPECT_EQ(tagged.GetName(), "a");
    ASSERT_EQ(tagged.AttributeCount(), 2u);
    EXPECT_EQ(tagged.Attribute(1)->GetName(), "y");
    EXPECT_EQ(tagged.Attribute(1)->GetValue(), "2");

    // Without "=" or a closing quote, reading stops and earlier attributes stay.
    XmlElement cut(nullptr, "<a x=\"1\" y=\"2/>");
    ASSERT_EQ(cut.AttributeCount(), 1u);

    XmlElement raw(nullptr, "a b<c", 1);
    EXPECT_EQ(raw.RawName(), "a b<c");

    XmlAttribute trailing("name  ", "v");
    EXPECT_EQ(trailing.GetName(), "name");
}

TEST(XmlParse, NestingDepthIsCapped)
{
    const auto nested = [](size_t depth) {
        std::string s;
        for (size_t i = 0; i < depth; ++i)
            s += "<e>";
        for (size_t i = 0; i < depth; ++i)
            s += "</e>";
        return s;
    };
    XmlElement e;
    EXPECT_EQ(e.Parse(nested(kXmlMaxDepth)), 0);
    size_t depth = 1;
    for (const XmlElement* c = e.Child(0); c; c = c->Child(0))
        ++depth;
    EXPECT_EQ(depth, kXmlMaxDepth);
    EXPECT_EQ(e.Parse(nested(kXmlMaxDepth + 1)), -1);
    EXPECT_EQ(e.Parse(nested(100000)), -1);

    std::string selfClosing = nested(kXmlMaxDepth);
    selfClosing.insert(kXmlMaxDepth * 3, "<f/>");
    XmlDocument doc(selfClosing, kXmlKindMemory);
    EXPECT_EQ(doc.Status(), 2);
}

TEST(XmlParse, LargeDocumentOfSiblings)
{
    std::string text = "<list>";
    const std::string item = "<item id=\"42\">some text of the item</item>";
    size_t count = 0;
    while (text.size() < 10 * 1024 * 1024) {
        text += item;
        ++count;
    }
    text += "</list>";
    XmlElement e;
    ASSERT_EQ(e.Parse(text), 0);
    EXPECT_EQ(e.ChildCount(), count);
}

}  // namespace
