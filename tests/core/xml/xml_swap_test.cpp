// Children swapped out to files of the process's private temporary folder.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/xml/XmlDocument.h"
#include "core/xml/XmlElement.h"
#include "core/xml/XmlSwap.h"
#include "tests/support/temp_dir.h"

using nk::kXmlKindMemory;
using nk::kXmlMaxDepth;
using nk::XmlSwapFolder;

namespace {

namespace fs = std::filesystem;

// Gives the swap tests three children of the root. Slot 0 is a, with an encoded attribute, two
// children and a comment between them. Slot 1 is b, holding text and a CDATA section. Slot 2 is c,
// which is empty. Index 3 is out of range.
constexpr const char* kTree =
    "<r><a x=\"1&amp;2\"><a1>t &lt; u</a1><!--note--><a2/></a><b>text<![CDATA[<raw>]]></b><c/></r>";

// Reads the whole file as raw bytes, so swap files compare exactly with no line-end translation; a
// file that can't be opened reads as an empty string.
std::string ReadBytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Exports in memory form with children and still-encoded texts; this is the form the reload checks
// compare before and after.
std::string Memory(const XmlElement& e)
{
    std::string text;
    e.Export(text, true, true);
    return text;
}

TEST(XmlSwap, ReloadedChildEqualsTheOriginal)
{
    XmlDocument document(kTree, kXmlKindMemory);
    XmlElement& root = *document.Root();
    const std::string before = Memory(root);
    // A successful unload returns 1 and keeps the slot counted, which is why ChildCount still
    // reads 3 below.
    ASSERT_EQ(root.UnloadChild(0), 1);
    ASSERT_EQ(root.UnloadChild(1), 1);
    EXPECT_EQ(root.ChildCount(), 3u);
    EXPECT_EQ(root.ReloadChild(2), 1);  // a loaded child
    ASSERT_EQ(root.ReloadChild(0), 1);
    // A reloaded child is rebuilt with the root as its parent again.
    EXPECT_EQ(root.Child(0)->Parent(), &root);
    // ReloadAll brings back slot 1 too, so the export must match the one taken before any
    // unloading.
    ASSERT_EQ(root.ReloadAll(), 1);
    EXPECT_EQ(Memory(root), before);
    // The files went with the reloading.
    EXPECT_TRUE(fs::is_empty(XmlSwapFolder()));
    // Index 3 is past the three children, so both calls report 0.
    EXPECT_EQ(root.UnloadChild(3), 0);
    EXPECT_EQ(root.ReloadChild(3), 0);
}

TEST(XmlSwap, FilesAreNamedByTheChainOfIndexesInAPrivateFolder)
{
    XmlDocument document(kTree, kXmlKindMemory);
    XmlElement& root = *document.Root();
    // Unloads a's first child, a1, so its file is named by the chain 0 then 0.
    ASSERT_EQ(root.Child(0)->UnloadChild(0), 1);
    const std::string folder = XmlSwapFolder();
    ASSERT_FALSE(folder.empty());
    // The folder must not sit in the working directory, and no swap file may appear there either.
    EXPECT_NE(fs::path(folder).parent_path(), fs::current_path());
    EXPECT_FALSE(fs::exists("0-0.xmltmp"));
    struct stat info {};
    ASSERT_EQ(lstat(folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // lstat rather than stat, so a link in the folder's place would fail S_ISDIR; the mode must be
    // exactly 0700 and the owner the effective user.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(info.st_uid, geteuid());
    const std::string file = folder + "/0-0.xmltmp";
    ASSERT_EQ(lstat(file.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    // Once 0600 is masked out no bit may be left, so the file grants at most owner read and write.
    EXPECT_EQ(info.st_mode & 0777 & ~0600u, 0u);
    // The subtree in file form, without a declaration.
    EXPECT_EQ(ReadBytes(file), "<a1>\r\n\tt &lt; u\r\n</a1>\r\n");
}

TEST(XmlSwap, AnExistingNameKeepsTheChild)
{
    XmlElement first;
    XmlElement second;
    ASSERT_EQ(first.Parse(kTree), 0);
    ASSERT_EQ(second.Parse(kTree), 0);
    // The first tree writes 2.xmltmp for c; the second tree's slot 2 maps to the same name.
    ASSERT_EQ(first.UnloadChild(2), 1);
    const std::string file = XmlSwapFolder() + "/2.xmltmp";
    const std::string firstBytes = ReadBytes(file);
    // The second tree finds the name taken, so it returns 0, keeps c loaded and leaves the first
    // tree's file byte for byte.
    EXPECT_EQ(second.UnloadChild(2), 0);
    ASSERT_NE(second.Child(2), nullptr);
    EXPECT_EQ(second.Child(2)->GetName(), "c");
    EXPECT_EQ(ReadBytes(file), firstBytes);
    // Something else's file under the name is not taken for the slot's.
    {
        // The temporary stream closes at the end of its statement, so the file is complete before
        // the unload tries the name.
        std::ofstream(XmlSwapFolder() + "/1.xmltmp") << "<planted/>";
    }
    EXPECT_EQ(second.UnloadChild(1), 0);
    EXPECT_EQ(second.Child(1)->GetName(), "b");
    EXPECT_EQ(ReadBytes(XmlSwapFolder() + "/1.xmltmp"), "<planted/>");
    // The planted file belongs to no slot, so the test removes it itself.
    fs::remove(XmlSwapFolder() + "/1.xmltmp");
}

TEST(XmlSwap, APlantedLinkIsNeitherWrittenThroughNorRead)
{
    nktest::TempDir dir;
    const fs::path target = dir.Write("target.xml", "<other/>");
    XmlElement tree;
    ASSERT_EQ(tree.Parse(kTree), 0);
    ASSERT_EQ(tree.UnloadChild(0), 1);  // the folder exists from here on
    const fs::path link = fs::path(XmlSwapFolder()) / "1.xmltmp";
    // The link sits under the name slot 1 will ask for and points outside the folder.
    fs::create_symlink(target, link);
    // The unload refuses the link: it returns 0, b stays loaded, and the target keeps its bytes.
    EXPECT_EQ(tree.UnloadChild(1), 0);
    EXPECT_EQ(tree.Child(1)->GetName(), "b");
    EXPECT_EQ(ReadBytes(target), "<other/>");
    fs::remove(link);

    // A slot's file swapped for a link is not followed on reloading.
    const fs::path own = fs::path(XmlSwapFolder()) / "0.xmltmp";
    // Replaces slot 0's own file with a link to the target.
    ASSERT_TRUE(fs::remove(own));
    fs::create_symlink(target, own);
    // The reload fails and the slot stays empty, so Child(0) is null. Because the next unload of
    // slot 0 succeeds, the name 0.xmltmp must be free once RemoveChild has dropped the slot.
    EXPECT_EQ(tree.ReloadChild(0), 0);
    EXPECT_EQ(tree.Child(0), nullptr);
    tree.RemoveChild(0);
    // A file grown past what was written is refused too.
    ASSERT_EQ(tree.UnloadChild(0), 1);
    // Appends to b's file after the unload wrote it, so the file is now longer than what was
    // written and the reload returns 0.
    std::ofstream(fs::path(XmlSwapFolder()) / "0.xmltmp", std::ios::app) << "<more/>";
    EXPECT_EQ(tree.ReloadChild(0), 0);
    EXPECT_EQ(ReadBytes(target), "<other/>");
}

TEST(XmlSwap, EmptySlotsMoveWithTheirFiles)
{
    XmlElement tree;
    ASSERT_EQ(tree.Parse(kTree), 0);
    ASSERT_EQ(tree.UnloadChild(0), 1);
    ASSERT_EQ(tree.UnloadChild(2), 1);
    // MoveChild returns null for an unloaded slot. Its file must follow it, since ReloadAll later
    // finds a at index 2.
    EXPECT_EQ(tree.MoveChild(0, 2), nullptr);                              // the empty slot a goes last: b, c, a
    tree.InsertChild(0, std::make_unique<XmlElement>(nullptr, "<new/>"));  // new, b, c, a
    EXPECT_EQ(tree.RemoveChild(1), 3u);                                    // new, c, a
    // Reloads c and a from their moved slots, so the one-line export shows the inserted element, c
    // and then a whole.
    ASSERT_EQ(tree.ReloadAll(), 1);
    EXPECT_EQ(tree.ToString(), "<r><new/><c/><a x=\"1&amp;2\"><a1>t &lt; u</a1><a2/></a></r>");
}

TEST(XmlSwap, DestroyingAnUnloadedChildDeletesItsFile)
{
    auto tree = std::make_unique<XmlElement>();
    ASSERT_EQ(tree->Parse(kTree), 0);
    // Swaps a1 out under the chain name 0-0 and b under 1.
    ASSERT_EQ(tree->Child(0)->UnloadChild(0), 1);
    ASSERT_EQ(tree->UnloadChild(1), 1);
    const std::string deep = XmlSwapFolder() + "/0-0.xmltmp";
    const std::string shallow = XmlSwapFolder() + "/1.xmltmp";
    ASSERT_TRUE(fs::exists(deep));
    // Unloading a swaps its own slot back in first.
    ASSERT_EQ(tree->UnloadChild(0), 1);
    // After that, 0-0.xmltmp is gone and a is written as one file, 0.xmltmp.
    EXPECT_FALSE(fs::exists(deep));
    ASSERT_TRUE(fs::exists(XmlSwapFolder() + "/0.xmltmp"));
    // Destroying the tree deletes the files of both of its unloaded slots.
    tree.reset();
    EXPECT_FALSE(fs::exists(shallow));
    EXPECT_FALSE(fs::exists(XmlSwapFolder() + "/0.xmltmp"));
}

TEST(XmlSwap, TooDeepASubtreeStays)
{
    XmlElement tree;
    // Builds top with kXmlMaxDepth nested n elements below it, so slot 0's subtree is kXmlMaxDepth
    // + 1 levels deep.
    XmlElement* e = tree.AddChild(std::make_unique<XmlElement>(nullptr, "<top/>"));
    for (size_t i = 0; i < kXmlMaxDepth; ++i)
        e = e->AddChild(std::make_unique<XmlElement>(nullptr, "<n/>"));
    // Too deep to parse back, so the unload refuses with 0 and keeps the subtree loaded.
    EXPECT_EQ(tree.UnloadChild(0), 0);
    EXPECT_NE(tree.Child(0), nullptr);
    // One level less parses back.
    tree.Child(0)->RemoveAllChildren();
    e = tree.Child(0);
    // The test i + 1 < kXmlMaxDepth adds one n fewer, so top plus the n elements make exactly
    // kXmlMaxDepth levels.
    for (size_t i = 0; i + 1 < kXmlMaxDepth; ++i)
        e = e->AddChild(std::make_unique<XmlElement>(nullptr, "<n/>"));
    ASSERT_EQ(tree.UnloadChild(0), 1);
    ASSERT_EQ(tree.ReloadChild(0), 1);
    // Counts top and its kXmlMaxDepth - 1 descendants. If kXmlMaxDepth were 4, that is top plus
    // three n elements, 4 in all, all back after the reload.
    EXPECT_EQ(tree.CountDescendants(), kXmlMaxDepth);
}

// The folder goes when the process that made it exits, and a forked child
// neither uses nor removes its parent's folder.
TEST(XmlSwap, FolderIsGoneAfterTheProcessExits)
{
    XmlElement tree;
    ASSERT_EQ(tree.Parse(kTree), 0);
    // The parent makes its folder before forking, so the child starts with the parent's folder
    // already set up.
    ASSERT_EQ(tree.UnloadChild(1), 1);
    const std::string parentFolder = XmlSwapFolder();

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child must see no folder before its own unload, which shows it does not reuse the
    // parent's. It then sends its own folder path through the pipe, and an empty path marks a
    // failure.
    if (pid == 0) {
        close(fds[0]);
        XmlElement own;
        std::string folder;
        if (XmlSwapFolder().empty() && own.Parse(kTree) == 0 && own.UnloadChild(1) == 1)
            folder = XmlSwapFolder();
        ssize_t n = write(fds[1], folder.data(), folder.size());
        close(fds[1]);
        // Leaves the slot's file behind for the exit to clean up.
        std::exit(n == static_cast<ssize_t>(folder.size()) ? 0 : 1);
    }
    // The parent closes its write end so that read sees end of file once the child's copy closes
    // as well.
    close(fds[1]);
    std::string childFolder;
    char buffer[256];
    ssize_t n;
    // Collects the path across partial reads until end of file.
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        childFolder.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ASSERT_FALSE(childFolder.empty());
    // The two processes got different folders, and once the child has exited its folder no longer
    // exists.
    EXPECT_NE(childFolder, parentFolder);
    struct stat info {};
    EXPECT_NE(lstat(childFolder.c_str(), &info), 0);
    EXPECT_EQ(errno, ENOENT);
    // The child's exit left the parent's file in place, so slot 1 still reloads.
    EXPECT_TRUE(fs::exists(parentFolder + "/1.xmltmp"));
    ASSERT_EQ(tree.ReloadChild(1), 1);
}

}  // namespace
