#include "core/SafeFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/temp_dir.h"

namespace {

std::string Slurp(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(ReadRegularFile, ReadsRegularFilesAndRefusesEverythingElseUnopened)
{
    nktest::TempDir dir;
    const std::string file = dir.Write("a.xml", "<a>1</a>").string();
    ASSERT_EQ(mkfifo((dir.str() + "/fifo.xml").c_str(), 0600), 0);
    ASSERT_EQ(mkdir((dir.str() + "/folder.xml").c_str(), 0700), 0);
    ASSERT_EQ(symlink(file.c_str(), (dir.str() + "/link.xml").c_str()), 0);
    dir.Write("big.xml", std::string(101, 'x'));

    struct Case {
        const char* name;
        bool follow;
        ReadFileStatus status;
    } cases[] = {
        {"a.xml", false, ReadFileStatus::Ok},
        {"fifo.xml", true, ReadFileStatus::NotRegular}, // would block for ever if opened
        {"folder.xml", true, ReadFileStatus::NotRegular},
        {"link.xml", false, ReadFileStatus::Link},
        {"link.xml", true, ReadFileStatus::Ok},
        {"big.xml", true, ReadFileStatus::TooLarge},
        {"missing.xml", true, ReadFileStatus::Missing},
    };
    for (const Case& c : cases) {
        std::string out = "stale";
        EXPECT_EQ(ReadRegularFile(dir.str() + "/" + c.name, 100, c.follow, out), c.status) << c.name;
        EXPECT_EQ(out, c.status == ReadFileStatus::Ok ? "<a>1</a>" : "") << c.name;
    }
    std::string out;
    EXPECT_EQ(ReadRegularFile("", 100, true, out), ReadFileStatus::Missing);
}

TEST(WriteFileAtomically, ReplacesTheFile)
{
    nktest::TempDir dir;
    const auto path = dir.Write("netkestra.cfg", "old old old");
    ASSERT_EQ(WriteFileAtomically(path.string(), "new"), 0);
    EXPECT_EQ(Slurp(path), "new");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

ssize_t FailWrite(int, const void*, size_t)
{
    errno = ENOSPC;
    return -1;
}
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

struct SeamCase {
    const char* label;
    AtomicWriteCalls calls;
    bool ok;
};

void PrintTo(const SeamCase& c, std::ostream* os) { *os << c.label; }

class AtomicWriteSeam : public ::testing::TestWithParam<SeamCase> {};

TEST_P(AtomicWriteSeam, FailureLeavesTheOldFileAndNoTemporary)
{
    nktest::TempDir dir;
    const auto path = dir.Write("netkestra.cfg", "old bytes");
    SetAtomicWriteCallsForTest(&GetParam().calls);
    const int rc = WriteFileAtomically(path.string(), "new bytes, longer than the old ones");
    SetAtomicWriteCallsForTest(nullptr);

    EXPECT_EQ(rc, GetParam().ok ? 0 : -1);
    EXPECT_EQ(Slurp(path), GetParam().ok ? "new bytes, longer than the old ones" : "old bytes");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no temporary remains";
}

INSTANTIATE_TEST_SUITE_P(Calls, AtomicWriteSeam,
    ::testing::Values(SeamCase{"write", {FailWrite, ::fsync, ::rename}, false},
        SeamCase{"fsync", {::write, FailFsync, ::rename}, false},
        SeamCase{"rename", {::write, ::fsync, FailRename}, false},
        SeamCase{"shortWrites", {ShortWrites, ::fsync, ::rename}, true}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(WriteFileAtomically, MissingFolderFails)
{
    nktest::TempDir dir;
    EXPECT_EQ(WriteFileAtomically(dir.str() + "/no/such/netkestra.cfg", "x"), -1);
    EXPECT_EQ(WriteFileAtomically("", "x"), -1);
}

} // namespace
