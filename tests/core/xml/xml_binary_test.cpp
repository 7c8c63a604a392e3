/*
 * Tests the binary image of the XML tree, and also Compare and IntegrityTest. Each item is a
 * record of four little-endian 32-bit words followed by a payload. The words are 0, the item type,
 * 0 and the payload length. The types used here are 0 for a document, 1 for a header, 2 for an
 * element, 3 for an attribute, 4 for a comment, 5 for CDATA and 6 for a content. FromBinary
 * refuses a malformed record and leaves the target as it was. It drops a bad item inside an
 * element, skips items of other types, and caps nesting at kXmlMaxDepth.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "core/xml/XmlDocument.h"
#include "core/xml/XmlElement.h"

using nk::kXmlKindMemory;
using nk::kXmlMaxDepth;

namespace {

// Writes the word low byte first, so Word(1) is "\x01\0\0\0".
std::string Word(uint32_t w)
{
    std::string bytes(4, '\0');
    for (size_t i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((w >> (8 * i)) & 0xFF);
    return bytes;
}

std::string Record(uint32_t type, const std::string& payload)
{
    // The first and third words are always 0 and the fourth is the payload length, not counting
    // the 16-byte head.
    return Word(0) + Word(type) + Word(0) + Word(static_cast<uint32_t>(payload.size())) + payload;
}

// A text is its 32-bit length followed by its bytes, with no terminator.
std::string Text(const std::string& text) { return Word(static_cast<uint32_t>(text.size())) + text; }

std::string ElementRecord(const std::string& name, const std::string& items = {})
{
    // An element's payload is its name followed by the records of its items.
    return Record(2, Text(name) + items);
}

// A document with everything the image carries: attributes (one with an
// encoded character), text and binary contents, comments and CDATA sections
// before, between and after the children, nested children, and a header with
// declaration, prolog item and comments on both sides of the root.
std::unique_ptr<XmlDocument> Example()
{
    // Parsed from text; the header gets the declaration, the DOCTYPE prolog item and the comments
    // before and after the root.
    auto doc = std::make_unique<XmlDocument>(
        "<?xml version=\"1.0\"?>\r\n<!DOCTYPE cams>\r\n<!--before-->\r\n"
        "<cams site=\"a&amp;b\" n=\"2\"><!--first-->lead<cam ip=\"10.0.0.2\"><![CDATA[x<y]]>deep</cam>"
        "middle<!--second--><![CDATA[between]]><cam/>tail<![CDATA[end]]></cams>\r\n<!--after-->\r\n",
        kXmlKindMemory);
    XmlElement* root = doc->Root();
    // The new last content is made binary through SetBytes, at position 1, with bytes that include
    // NUL and 0xFF.
    root->AddContent("", 1);
    root->Content(root->ContentCount() - 1)->SetBytes(std::string("\x00\x01\xFF", 3));
    // Child(1) is the empty <cam/>; its new child carries the attribute k that the "deep child"
    // compare case changes.
    root->Child(1)->AddChild(std::make_unique<XmlElement>(nullptr, "<inner k=\"v\"/>"));
    return doc;
}

TEST(XmlBinary, RecordLayout)
{
    const XmlAttribute a("a", "1");
    EXPECT_EQ(a.ToBinary(), Record(3, Text("a") + Text("1")));

    XmlElement e(nullptr, "<e x=\"1\">");
    e.AddContent("t", 0);
    e.AddContent("", 0);
    e.Content(1)->SetBytes("\x07");
    e.AddComment("c", -1);
    e.AddCData("d", 2);
    e.AddChild(std::make_unique<XmlElement>(nullptr, "<k/>"));
    // Records follow a fixed order, whatever the order the items were added in: attributes,
    // children, contents, comments, then CDATA. A content holds its position, a binary flag and
    // its text or raw bytes. A position of -1 is written as the 32-bit word 0xFFFFFFFF.
    EXPECT_EQ(e.ToBinary(),
              ElementRecord("e", Record(3, Text("x") + Text("1")) + ElementRecord("k") +
                                     Record(6, Word(0) + Word(0) + Text("t")) +
                                     Record(6, Word(0) + Word(1) + Text("\x07")) +
                                     Record(4, Word(0xFFFFFFFF) + Text("c")) + Record(5, Word(2) + Text("d"))));

    // The prolog item follows the declaration with its own length.
    XmlHeader h("<?xml?>");
    h.SetPrologItem("DOCTYPE a");
    h.AddComment("z", 1);
    EXPECT_EQ(h.ToBinary(), Record(1, Text("<?xml?>") + Text("DOCTYPE a") + Record(4, Word(1) + Text("z"))));
}

TEST(XmlBinary, DocumentRoundTripsEqual)
{
    const auto doc = Example();
    // The example must parse with status 0, or the image would describe a partial tree.
    ASSERT_EQ(doc->Status(), 0);
    ASSERT_EQ(doc->Header()->PrologItem(), "DOCTYPE cams");
    const std::string image = doc->ToBinary();

    XmlDocument back;
    ASSERT_TRUE(back.FromBinary(image));
    EXPECT_EQ(back.Compare(doc.get()), 0);
    EXPECT_EQ(back.Header()->PrologItem(), "DOCTYPE cams");
    EXPECT_EQ(back.Header()->CommentCount(), 2u);
    EXPECT_TRUE(back.Root()->Content(back.Root()->ContentCount() - 1)->IsBinary());
    // Reading rebuilds parent pointers instead of storing them in the image.
    EXPECT_EQ(back.Root()->Child(1)->Parent(), back.Root());
    // Reading and writing again gives the same bytes, so the image is stable.
    EXPECT_EQ(back.ToBinary(), image);

    // The same tree is written the same way.
    std::string text;
    std::string again;
    doc->SaveToMemory(text);
    back.SaveToMemory(again);
    EXPECT_EQ(again, text);

    // An element alone, read into an element that had other items.
    XmlElement element(nullptr, "<old a=\"1\"><c/>x</old>");
    // The old attribute, child and content must all be gone, since Compare finds the result equal
    // to the root.
    ASSERT_TRUE(element.FromBinary(doc->Root()->ToBinary()));
    EXPECT_EQ(element.Compare(doc->Root()), 0);
    for (size_t i = 0; i < element.ChildCount(); ++i)
        EXPECT_EQ(element.Child(i)->Parent(), &element);
}

TEST(XmlBinary, SingleItemsRoundTrip)
{
    // The raw value keeps the entity text "a&amp;b" through the round trip, and the negative
    // position survives as a signed word.
    XmlContent content(nullptr, -3, "a&amp;b", true);
    XmlContent contentBack(nullptr, 0, "");
    ASSERT_TRUE(contentBack.FromBinary(content.ToBinary()));
    EXPECT_EQ(contentBack.Position(), -3);
    EXPECT_EQ(contentBack.RawValue(), "a&amp;b");

    XmlCData cdata(nullptr, 4, "<x>");
    XmlCData cdataBack(nullptr, 0, "");
    ASSERT_TRUE(cdataBack.FromBinary(cdata.ToBinary()));
    EXPECT_EQ(cdataBack.Position(), 4);
    EXPECT_EQ(cdataBack.Text(), "<x>");
    // A comment's record is not a CDATA section's.
    XmlComment comment(nullptr, 0, "c");
    // The CDATA record has type 5 while a comment expects 4; the refused read leaves the comment's
    // text as it was.
    EXPECT_FALSE(comment.FromBinary(cdata.ToBinary()));
    EXPECT_EQ(comment.Text(), "c");
}

// A malformed image is refused and the element keeps what it had.
TEST(XmlBinary, MalformedImagesAreRefused)
{
    // A valid element record for e with attribute a="1"; each variant below corrupts one thing.
    const std::string good = ElementRecord("e", Record(3, Text("a") + Text("1")));
    std::string wrongFirst = good;
    wrongFirst[0] = 1;
    std::string wrongThird = good;
    // Byte 8 is the low byte of the third word, which must be 0.
    wrongThird[8] = 1;
    std::string longer = good;
    // Byte 12 is the low byte of the length word, so the declared payload length no longer matches
    // the bytes present.
    longer[12] = static_cast<char>(longer[12] + 1);
    std::string shorter = good;
    shorter[12] = static_cast<char>(shorter[12] - 1);
    // A child whose length runs past its parent, also when its length plus
    // the head's 16 bytes would wrap around in 32 bits.
    const std::string childPast = ElementRecord("e", Word(0) + Word(3) + Word(0) + Word(100) + Text("a") + Text("1"));
    // 0xFFFFFFF0 plus the 16-byte head is exactly 2^32, which wraps to 0 in 32 bits and would seem
    // to fit if the sum were not checked for overflow.
    const std::string childWraps = ElementRecord("e", Word(0) + Word(2) + Word(0) + Word(0xFFFFFFF0) + Text("k"));
    // The name claims 5 bytes but only 2 follow.
    const std::string namePast = Record(2, Word(5) + "ab");

    const struct {
        const char* what;
        std::string image;
    } cases[] = {
        {"empty", ""},
        {"under 16 bytes", good.substr(0, 15)},
        {"first word", wrongFirst},
        {"third word", wrongThird},
        {"wrong type", Record(3, Text("a") + Text("1"))},
        {"payload length above size", longer},
        {"payload length below size", shorter},
        {"truncated", good.substr(0, good.size() - 1)},
        {"child past its parent", childPast},
        {"child length wraps", childWraps},
        {"name past the payload", namePast},
    };
    for (const auto& c : cases) {
        XmlElement e(nullptr, "<kept a=\"1\">");
        e.AddChild(std::make_unique<XmlElement>(nullptr, "<c/>"));
        // A copy taken before the read, to prove a failed read changed nothing.
        const std::unique_ptr<XmlElement> before = e.Duplicate();
        EXPECT_FALSE(e.FromBinary(c.image)) << c.what;
        EXPECT_EQ(e.Compare(before.get()), 0) << c.what;
    }

    XmlDocument doc("<?xml version=\"1.0\"?><r/>", kXmlKindMemory);
    const std::string header = doc.Header()->ToBinary();
    // A document record must hold exactly one header record followed by one element record. A
    // header alone, trailing bytes after the root, two elements, or record type 1 instead of 0 are
    // each refused, and the old root r stays.
    EXPECT_FALSE(doc.FromBinary(Record(0, header)));
    EXPECT_FALSE(doc.FromBinary(Record(0, header + good + Word(0))));
    EXPECT_FALSE(doc.FromBinary(Record(0, good + good)));
    EXPECT_FALSE(doc.FromBinary(Record(1, header + good)));
    EXPECT_EQ(doc.Root()->GetName(), "r");
    EXPECT_TRUE(doc.FromBinary(Record(0, header + good)));
    EXPECT_EQ(doc.Root()->GetName(), "e");
}

TEST(XmlBinary, MalformedItemsAreDroppedAndOthersSkipped)
{
    // Unlike a document, an element ignores the few bytes left after its last item, and it drops
    // or skips bad items without failing the whole read.
    const std::string image = ElementRecord(
        "e", Record(3, Text("a") + Text("1")) + Record(3, Word(9) + "a") +  // bad attribute: dropped
                 Record(6, Word(0) + Word(2) + Text("x")) +                 // bad binary flag: dropped
                 Record(9, "anything") + Record(1, Text("?")) +             // other types: skipped
                 Record(2, Word(1)) +                                       // bad child: dropped
                 ElementRecord("k") + Record(4, Word(0) + Text(std::string("c\0d", 3))) +
                 Word(7));  // trailing bytes: ignored
    XmlElement e;
    ASSERT_TRUE(e.FromBinary(image));
    EXPECT_EQ(e.GetName(), "e");
    EXPECT_EQ(e.AttributeCount(), 1u);
    // The one content had binary flag 2, so it was dropped and no content is left.
    EXPECT_EQ(e.ContentCount(), 0u);
    ASSERT_EQ(e.ChildCount(), 1u);
    EXPECT_EQ(e.Child(0)->GetName(), "k");
    ASSERT_EQ(e.CommentCount(), 1u);
    EXPECT_EQ(e.Comment(0)->Text(), "c");  // a text ends at its first NUL
}

TEST(XmlBinary, NestingIsCapped)
{
    // Builds the image from the innermost element outward, so levels counts every element
    // including the outermost.
    const auto nested = [](size_t levels) {
        std::string image = ElementRecord("e");
        for (size_t i = 1; i < levels; ++i)
            image = ElementRecord("e", image);
        return image;
    };
    XmlElement e;
    ASSERT_TRUE(e.FromBinary(nested(kXmlMaxDepth)));
    size_t depth = 1;
    for (const XmlElement* p = &e; p->ChildCount() > 0; p = p->Child(0))
        ++depth;
    EXPECT_EQ(depth, kXmlMaxDepth);
    // One level past the cap refuses the whole image; the check on e's child shows the earlier
    // tree was kept.
    EXPECT_FALSE(e.FromBinary(nested(kXmlMaxDepth + 1)));
    EXPECT_EQ(e.Child(0)->ChildCount(), 1u);

    // A tree built deeper than that is still written, compared and measured
    // without recursion; its image is refused.
    XmlElement deep(nullptr, "<d>");
    XmlElement* p = &deep;
    for (int i = 0; i < 100000; ++i)
        p = p->AddChild(std::make_unique<XmlElement>(nullptr, "<d>"));
    const std::string image = deep.ToBinary();
    // Each empty element d takes 16 head bytes, 4 for the name length and 1 for the name: 21
    // bytes, times 100001 elements.
    EXPECT_EQ(image.size(), 100001u * 21);
    EXPECT_FALSE(e.FromBinary(image));
    EXPECT_EQ(deep.Compare(&deep), 0);
    EXPECT_TRUE(deep.IntegrityTest());
    EXPECT_GT(deep.MemoryUsage(), 100001u * sizeof(XmlElement));
    // Compact has no expectation here; it only has to return on a tree this deep.
    deep.Compact();
}

TEST(XmlCompare, DifferencesAnywhereInTheTree)
{
    const auto doc = Example();
    const XmlElement& root = *doc->Root();
    const struct {
        const char* what;
        void (*change)(XmlElement&);
    } cases[] = {
        {"value longer", [](XmlElement& e) { e.FindAttribute("n")->SetValue("22"); }},
        {"value shorter", [](XmlElement& e) { e.FindAttribute("site")->SetValue("a&"); }},
        {"name longer", [](XmlElement& e) { e.Child(0)->SetName("cams"); }},
        {"attribute order",
         [](XmlElement& e) {
             e.RemoveAttribute(size_t{0});
             e.AddAttribute("site", "a&b");
         }},
        {"content position", [](XmlElement& e) { e.Content(0)->SetPosition(1); }},
        {"content text", [](XmlElement& e) { e.Content(0)->SetValue("lea"); }},
        {"binary bytes", [](XmlElement& e) { e.Content(e.ContentCount() - 1)->SetBytes(std::string(3, '\0')); }},
        {"binary becomes text", [](XmlElement& e) { e.Content(e.ContentCount() - 1)->SetValue("AAH/"); }},
        {"comment text", [](XmlElement& e) { e.Comment(0)->SetText("firs"); }},
        {"CDATA position", [](XmlElement& e) { e.CData(0)->SetPosition(2); }},
        {"CDATA removed", [](XmlElement& e) { e.RemoveCData(0); }},
        {"deep child", [](XmlElement& e) { e.Child(1)->Child(0)->FindAttribute("k")->SetValue("w"); }},
        {"child added", [](XmlElement& e) { e.Child(0)->AddChild(std::make_unique<XmlElement>()); }},
    };
    // Compare gives 0 for equal and 1 for different, in both directions. Each case changes one
    // thing in a fresh copy of the root.
    for (const auto& c : cases) {
        const std::unique_ptr<XmlElement> copy = root.Duplicate();
        ASSERT_EQ(copy->Compare(&root), 0) << c.what;
        c.change(*copy);
        EXPECT_EQ(copy->Compare(&root), 1) << c.what;
        EXPECT_EQ(root.Compare(copy.get()), 1) << c.what;
    }
    // Comparing with null counts as a difference.
    EXPECT_EQ(root.Compare(nullptr), 1);
}

TEST(XmlCompare, HeadersAndDocuments)
{
    XmlHeader a("<?xml?>");
    XmlHeader b("<?xml?>");
    a.SetPrologItem("DOCTYPE a");
    // Prolog items count only when both headers have one.
    EXPECT_EQ(a.Compare(&b), 0);
    b.SetPrologItem("DOCTYPE b");
    EXPECT_EQ(a.Compare(&b), 1);
    b.SetPrologItem("DOCTYPE a");
    b.AddComment("x", 1);
    // A comment on one side only is a difference.
    EXPECT_EQ(a.Compare(&b), 1);
    a.AddComment("x", 0);
    // Both now have comment "x", but at positions 0 and 1, so the position counts too.
    EXPECT_EQ(a.Compare(&b), 1);
    EXPECT_EQ(XmlHeader("<?xml?>").Compare(&a), 1);
    EXPECT_EQ(XmlHeader("<?xml ?>").Compare(nullptr), 1);

    const auto first = Example();
    const auto second = Example();
    EXPECT_EQ(first->Compare(second.get()), 0);
    second->Header()->SetDeclaration("<?xml version=\"1.1\"?>");
    EXPECT_EQ(first->Compare(second.get()), 1);
}

TEST(XmlInspect, IntegrityTest)
{
    const auto doc = Example();
    EXPECT_TRUE(doc->IntegrityTest());
    EXPECT_TRUE(doc->Root()->IntegrityTest());

    const struct {
        const char* what;
        void (*change)(XmlDocument&);
    } cases[] = {
        {"element name", [](XmlDocument& d) { d.Root()->Child(1)->SetName(""); }},
        {"attribute name", [](XmlDocument& d) { d.Root()->FindAttribute("n")->SetName(""); }},
        {"content text", [](XmlDocument& d) { d.Root()->Content(0)->SetValue(""); }},
        {"comment text", [](XmlDocument& d) { d.Root()->Comment(0)->SetText(""); }},
        {"header comment text", [](XmlDocument& d) { d.Header()->Comment(0)->SetText(""); }},
        {"declaration", [](XmlDocument& d) { d.Header()->SetDeclaration(""); }},
    };
    // Each case breaks one rule in a fresh example: an empty element or attribute name, an empty
    // text content or comment, or an empty declaration each fail the check.
    for (const auto& c : cases) {
        auto d = Example();
        c.change(*d);
        EXPECT_FALSE(d->IntegrityTest()) << c.what;
    }
    // An empty value and an empty binary content are values.
    auto d = Example();
    d->Root()->FindAttribute("n")->SetValue("");
    d->Root()->Content(0)->SetBytes("");
    EXPECT_TRUE(d->IntegrityTest());
}

}  // namespace
