// Empty (swapped-out) and borrowed child slots through every walk over the
// children. Run under AddressSanitizer too: a borrowed child freed by its
// borrower, or an empty slot dereferenced, shows there.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/xml/XmlDocument.h"
#include "core/xml/XmlElement.h"
#include "core/xml/XmlSwap.h"

using nk::kXmlKindFile;
using nk::kXmlKindMemory;
using nk::XmlSwapFolder;

namespace {

namespace fs = std::filesystem;

constexpr const char* kTree = "<r><a x=\"1\"><a1>t</a1></a><b/><c y=\"2\">u</c></r>";
// kTree with the lender appended, which is what every writer must produce from a SlotTree.
constexpr const char* kWithLender = "<r><a x=\"1\"><a1>t</a1></a><b/><c y=\"2\">u</c><lender k=\"v\"/></r>";

// A tree whose child 0 is swapped out and which borrows an element owned by
// `owner` as its last child.
struct SlotTree {
    SlotTree()
    {
        EXPECT_EQ(tree.Parse(kTree), 0);
        // The lender is owned by owner. tree only borrows it.
        lender = owner.AddChild(std::make_unique<XmlElement>(&owner, "<lender k=\"v\"/>"));
        EXPECT_EQ(tree.AddBorrowedChild(lender), 4);
        // Child 0 is unloaded after the borrow. The tests expect the swap file to be named by the
        // child's index inside XmlSwapFolder().
        EXPECT_EQ(tree.UnloadChild(0), 1);
        file = XmlSwapFolder() + "/0.xmltmp";
        EXPECT_EQ(tree.Child(0), nullptr);
        EXPECT_TRUE(fs::exists(file));
    }
    // The lender is still whole and still its owner's child.
    void ExpectLenderIntact() const
    {
        EXPECT_EQ(lender->GetName(), "lender");
        EXPECT_EQ(lender->Parent(), &owner);
        EXPECT_EQ(owner.Child(0), lender);
    }

