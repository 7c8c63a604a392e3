/*
 * Tests for ReadRegularFile, which reads a path only when it is a regular file within a size
 * limit, and for WriteFileAtomically, which replaces a file's bytes. A failed or interrupted write
 * must leave the old bytes and no temporary beside them. Most write tests run once with unnamed
 * and once with named temporaries through SetUnnamedTemporaryForTest, and set it back to true
 * afterwards because the setting outlives the test. Failing write, fsync or rename calls are
 * injected with SetAtomicWriteCallsForTest, which is reset to nullptr straight after use. Other
 * tests cover targets that are not regular files, links, links planted in shared sticky folders,
 * and the permission bits a written file ends with.
 */
#include "core/SafeFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/fifo_watchdog.h"
#include "tests/support/temp_dir.h"

using nk::AtomicWriteCalls;
using nk::kPlainFileMode;
using nk::kPrivateFileMode;
using nk::ReadFileStatus;
using nk::ReadRegularFile;
using nk::SetAtomicWriteCallsForTest;
using nk::SetUnnamedTemporaryForTest;
using nk::WriteFileAtomically;

namespace {

// Reads the whole file as raw bytes.
std::string Slurp(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Counts only the folder's direct entries. Tests compare it with the expected count to show that
// no temporary file was left behind.
std::size_t EntryCount(const nktest::TempDir& dir)
{
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir.path()), {}));
}

// Uses lstat, so a link reports its own mode rather than its target's. Returns 0 when the path
// does not exist.
mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// The limit is 100 bytes, so the 101-byte file is TooLarge. follow=false makes a link report Link
// instead of being read. out starts as "stale" so each non-Ok case also proves the output is
// cleared.
TEST(ReadRegularFile, ReadsRegularFilesAndRefusesEverythingElseUnopened)
{
    nktest::TempDir dir;
    const std::string file = dir.Write("a.xml", "<a>1</a>").string();
    const std::string fifo = dir.str() + "/fifo.xml";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkdir((dir.str() + "/folder.xml").c_str(), 0700), 0);
    ASSERT_EQ(symlink(file.c_str(), (dir.str() + "/link.xml").c_str()), 0);
    dir.Write("big.xml", std::string(101, 'x'));

    struct Case {
        const char* name;
        bool follow;
        ReadFileStatus status;
    } cases[] = {
        {"a.xml", false, ReadFileStatus::Ok},
        {"fifo.xml", true, ReadFileStatus::NotRegular},  // would block for ever if opened
        {"folder.xml", true, ReadFileStatus::NotRegular},
        {"link.xml", false, ReadFileStatus::Link},
        {"link.xml", true, ReadFileStatus::Ok},
        {"big.xml", true, ReadFileStatus::TooLarge},
        {"missing.xml", true, ReadFileStatus::Missing},
    };
    // Created before the reads, so Finish() can report whether any read waited on the FIFO.
    nktest::FifoWatchdog watchdog(fifo);
    for (const Case& c : cases) {
        std::string out = "stale";
        EXPECT_EQ(ReadRegularFile(dir.str() + "/" + c.name, 100, c.follow, out), c.status) << c.name;
        EXPECT_EQ(out, c.status == ReadFileStatus::Ok ? "<a>1</a>" : "") << c.name;
    }
    EXPECT_TRUE(watchdog.Finish()) << "a read waited on the FIFO";
    std::string out;
    // An empty path counts as Missing.
    EXPECT_EQ(ReadRegularFile("", 100, true, out), ReadFileStatus::Missing);
}

// The new text is shorter than the old, so Slurp equal to "new" shows no old bytes trail behind.
// One entry left shows the temporary is gone.
TEST(WriteFileAtomically, ReplacesTheFile)
{
    nktest::TempDir dir;
    const auto path = dir.Write("netkestra.cfg", "old old old");
    ASSERT_EQ(WriteFileAtomically(path.string(), "new", kPrivateFileMode), 0);
    EXPECT_EQ(Slurp(path), "new");
    EXPECT_EQ(EntryCount(dir), 1u);
}

// Replacement calls for AtomicWriteCalls, each failing with its own errno.
ssize_t FailWrite(int, const void*, size_t)
{
    errno = ENOSPC;
    return -1;
}
// Writes at most 2 bytes per call. Its case expects success, so the writer must keep calling until
// every byte is written.
ssize_t ShortWrites(int fd, const void* data, size_t size) { return ::write(fd, data, size > 2 ? 2 : size); }
int FailFsync(int)
{
    errno = EIO;
    return -1;
}
int FailRename(const char*, const char*)
{
    errno = EXDEV;
    return -1;
}

// ok says whether the write must succeed with these calls.
struct SeamCase {
    const char* label;
    AtomicWriteCalls calls;
    bool ok;
};

