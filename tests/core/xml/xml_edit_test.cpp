// Tree inspection and editing: depth, siblings, descendants, moving,
// replacing, sorting, merging, temporary and borrowed children.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/xml/XmlDocument.h"
#include "core/xml/XmlElement.h"
#include "core/xml/XmlSwap.h"

using nk::XmlSwapFolder;

namespace {

// The names of the children, "-" for an empty slot.
std::string Names(const std::vector<XmlElement*>& elements)
{
    std::string names;
    for (const XmlElement* e : elements)
        names += (names.empty() ? "" : ",") + (e ? e->GetName() : std::string("-"));
    return names;
}

// Walks the slots by index, so an empty slot shows as "-", as in "A,b,c,-" once an unloaded child
// can no longer be reloaded.
std::string ChildNames(const XmlElement& e)
{
    std::vector<XmlElement*> children;
    for (size_t i = 0; i < e.ChildCount(); ++i)
        children.push_back(e.Child(i));
    return Names(children);
}

// Parses into a heap element so a test can hold it by const pointer and still edit it; a failed
// parse is recorded as a test failure, but the element is still returned.
std::unique_ptr<XmlElement> Parsed(const char* text)
{
    auto e = std::make_unique<XmlElement>();
    EXPECT_EQ(e->Parse(text), 0);
    return e;
}

TEST(XmlEdit, DepthAndSiblings)
{
    XmlElement tree;
    ASSERT_EQ(tree.Parse("<r><a><a1><a2/></a1></a><b/><c/><d/></r>"), 0);
    // a2 sits three levels down yet is found from the root, so FindChild searches below the direct
    // children.
    const XmlElement* a2 = tree.FindChild("a2");
    EXPECT_EQ(tree.GetDepth(), 0);
    // Depth counts the steps up to the root: r is 0, a is 1, a1 is 2, a2 is 3.
    EXPECT_EQ(a2->GetDepth(), 3);
    XmlElement* b = tree.Child(1);
    EXPECT_EQ(b->NextSibling(), tree.Child(2));
    EXPECT_EQ(b->PreviousSibling(), tree.Child(0));
    EXPECT_EQ(tree.Child(3)->NextSibling(), nullptr);
    EXPECT_EQ(tree.Child(0)->PreviousSibling(), nullptr);
    // The root has no parent, so it has no siblings.
    EXPECT_EQ(tree.NextSibling(), nullptr);
    // Empty slots are passed over.
    ASSERT_EQ(tree.UnloadChild(2), 1);
    // Slot 2 stays in place but empty, so d is still Child(3), and the sibling links skip the
    // empty slot in both directions.
    EXPECT_EQ(b->NextSibling(), tree.Child(3));
    EXPECT_EQ(tree.Child(3)->PreviousSibling(), b);
}

TEST(XmlEdit, FindChildByAttributeComparesDecodedValuesOfDirectChildren)
{
    XmlElement tree;
    ASSERT_EQ(tree.Parse("<r><a id=\"1\"><deep id=\"2\"/></a><b id=\"x&amp;y\"/><c id=\"2\"/></r>"), 0);
    // The stored text x&amp;y decodes to x&y, and the decoded value is what matches; the encoded
    // form below finds nothing.
    EXPECT_EQ(tree.FindChildByAttribute("id", "x&y"), tree.Child(1));
    // deep also has id 2 but is a grandchild, so only c matches and the search stays on direct
    // children.
    EXPECT_EQ(tree.FindChildByAttribute("id", "2"), tree.Child(2));
    EXPECT_EQ(tree.FindChildByAttribute("id", "x&amp;y"), nullptr);
    EXPECT_EQ(tree.FindChildByAttribute("id", "3"), nullptr);
    // A missing attribute never matches, not even an empty value.
    EXPECT_EQ(tree.FindChildByAttribute("other", ""), nullptr);
}

TEST(XmlEdit, CollectAndCountDescendantsByDepth)
{
    XmlElement tree;
    ASSERT_EQ(tree.Parse("<r><a><a1><a2/></a1><a3/></a><b><b1/></b></r>"), 0);
    struct Case {
        int depth;
        const char* collected;
        size_t counted;
    };
    // CountDescendants counts the levels 1 to depth + 1.
    for (const Case& c : {Case{1, "a,b", 5}, Case{2, "a,a1,a3,b,b1", 6}, Case{3, "a,a1,a2,a3,b,b1", 6},
                          Case{-1, "a,a1,a2,a3,b,b1", 6}, Case{0, "", 2}}) {
        SCOPED_TRACE(c.depth);
        // out is seeded with the tree, yet r never shows up in the expected names, so
        // CollectDescendants replaces the vector's contents and returns its new size.
        std::vector<XmlElement*> out{&tree};
        const size_t n = tree.CollectDescendants(out, c.depth);
        EXPECT_EQ(n, out.size());
        EXPECT_EQ(Names(out), c.collected);
        // In r(a(a1(a2),a3),b(b1)), depth 0 counts a and b, giving 2; depth 1 adds a1, a3 and b1,
        // giving 5; depth 2 and beyond reach a2 as well, giving 6.
        EXPECT_EQ(tree.CountDescendants(c.depth), c.counted);
    }
    // An empty slot counts but is not collected, nor is what it held.
    ASSERT_EQ(tree.UnloadChild(0), 1);
    std::vector<XmlElement*> out;
    // With a unloaded, a1, a2 and a3 drop out of the walk, leaving b and b1; the count of 3 is the
    // empty slot plus b and b1.
    EXPECT_EQ(tree.CollectDescendants(out), 2u);
    EXPECT_EQ(Names(out), "b,b1");
    EXPECT_EQ(tree.CountDescendants(), 3u);
}

TEST(XmlEdit, MoveChild)
{
    struct Case {
        size_t from;
        size_t to;
        const char* order;  // "" when refused
    };
    for (const Case& c : {Case{0, 2, "b,c,a"}, Case{2, 0, "c,a,b"}, Case{1, 1, "a,b,c"}, Case{0, 1, "b,a,c"},
                          Case{3, 0, ""}, Case{0, 3, ""}, Case{size_t(-1), 0, ""}}) {
        SCOPED_TRACE(std::to_string(c.from) + "->" + std::to_string(c.to));
        const auto tree = Parsed("<r><a/><b/><c/></r>");
        // The pointer is read before the move, so a successful move must return the very element
        // that left from; for a refused move only a null result is checked.
        XmlElement* moving = tree->Child(c.from);
        XmlElement* moved = tree->MoveChild(c.from, c.to);
        // Moving 0 to 2 takes a out and puts it back at index 2, giving b,c,a; equal indexes are
        // accepted and change nothing; any index past the last child, size_t(-1) included, is
        // refused and the order stays a,b,c.
        EXPECT_EQ(moved, *c.order ? moving : nullptr);
        EXPECT_EQ(ChildNames(*tree), *c.order ? c.order : "a,b,c");
    }
}

TEST(XmlEdit, ReplaceChild)
{
    const auto tree = Parsed("<r><a/><b/></r>");
    // Index 2 is one past the last child, and a null replacement is refused too; both leave the
    // children as they were.
    EXPECT_FALSE(tree->ReplaceChild(2, std::make_unique<XmlElement>(nullptr, "<x/>")));
    EXPECT_FALSE(tree->ReplaceChild(0, nullptr));
    EXPECT_EQ(ChildNames(*tree), "a,b");

    std::unique_ptr<XmlElement> old;
    // With an out pointer the removed child is handed back detached, its parent cleared, while the
    // tree adopts the new child.
    ASSERT_TRUE(tree->ReplaceChild(0, std::make_unique<XmlElement>(nullptr, "<x/>"), &old));
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->GetName(), "a");
    EXPECT_EQ(old->Parent(), nullptr);
    EXPECT_EQ(tree->Child(0)->Parent(), tree.get());
    ASSERT_TRUE(tree->ReplaceChild(1, std::make_unique<XmlElement>(nullptr, "<y/>")));
    EXPECT_EQ(ChildNames(*tree), "x,y");

