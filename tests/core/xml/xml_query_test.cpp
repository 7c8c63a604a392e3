// Key paths, full names, the wildcard match and queries over descendants.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/xml/XmlDocument.h"
#include "core/xml/XmlElement.h"

using nk::kXmlKindMemory;

namespace {

// Collects names in result order so that whole result lists compare in one check.
std::vector<std::string> Names(const std::vector<XmlElement*>& elements)
{
    std::vector<std::string> names;
    for (const XmlElement* e : elements)
        names.push_back(e->GetName());
    return names;
}

std::unique_ptr<XmlElement> Parsed(const char* text)
{
    auto e = std::make_unique<XmlElement>();
    // EXPECT rather than ASSERT, because a function with a return value cannot use ASSERT. A
    // failed parse is reported, but the element is still returned.
    EXPECT_EQ(e->Parse(text), 0);
    return e;
}

// Names are given through SetName: stored encoded, compared decoded.
std::unique_ptr<XmlElement> Named(const char* name)
{
    auto e = std::make_unique<XmlElement>();
    e->SetName(name);
    return e;
}

TEST(XmlKeyPath, SegmentsSelectDirectChildrenByDecodedName)
{
    XmlElement root;
    XmlElement* deep = root.AddChild(Named("deep"));
    deep->AddChild(Named("a&b"))->AddChild(Named("c"));
    XmlElement* ab = root.AddChild(Named("a&b"));
    ab->AddChild(Named("x"));
    const XmlElement* c = ab->AddChild(Named("c"));
    // An empty key path selects the element it is called on.
    EXPECT_EQ(root.FindByKeyPath(""), &root);
    // Only direct children count: the deeper "a&b" comes first in document
    // order but is not selected; the first child of the name is.
    EXPECT_EQ(root.FindByKeyPath("a&b\\c"), c);
    // Names are compared decoded, so the escaped spelling of the name matches nothing.
    EXPECT_EQ(root.FindByKeyPath("a&amp;b\\c"), nullptr);
    // The c under deep has no x child, so this deeper path fails.
    EXPECT_EQ(root.FindByKeyPath("deep\\a&b\\c\\x"), nullptr);
    // c is no direct child of the root.
    EXPECT_EQ(root.FindByKeyPath("c"), nullptr);
    // A slash is no separator in key paths.
    EXPECT_EQ(root.FindByKeyPath("a&b/c"), nullptr);
}

TEST(XmlKeyPath, FullNameLeavesTheRootOut)
{
    XmlElement root;
    const XmlElement* leaf = root.AddChild(Named("net"))->AddChild(Named("x&y"));
    // The root adds no segment. A leaf's name is joined below the root by backslashes, and passing
    // true gives the names still escaped.
    EXPECT_EQ(root.GetFullName(), "");
    EXPECT_EQ(leaf->GetFullName(), "net\\x&y");
    EXPECT_EQ(leaf->GetFullName(true), "net\\x&amp;y");
    // The decoded full name leads FindByKeyPath back to the same element.
    EXPECT_EQ(root.FindByKeyPath(leaf->GetFullName()), leaf);
}

TEST(XmlWildcard, Cases)
{
    struct Case {
        const char* text;
        const char* pattern;
        bool matchCase;
        bool expected;
    };
    // "*" matches any run of characters, even an empty one, and "?" matches exactly one. The whole
    // text must match, so "abc" fails "ab". With matchCase false, letter case is ignored.
    const Case cases[] = {
        {"Camera1", "cam*", false, true},
        {"Camera1", "cam*", true, false},
        {"nvr", "cam*", false, false},
        {"", "*", true, true},
        {"anything at all", "*", true, true},
        {"", "", true, true},
        {"a", "", true, false},
        {"", "?", true, false},
        {"abc", "a?c", true, true},
        {"ac", "a?c", true, false},
        {"abc", "a*b*c", true, true},
        {"abcbc", "*bc", true, true},
        {"abcbd", "*bc", true, false},
        {"ab", "a**b", true, true},
        {"mississippi", "m*iss*ppi", true, true},
        {"ABC", "a?c", false, true},
        {"ABC", "abc", true, false},
        {"abc", "ab", true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(XmlWildcardMatch(c.text, c.pattern, c.matchCase), c.expected) << c.text << " ~ " << c.pattern;
}

TEST(XmlWildcard, ManyStarsAgainstALongMissStayLinear)
{
    // Thirty "*a" then "b" against ten thousand "a": a matcher that tries
    // every split of the text between the stars never finishes.
    std::string pattern;
    for (int i = 0; i < 30; ++i)
        pattern += "*a";
    pattern += 'b';
    EXPECT_FALSE(XmlWildcardMatch(std::string(10000, 'a'), pattern, true));
    // The same pattern has to succeed once the text ends in the b.
    EXPECT_TRUE(XmlWildcardMatch(std::string(10000, 'a') + "b", pattern, true));
}

TEST(XmlQuery, QuotedPatternComparesTheName)
{
    const auto root = Parsed("<r><Camera1/><nvr/></r>");
    std::vector<XmlElement*> found;
    // "?" is the element's own name. A quoted right side is a wildcard pattern, compared here
    // without regard to case, so "cam*" matches Camera1.
    EXPECT_EQ(root->Query("? == \"cam*\"", &found), 1);
    EXPECT_EQ(Names(found), std::vector<std::string>{"Camera1"});
    found.clear();
    // "!=" inverts the pattern match.
    EXPECT_EQ(root->Query("? != \"cam*\"", &found), 1);
    EXPECT_EQ(Names(found), std::vector<std::string>{"nvr"});
    // Any other operator holds for a quoted right side.
    EXPECT_EQ(root->Query("? >= \"zzz\""), 2);
}

TEST(XmlQuery, UnquotedRightSideComparesNumbers)
{
    // c holds a non-number and e has no port attribute. Neither matches any numeric condition, not
    // even "!=".
    const auto root = Parsed("<r><a port=\"8080\"/><b port=\"21\"/><c port=\"abc\"/><d port=\"0\"/><e/></r>");
    struct Case {
        const char* expression;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"port >= 80", {"a"}},
        {"port < 80", {"b", "d"}},
        {"port == 0", {"d"}},
        {"port != 21", {"a", "d"}},
        {"port <= 21", {"b", "d"}},
        {"port > 21", {"a"}},
        // An unknown operator holds when both sides are numbers.
        {"port =~ 1", {"a", "b", "d"}},
        // A right side that is not a number fails every candidate.
        {"port >= x", {}},
    };
    for (const Case& c : cases) {
        std::vector<XmlElement*> found;
        // Query returns how many elements matched and fills found in document order.
        EXPECT_EQ(root->Query(c.expression, &found), static_cast<int>(c.expected.size())) << c.expression;
        EXPECT_EQ(Names(found), c.expected) << c.expression;
    }
}

TEST(XmlQuery, ContentAndFullNameLeftSidesAndSeveralConditions)
{
    const auto root = Parsed(
        "<r><cam id=\"1\">front door<lens/>second</cam><cam id=\"2\">back</cam>"
        "<grp><cam id=\"3\"/></grp></r>");
    std::vector<XmlElement*> found;
    // A quoted text may hold blanks; "~0" is the first content.
    EXPECT_EQ(root->Query("~0 == \"front door\"", &found), 1);
    EXPECT_EQ(found.at(0)->FindAttribute("id")->GetValue(), "1");
    EXPECT_EQ(root->Query("~1 == \"sec*\""), 1);
    // Every condition must hold.
    EXPECT_EQ(root->Query("? == \"cam\" id >= 2"), 2);
    // "!" is the full name below the query's root, so "grp\\cam" and "cam\\lens" each match one
    // element.
    EXPECT_EQ(root->Query("! == \"grp\\cam\""), 1);
    EXPECT_EQ(root->Query("! == \"cam\\lens\""), 1);
    // A missing item ends the expression: the dangling "id" is no condition.
    EXPECT_EQ(root->Query("? == \"cam\" id"), 3);
    // An empty expression matches every descendant: two cams, lens, grp and the cam inside it make
    // 5. The root itself is not counted.
    EXPECT_EQ(root->Query(""), 5);
}

TEST(XmlQuery, DepthLimitsTheCandidatesAndKeepsDocumentOrder)
{
    const auto root = Parsed("<r><a><b><c/></b></a><d/></r>");
    std::vector<XmlElement*> found;
    // A depth of -1 means no limit, and results come in document order, parents before children.
    // Depth 1 takes only the children, and depth 2 adds the grandchildren. found may be null to
    // only count.
    EXPECT_EQ(root->Query("", &found, -1), 4);
    EXPECT_EQ(Names(found), (std::vector<std::string>{"a", "b", "c", "d"}));
    found.clear();
    EXPECT_EQ(root->Query("", &found, 1), 2);
    EXPECT_EQ(Names(found), (std::vector<std::string>{"a", "d"}));
    EXPECT_EQ(root->Query("", nullptr, 2), 3);
}

TEST(XmlQuery, UnloadedChildIsNoCandidateAndNoPathStep)
{
    const auto root = Parsed("<r><cam n=\"1\"><lens/></cam><cam n=\"2\"/></r>");
    // Unloading leaves an empty slot at index 0.
    ASSERT_EQ(root->UnloadChild(0), 1);
    ASSERT_EQ(root->Child(0), nullptr);
    std::vector<XmlElement*> found;
    EXPECT_EQ(root->Query("? == \"*\"", &found), 1);
    EXPECT_EQ(found.at(0)->FindAttribute("n")->GetValue(), "2");
    // Path lookup passes over the empty slot and reaches the second cam.
    EXPECT_EQ(root->FindByKeyPath("cam"), found.at(0));
    EXPECT_EQ(root->FindByKeyPath("cam\\lens"), nullptr);
    ASSERT_EQ(root->ReloadAll(), 1);
    // Reloading restores both cams and the lens, 3 in all.
    EXPECT_EQ(root->Query("? == \"*\""), 3);
    EXPECT_NE(root->FindByKeyPath("cam\\lens"), nullptr);
}

TEST(XmlQuery, DocumentQueryStartsAtTheKeyPath)
{
    XmlDocument doc("<?xml version=\"1.0\"?><r><lan><cam n=\"x\"/></lan><cam n=\"y\"/></r>", kXmlKindMemory);
    std::vector<XmlElement*> found;
    // The search starts at the element that the key path names. A missing section matches nothing.
    EXPECT_EQ(doc.Query("lan", "? == \"cam\"", &found), 1);
    EXPECT_EQ(found.at(0)->FindAttribute("n")->GetValue(), "x");
    EXPECT_EQ(doc.Query("", "? == \"cam\""), 2);
    EXPECT_EQ(doc.Query("wan", "? == \"cam\""), 0);
}

}  // namespace