    // Members are destroyed in reverse order, so tree, the borrower, goes before owner, and the
    // lender still exists when tree lets go of it.
    XmlElement owner;
    XmlElement* lender = nullptr;
    XmlElement tree;
    std::string file;
};

TEST(XmlSlots, WritersReloadTheSlotAndWriteTheBorrowedChild)
{
    // Every writer must reload the empty slot before writing and then write the borrowed child in
    // its place.
    const std::vector<std::pair<const char*, std::function<std::string(XmlElement&)>>> writers = {
        {"ToString", [](XmlElement& e) { return e.ToString(); }},
        {"ToDecodedString", [](XmlElement& e) { return e.ToDecodedString(); }},
        {"memory Export",
         [](XmlElement& e) {
             std::string text;
             e.Export(text, true, true);
             // A text that does not parse becomes empty, which makes the check below fail.
             return XmlElement().Parse(text) == 0 ? text : std::string();
         }},
        {"file Export",
         [](XmlElement& e) {
             // A 4096-byte read is more than enough for this small tree.
             std::FILE* f = std::tmpfile();
             e.Export(f, true, true, kXmlKindFile);
             std::rewind(f);
             std::string text(4096, '\0');
             text.resize(std::fread(text.data(), 1, text.size(), f));
             std::fclose(f);
             return text;
         }},
        {"binary image",
         [](XmlElement& e) {
             XmlElement copy;
             return copy.FromBinary(e.ToBinary()) ? copy.ToString() : std::string();
         }},
    };
    XmlElement expected;
    ASSERT_EQ(expected.Parse(kWithLender), 0);
    for (const auto& [name, write] : writers) {
        SCOPED_TRACE(name);
        // A fresh tree for each writer, because writing reloads the slot.
        SlotTree t;
        const std::string text = write(t.tree);
        XmlElement back;
        ASSERT_EQ(back.Parse(text), 0) << text;
        EXPECT_EQ(back.ToString(), expected.ToString());
        // After writing, the slot holds a child again, its parent is set and its swap file is
        // gone.
        ASSERT_NE(t.tree.Child(0), nullptr);
        EXPECT_EQ(t.tree.Child(0)->Parent(), &t.tree);
        EXPECT_FALSE(fs::exists(t.file));
        t.ExpectLenderIntact();
    }
}

TEST(XmlSlots, DocumentSaveReloadsTheRootsSlots)
{
    for (const bool toMemory : {true, false}) {
        SCOPED_TRACE(toMemory ? "memory" : "file");
        XmlDocument document(kTree, kXmlKindMemory);
        // Unloading c, child 2, leaves an empty slot in the root.
        ASSERT_EQ(document.Root()->UnloadChild(2), 1);
        std::string text;
        if (toMemory) {
            document.SaveToMemory(text);
        } else {
            const std::string path = XmlSwapFolder() + "/saved.xml";
            ASSERT_EQ(document.Save(path), 1);
            text = XmlReadFile(path).value_or("");
            fs::remove(path);
        }
        EXPECT_NE(text.find("<c y=\"2\">"), std::string::npos) << text;
        // Saving, to memory or to a file, reloads the slot in the document itself.
        EXPECT_NE(document.Root()->Child(2), nullptr);
    }
}

TEST(XmlSlots, DuplicateAndDocumentCopyHoldTheReloadedChild)
{
    SlotTree t;
    std::unique_ptr<XmlElement> copy = t.tree.Duplicate();
    EXPECT_EQ(copy->ToString(), t.tree.ToString());
    ASSERT_NE(copy->Child(3), nullptr);
    // The duplicate holds its own copy of the lender, not a borrow, so destroying it leaves the
    // original whole.
    EXPECT_NE(copy->Child(3), t.lender);
    EXPECT_FALSE(copy->IsBorrowed(copy->Child(3)));
    copy.reset();
    t.ExpectLenderIntact();

    XmlDocument document(kTree, kXmlKindMemory);
    ASSERT_EQ(document.Root()->UnloadChild(1), 1);
    // A copy of a document holds the unloaded child as well.
    const XmlDocument second(document);
    ASSERT_NE(second.Root()->Child(1), nullptr);
    EXPECT_EQ(second.Root()->Child(1)->GetName(), "b");
}

// Every way of letting go of the children deletes the empty slot's file and
// leaves the borrowed child to its owner.
TEST(XmlSlots, RemovalsDeleteTheFileAndNeverFreeTheBorrowedChild)
{
    const std::vector<std::pair<const char*, std::function<void(SlotTree&)>>> removals = {
        {"RemoveChild",
         [](SlotTree& t) {
             // RemoveChild returns the remaining count, 4 then 3 then 2. Removing index 3 first
             // keeps index 0 valid for the second call.
             EXPECT_EQ(t.tree.RemoveChild(3), 3u);
             EXPECT_EQ(t.tree.RemoveChild(0), 2u);
         }},
        {"RemoveAllChildren", [](SlotTree& t) { t.tree.RemoveAllChildren(); }},
        {"Clear", [](SlotTree& t) { t.tree.Clear(); }},
        {"SetTag", [](SlotTree& t) { t.tree.SetTag("<n/>"); }},
        {"Parse", [](SlotTree& t) { EXPECT_EQ(t.tree.Parse("<n><m/></n>"), 0); }},
        {"CopyFrom",
         [](SlotTree& t) {
             XmlElement other;
             ASSERT_EQ(other.Parse("<n/>"), 0);
             t.tree.CopyFrom(&other);
         }},
        {"DetachChild",
         [](SlotTree& t) {
             // A borrowed child is taken out but not handed over.
             EXPECT_EQ(t.tree.DetachChild(3), nullptr);
             // The count drops to 3, although no element is handed out.
             EXPECT_EQ(t.tree.ChildCount(), 3u);
             t.tree.RemoveChild(0);
         }},
    };
    for (const auto& [name, remove] : removals) {
        SCOPED_TRACE(name);
        SlotTree t;
        remove(t);
        EXPECT_FALSE(fs::exists(t.file));
        // After every removal the tree no longer refers to the lender.
        EXPECT_EQ(t.tree.IndexOfChild(t.lender), -1);
        t.ExpectLenderIntact();
    }
}

TEST(XmlSlots, DestroyingTheBorrowerLeavesTheBorrowedChild)
{
    XmlElement owner;
    XmlElement* lender = owner.AddChild(std::make_unique<XmlElement>(&owner, "<lender/>"));
    std::string file;
    {
        auto tree = std::make_unique<XmlElement>();
        ASSERT_EQ(tree->Parse(kTree), 0);
        // Borrowed twice and deep inside: every entry is only let go.
        ASSERT_EQ(tree->Child(0)->AddBorrowedChild(lender, 0), 0);
        ASSERT_EQ(tree->AddBorrowedChild(lender), 4);
        ASSERT_EQ(tree->Child(2)->UnloadChild(0), 0);  // c has no element child
        XmlElement* a = tree->Child(0);
        // The borrowed child was inserted at index 0, which moved a1 to index 1. Its swap file is
        // named by the index path, 0-1.
        ASSERT_EQ(a->UnloadChild(1), 1);  // a1, now behind the borrowed child
        file = XmlSwapFolder() + "/0-1.xmltmp";
        EXPECT_TRUE(fs::exists(file));
    }
    // Destroying the tree deletes the nested swap file and leaves the lender with its owner.
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(lender->GetName(), "lender");
    EXPECT_EQ(owner.ChildCount(), 1u);
}

TEST(XmlSlots, SearchesPassOverTheEmptySlot)
{
    SlotTree t;
    XmlElement& tree = t.tree;
    // The swapped-out subtree is not searched.
    EXPECT_EQ(tree.FindChild("a1"), nullptr);
    EXPECT_EQ(tree.FindChild("a"), nullptr);
    // Indices still count the empty slot, so c stays at 2.
    EXPECT_EQ(tree.FindChildIndex("c"), 2);
    EXPECT_EQ(tree.FindChild("c"), tree.Child(2));
    // A borrowed child is found like an owned one.
    EXPECT_EQ(tree.FindChild("lender"), t.lender);
    EXPECT_EQ(tree.FindByPath("c"), tree.Child(2));
    EXPECT_EQ(tree.FindByPath("a/a1"), nullptr);
    std::string text;
    EXPECT_EQ(tree.GetText("c", text), 0);
    EXPECT_EQ(text, "u");
    EXPECT_EQ(tree.IndexOfChild(nullptr), -1);
    EXPECT_EQ(tree.IndexOfChild(tree.Child(1)), 1);
    EXPECT_EQ(tree.FindChildByAttribute("y", "2"), tree.Child(2));

    XmlExportFormat format;
    format.indentCount = 3;
    tree.SetFormat(format);
    // SetFormat reaches every loaded child, the borrowed lender included, even though owner is the
    // lender's parent.
    EXPECT_EQ(tree.Child(1)->Format().indentCount, 3);
    EXPECT_EQ(t.lender->Format().indentCount, 3);

    // A copy made from the tree leaves the slot out; the tree keeps it.
    XmlElement copy;
    // CopyFrom leaves the empty slot out without reloading it, so the copy starts at b and the
    // swap file remains.
    ASSERT_EQ(copy.CopyFrom(&tree), 1);
    EXPECT_EQ(copy.ChildCount(), 3u);
    EXPECT_EQ(copy.Child(0)->GetName(), "b");
    EXPECT_EQ(tree.Child(0), nullptr);
    EXPECT_TRUE(fs::exists(t.file));
}

TEST(XmlSlots, AFileGoneMissingLeavesTheSlotEmpty)
{
    SlotTree t;
    ASSERT_TRUE(fs::remove(t.file));
    // With its file gone, reload returns 0 and the slot stays empty. Writing skips the slot, but
    // ChildCount still counts it.
    EXPECT_EQ(t.tree.ReloadChild(0), 0);
    EXPECT_EQ(t.tree.ToString(), "<r><b/><c y=\"2\">u</c><lender k=\"v\"/></r>");
    EXPECT_EQ(t.tree.Child(0), nullptr);
    EXPECT_EQ(t.tree.ChildCount(), 4u);
    EXPECT_EQ(t.tree.Duplicate()->ChildCount(), 3u);
    // Detaching an empty slot gives null and keeps the slot. RemoveChild then takes it out.
    EXPECT_EQ(t.tree.DetachChild(0), nullptr);
    EXPECT_EQ(t.tree.ChildCount(), 4u);
    t.tree.RemoveChild(0);
    EXPECT_EQ(t.tree.ChildCount(), 3u);
}

TEST(XmlSlots, UnloadingABorrowedChildLetsItGo)
{
    SlotTree t;
    // Unloading the borrowed child writes its contents away and ends the borrow. Reloading then
    // brings back an owned copy, not the lender itself.
    ASSERT_EQ(t.tree.UnloadChild(3), 1);
    t.ExpectLenderIntact();
    EXPECT_FALSE(t.tree.IsBorrowed(t.lender));
    ASSERT_EQ(t.tree.ReloadAll(), 1);
    ASSERT_NE(t.tree.Child(3), nullptr);
    EXPECT_NE(t.tree.Child(3), t.lender);
    EXPECT_EQ(t.tree.Child(3)->ToString(), "<lender k=\"v\"/>");
}

}  // namespace