    // An empty slot is reloaded to be handed back.
    const auto swapped = Parsed("<r><a k=\"1\"/><b/></r>");
    ASSERT_EQ(swapped->UnloadChild(0), 1);
    ASSERT_TRUE(swapped->ReplaceChild(0, std::make_unique<XmlElement>(nullptr, "<x/>"), &old));
    ASSERT_NE(old, nullptr);
    // The handed-back element still holds its attribute, so it was read back whole from the swap.
    EXPECT_EQ(old->ToString(), "<a k=\"1\"/>");

    // A borrowed child is let go, not handed over.
    const auto owner = Parsed("<o><lender/></o>");
    // The lender goes in at index 1, ahead of b, which ChildNames confirms below.
    ASSERT_EQ(swapped->AddBorrowedChild(owner->Child(0), 1), 1);
    ASSERT_TRUE(swapped->ReplaceChild(1, std::make_unique<XmlElement>(nullptr, "<z/>"), &old));
    // Nothing is handed back, and the lender keeps owner as its parent.
    EXPECT_EQ(old, nullptr);
    EXPECT_EQ(ChildNames(*swapped), "x,z,b");
    EXPECT_EQ(owner->Child(0)->Parent(), owner.get());
}

TEST(XmlEdit, SortChildrenAndAttributes)
{
    const auto tree = Parsed("<r b=\"1\" A=\"2\" c=\"3\" a=\"4\"><b/><A id=\"1\"/><c/><a id=\"2\"/></r>");
    tree->SortChildren();
    EXPECT_EQ(ChildNames(*tree), "A,a,b,c");  // case-blind and stable
    // A with id 1 stays ahead of a with id 2, as in the source, so equal keys keep their order.
    EXPECT_EQ(tree->Child(0)->FindAttribute("id")->GetValue(), "1");
    // A custom comparison replaces the default; comparing exact names in descending order puts
    // lowercase ahead of uppercase, giving c,b,a,A.
    tree->SortChildren([](const XmlElement& x, const XmlElement& y) { return x.GetName() > y.GetName(); });
    EXPECT_EQ(ChildNames(*tree), "c,b,a,A");
    tree->SortAttributes();
    // rfind at position 0 checks that the text starts with this prefix; the attributes sort
    // case-blind, with A ahead of a in their source order.
    EXPECT_EQ(tree->ToString().rfind("<r A=\"2\" a=\"4\" b=\"1\" c=\"3\"><c/>", 0), 0u);
    // Reloadable slots are sorted in; slots that stay empty go last.
    ASSERT_EQ(tree->UnloadChild(0), 1);
    tree->SortChildren();
    // The unloaded c is reloaded and sorted in, and a stays ahead of A because the descending sort
    // had left them in that order.
    EXPECT_EQ(ChildNames(*tree), "a,A,b,c");
    ASSERT_EQ(tree->UnloadChild(0), 1);
    // With the slot's swap file removed, nothing can be reloaded, so the slot sorts to the end as
    // "-".
    ASSERT_TRUE(std::filesystem::remove(XmlSwapFolder() + "/0.xmltmp"));
    tree->SortChildren();
    EXPECT_EQ(ChildNames(*tree), "A,b,c,-");
}