// Lets gtest print a case by its label.
void PrintTo(const SeamCase& c, std::ostream* os) { *os << c.label; }

class AtomicWriteSeam : public ::testing::TestWithParam<SeamCase> {};

// The new text is longer than the old, so a partly applied failed write would show in the bytes
// compared.
TEST_P(AtomicWriteSeam, FailureLeavesTheOldFileAndNoTemporary)
{
    for (const bool unnamed : {true, false}) {
        nktest::TempDir dir;
        const auto path = dir.Write("netkestra.cfg", "old bytes");
        SetUnnamedTemporaryForTest(unnamed);
        SetAtomicWriteCallsForTest(&GetParam().calls);
        const int rc = WriteFileAtomically(path.string(), "new bytes, longer than the old ones", kPrivateFileMode);
        SetAtomicWriteCallsForTest(nullptr);
        SetUnnamedTemporaryForTest(true);

        EXPECT_EQ(rc, GetParam().ok ? 0 : -1) << "unnamed " << unnamed;
        EXPECT_EQ(Slurp(path), GetParam().ok ? "new bytes, longer than the old ones" : "old bytes")
            << "unnamed " << unnamed;
        EXPECT_EQ(EntryCount(dir), 1u) << "no temporary remains; unnamed " << unnamed;
    }
}

INSTANTIATE_TEST_SUITE_P(Calls, AtomicWriteSeam,
                         ::testing::Values(SeamCase{"write", {FailWrite, ::fsync, ::rename}, false},
                                           SeamCase{"fsync", {::write, FailFsync, ::rename}, false},
                                           SeamCase{"rename", {::write, ::fsync, FailRename}, false},
                                           SeamCase{"shortWrites", {ShortWrites, ::fsync, ::rename}, true}),
                         [](const auto& info) { return std::string(info.param.label); });

// Exit status that proves the child died inside the injected write and not elsewhere.
constexpr int kDiedWriting = 42;

// Writes half the bytes, then ends the process without any cleanup. Exit 1 marks a failed half
// write.
ssize_t DieHalfway(int fd, const void* data, size_t size)
{
    if (::write(fd, data, size / 2) < 0)
        _exit(1);
    _exit(kDiedWriting);
}