TEST(XmlEdit, Merge)
{
    const char* mine = "<r x=\"1\"><p><q/></p><keep/></r>";
    const char* theirs = "<r x=\"2\" y=\"3\"><q z=\"1\"><deep/></q><n w=\"5\"><m/></n><keep/></r>";
    for (const bool overwrite : {false, true}) {
        SCOPED_TRACE(overwrite);
        const auto tree = Parsed(mine);
        const auto other = Parsed(theirs);
        // With overwrite false the existing x=1 is kept, with true it becomes 2; the new attribute
        // y is added either way.
        tree->Merge(*other, overwrite);
        const std::string x = overwrite ? "2" : "1";
        EXPECT_EQ(tree->ToString(),
                  "<r x=\"" + x + "\" y=\"3\"><p><q z=\"1\"><deep/></q></p><keep/><n w=\"5\"><m/></n></r>");
        // The element merged in is left as it was.
        EXPECT_EQ(other->ToString(), Parsed(theirs)->ToString());
    }
    // Merging an element into itself changes nothing.
    const auto tree = Parsed(theirs);
    tree->Merge(*tree, true);
    EXPECT_EQ(tree->ToString(), Parsed(theirs)->ToString());
}

TEST(XmlEdit, RemoveTemporaryChildrenAndAttributes)
{
    const auto build = [] {
        auto tree = std::make_unique<XmlElement>(nullptr, "<r/>");
        // A true fourth argument marks the attribute as temporary; k has no such mark and survives
        // every removal below.
        tree->FindAttribute("t", true, "1", true);
        tree->FindAttribute("k", true, "1");
        XmlElement* a = tree->FindChild("a", true);
        // a1 is temporary, but its child x is plain.
        a->FindChild("a1", true, {}, true)->FindChild("x", true);
        a->FindChild("a2", true);
        a->FindAttribute("t", true, "1", true);
        // tmp and its child y are both temporary.
        tree->FindChild("tmp", true, {}, true)->FindChild("y", true, {}, true);
        return tree;
    };
    auto tree = build();
    // false limits removal to direct children: only tmp goes, taking y with it, while the nested
    // a1 stays.
    EXPECT_EQ(tree->RemoveTemporaryChildren(false), 1u);
    EXPECT_EQ(tree->ToString(), "<r t=\"1\" k=\"1\"><a t=\"1\"><a1><x/></a1><a2/></a></r>");
    tree = build();
    // true also reaches a1, yet the count is 2, because y leaves with tmp and is not counted.
    EXPECT_EQ(tree->RemoveTemporaryChildren(true), 2u);
    EXPECT_EQ(tree->ToString(), "<r t=\"1\" k=\"1\"><a t=\"1\"><a2/></a></r>");
    // The attribute flag splits the same way: false takes r's t, and true then finds the one on a.
    EXPECT_EQ(tree->RemoveTemporaryAttributes(false), 1u);
    EXPECT_EQ(tree->RemoveTemporaryAttributes(true), 1u);
    EXPECT_EQ(tree->ToString(), "<r k=\"1\"><a><a2/></a></r>");

    XmlDocument document;
    document.SetRoot(build());
    // The document removes both kinds through the whole tree: a1, tmp and the two t attributes
    // make 4.
    EXPECT_EQ(document.RemoveTemporary(), 4u);
    EXPECT_EQ(document.Root()->ToString(), "<r k=\"1\"><a><a2/></a></r>");
}

TEST(XmlEdit, BorrowedChildren)
{
    const auto owner = Parsed("<o><x/><y/></o>");
    XmlElement* x = owner->Child(0);
    const auto tree = Parsed("<r><a/><b/></r>");
    EXPECT_EQ(tree->AddBorrowedChild(x, 1), 1);
    EXPECT_EQ(tree->AddBorrowedChild(owner->Child(1)), 4);
    EXPECT_EQ(ChildNames(*tree), "a,x,b,y");
    // A borrowed child shows up among the tree's children but keeps owner as its parent.
    EXPECT_EQ(x->Parent(), owner.get());
    EXPECT_TRUE(tree->IsBorrowed(x));
    EXPECT_FALSE(tree->IsBorrowed(tree->Child(0)));
    // Nothing that would make the tree hold itself.
    EXPECT_EQ(tree->AddBorrowedChild(nullptr), -1);
    EXPECT_EQ(tree->AddBorrowedChild(tree.get()), -1);
    // Borrowing an ancestor is refused too, here from a child's side.
    EXPECT_EQ(tree->Child(0)->AddBorrowedChild(tree.get()), -1);
    // The refusals left the tree as it was, and ToString writes borrowed children like owned ones.
    EXPECT_EQ(tree->ToString(), "<r><a/><x/><b/><y/></r>");

    // Both borrowed children are let go while a and b stay; a second call finds none, and owner
    // still has both of its own.
    EXPECT_EQ(tree->RemoveBorrowedChildren(), 2u);
    EXPECT_EQ(ChildNames(*tree), "a,b");
    EXPECT_FALSE(tree->IsBorrowed(x));
    EXPECT_EQ(tree->RemoveBorrowedChildren(), 0u);
    EXPECT_EQ(ChildNames(*owner), "x,y");
}

}  // namespace