// A forked child dies partway through a 256 KiB write, and the parent checks that the old bytes
// survive. The leftover-temporary check runs only where O_TMPFILE works, since a dead writer's
// named temporary has no one left to remove it.
TEST(WriteFileAtomically, WriterThatDiesHalfwayLeavesTheOldFileAndNoTemporary)
{
    nktest::TempDir dir;
    const auto path = dir.Write("export.bin", "old bytes");
    const std::string bytes(256 * 1024, 'n');

    // Forking lets _exit end only the child, not the test process.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const AtomicWriteCalls dying = {DieHalfway, ::fsync, ::rename};
        SetAtomicWriteCallsForTest(&dying);
        WriteFileAtomically(path.string(), bytes, kPlainFileMode);
        // Reached only if the injected write never ran, which the status check then catches
        // because 0 is not kDiedWriting.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), kDiedWriting) << "the writer died inside its write";

    EXPECT_EQ(Slurp(path), "old bytes");
    // Probes this folder for unnamed-file support and closes the descriptor at once.
    const int unnamed = open(dir.str().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (unnamed < 0)
        GTEST_SKIP() << "this file system has no unnamed files: a dead writer's temporary stays";
    close(unnamed);
    EXPECT_EQ(EntryCount(dir), 1u) << "no temporary remains";
}

// A character device to aim at: where this process may make device nodes
// (root), a private one with the numbers of /dev/null, so a writer that
// wrongly replaced it would not break the machine; otherwise /dev/null, which
// such a process cannot replace anyway.
std::string CharacterDevice(const nktest::TempDir& dir)
{
    const std::string own = dir.str() + "/null";
    if (mknod(own.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0)
        return own;
    // When /dev is writable, returns "" so the case is skipped rather than aimed at the real
    // /dev/null.
    return access("/dev", W_OK) != 0 ? "/dev/null" : "";
}

// A path that is not a regular file, which WriteFileAtomically must refuse.
struct TargetCase {
    const char* label;
    // Makes the target in the folder; its path, or "" when it cannot be made here.
    std::function<std::string(const nktest::TempDir&)> make;
};

void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.label; }

class NotRegularTarget : public ::testing::TestWithParam<TargetCase> {};

// Both modes must return -1 and leave the target's kind, its permission bits and the folder's
// entry count unchanged.
TEST_P(NotRegularTarget, IsRefusedAndStaysWhatItWas)
{
    nktest::TempDir dir;
    const std::string target = GetParam().make(dir);
    if (target.empty())
        GTEST_SKIP() << "cannot make this kind of file here";
    // ModeOf uses lstat, so in the link cases the link itself is compared.
    const mode_t before = ModeOf(target);
    const std::size_t entries = EntryCount(dir);

    EXPECT_EQ(WriteFileAtomically(target, "replacement", kPlainFileMode), -1);
    EXPECT_EQ(WriteFileAtomically(target, "replacement", kPrivateFileMode), -1);
    EXPECT_EQ(ModeOf(target), before) << "same kind, same permissions";
    EXPECT_EQ(EntryCount(dir), entries) << "nothing created";
}

// linkToFifo checks that the kind is judged after the link is followed. danglingLink checks that
// nothing is created through a link whose target is missing.
INSTANTIATE_TEST_SUITE_P(Kinds, NotRegularTarget,
                         ::testing::Values(TargetCase{"characterDevice", CharacterDevice},
                                           TargetCase{"fifo",
                                                      [](const nktest::TempDir& d) {
                                                          const std::string p = d.str() + "/fifo";
                                                          return mkfifo(p.c_str(), 0600) == 0 ? p : std::string();
                                                      }},
                                           TargetCase{"folder",
                                                      [](const nktest::TempDir& d) {
                                                          const std::string p = d.str() + "/folder";
                                                          return mkdir(p.c_str(), 0700) == 0 ? p : std::string();
                                                      }},
                                           TargetCase{"linkToFifo",
                                                      [](const nktest::TempDir& d) {
                                                          const std::string fifo = d.str() + "/fifo";
                                                          const std::string p = d.str() + "/link";
                                                          return mkfifo(fifo.c_str(), 0600) == 0 &&
                                                                         symlink(fifo.c_str(), p.c_str()) == 0
                                                                     ? p
                                                                     : std::string();
                                                      }},
                                           TargetCase{"danglingLink",
                                                      [](const nktest::TempDir& d) {
                                                          const std::string p = d.str() + "/link";
                                                          return symlink((d.str() + "/nothing").c_str(), p.c_str()) == 0
                                                                     ? p
                                                                     : std::string();
                                                      }}),
                         [](const auto& info) { return std::string(info.param.label); });

// A relative link is followed. The real file gets the new bytes and the link stays a link. Two
// entries remain (the link and store), and store holds only real.cfg.
TEST(WriteFileAtomically, LinkIsFollowedAndStays)
{
    nktest::TempDir dir;
    const auto real = dir.Write("store/real.cfg", "old");
    const std::string link = dir.str() + "/netkestra.cfg";
    ASSERT_EQ(symlink("store/real.cfg", link.c_str()), 0);

    ASSERT_EQ(WriteFileAtomically(link, "new", kPrivateFileMode), 0);
    EXPECT_TRUE(S_ISLNK(ModeOf(link)));
    EXPECT_EQ(Slurp(real), "new");
    EXPECT_EQ(EntryCount(dir), 2u) << "no temporary remains";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() / "store"), {}), 1);
}

// Someone else's uid, for links planted by another user.
constexpr uid_t kOtherUser = 65534;

// A link at `linkPath` naming `target`, owned by `owner`.
bool PlantLink(const std::string& target, const std::string& linkPath, uid_t owner)
{
    // lchown changes the link itself, not its target, and both steps must succeed.
    return symlink(target.c_str(), linkPath.c_str()) == 0 && lchown(linkPath.c_str(), owner, owner) == 0;
}

// Giving a link to another uid needs root, so the test runs as root. In a world-writable sticky
// folder, a link is followed only when the writer or the folder's owner owns it. Another user's
// link is refused even when reached through the writer's own link. Without the sticky bit, or with
// only the owner able to write the folder, such links are followed.
TEST(WriteFileAtomically, LinksInASharedStickyFolderAreFollowedOnlyWhenTheirOwnerMayBeTrusted)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a link to another user takes root";
    struct Case {
        const char* label;
        mode_t folderMode;
        uid_t folderOwner;
        uid_t linkOwner;
        // A link of this user in front of the planted one.
        bool throughOwnLink;
        bool followed;
    } cases[] = {
        {"othersLinkInStickyFolder", 01777, 0, kOtherUser, false, false},
        {"othersLinkBehindOwnLink", 01777, 0, kOtherUser, true, false},
        {"ownLinkInStickyFolder", 01777, 0, 0, false, true},
        {"folderOwnersLink", 01777, kOtherUser, kOtherUser, false, true},
        {"othersLinkInStickyFolderOnlyItsOwnerWrites", 01755, 0, kOtherUser, false, true},
        {"othersLinkInFolderWithoutStickyBit", 0777, 0, kOtherUser, false, true},
    };
    for (const Case& c : cases) {
        nktest::TempDir home;
        nktest::TempDir shared;
        const auto victim = home.Write(".bashrc", "the user's own");
        ASSERT_EQ(chmod(victim.c_str(), 0644), 0);
        ASSERT_EQ(chmod(shared.str().c_str(), c.folderMode), 0);
        ASSERT_EQ(chown(shared.str().c_str(), c.folderOwner, c.folderOwner), 0);
        const std::string planted = shared.str() + "/Lobby(192.168.1.20).cfg";
        ASSERT_TRUE(PlantLink(victim.string(), planted, c.linkOwner)) << c.label;
        std::string written = planted;
        // The writer's own link points at the planted one. This case fails if only the first link
        // in the chain is judged.
        if (c.throughOwnLink) {
            written = shared.str() + "/mine.cfg";
            ASSERT_TRUE(PlantLink(planted, written, 0)) << c.label;
        }

        for (const bool unnamed : {true, false}) {
            SetUnnamedTemporaryForTest(unnamed);
            const int rc = WriteFileAtomically(written, "exported", kPlainFileMode);
            SetUnnamedTemporaryForTest(true);
            EXPECT_EQ(rc, c.followed ? 0 : -1) << c.label << " unnamed " << unnamed;
            EXPECT_EQ(Slurp(victim), c.followed ? "exported" : "the user's own") << c.label << " unnamed " << unnamed;
            EXPECT_TRUE(S_ISLNK(ModeOf(planted))) << c.label << " the link stays";
            EXPECT_EQ(EntryCount(shared), c.throughOwnLink ? 2u : 1u) << c.label << " no temporary remains";
            EXPECT_EQ(EntryCount(home), 1u) << c.label << " no temporary remains";
        }
    }
}

// A new file gets mode & ~umask, e.g. plain under umask 027 gives 0640. A replaced file keeps its
// old bits limited by the given mode, whatever the umask: 0755 with plain gives 0644, and 0644
// with private gives 0600. The umask-0 rows show plain creating 0666 and private 0600.
TEST(WriteFileAtomically, ANewFileGetsTheGivenModeLessTheUmaskAReplacedOneKeepsItsOwnWithinIt)
{
    struct Case {
        mode_t umask;
        mode_t mode;
        mode_t created;
        mode_t before;  // of the file replaced
        mode_t after;
    } cases[] = {
        {022, kPlainFileMode, 0644, 0600, 0600},  // a re-export over a private file
        {027, kPlainFileMode, 0640, 0604, 0604},
        {0, kPlainFileMode, 0666, 0640, 0640},
        {022, kPlainFileMode, 0644, 0666, 0666},
        {022, kPlainFileMode, 0644, 0755, 0644},  // nothing made executable
        {022, kPrivateFileMode, 0600, 0400, 0400},
        {0, kPrivateFileMode, 0600, 0644, 0600},  // the program's own files stay private
    };
    nktest::TempDir dir;
    const std::string existing = dir.Write("existing.bin", "old").string();
    for (const Case& c : cases) {
        const std::string fresh = dir.str() + "/fresh.bin";
        for (const bool unnamed : {true, false}) {
            // Removed each round so fresh.bin is always created, never replaced.
            std::remove(fresh.c_str());
            ASSERT_EQ(chmod(existing.c_str(), c.before), 0);
            SetUnnamedTemporaryForTest(unnamed);
            const mode_t saved = umask(c.umask);
            const int created = WriteFileAtomically(fresh, "x", c.mode);
            const int replaced = WriteFileAtomically(existing, "y", c.mode);
            umask(saved);
            SetUnnamedTemporaryForTest(true);
            ASSERT_EQ(created, 0);
            ASSERT_EQ(replaced, 0);
            EXPECT_EQ(ModeOf(fresh) & 07777, c.created) << std::oct << c.umask << " " << c.mode << " " << unnamed;
            EXPECT_EQ(ModeOf(existing) & 07777, c.after) << std::oct << c.umask << " " << c.before << " " << unnamed;
            EXPECT_EQ(Slurp(existing), "y");
        }
    }
    // Only existing.bin and fresh.bin may remain.
    EXPECT_EQ(EntryCount(dir), 2u) << "no temporary remains";
}

// A missing parent folder and an empty path both fail with -1.
TEST(WriteFileAtomically, MissingFolderFails)
{
    nktest::TempDir dir;
    EXPECT_EQ(WriteFileAtomically(dir.str() + "/no/such/netkestra.cfg", "x", kPrivateFileMode), -1);
    EXPECT_EQ(WriteFileAtomically("", "x", kPrivateFileMode), -1);
}

}  // namespace
