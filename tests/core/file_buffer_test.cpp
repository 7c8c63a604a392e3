/*
 * Exercises CFileReader, which loads a file into a zero-terminated buffer when constructed, and
 * CFileWriter, which holds bytes given by SetData and writes them to a path. A failed write leaves
 * the old file in place and no extra file behind. Files are made in a per-test TempDir.
 * FifoWatchdog guards the FIFO cases, so a reader that blocks on one is reported instead of
 * hanging the test. SetAtomicWriteCallsForTest swaps the write, fsync and rename calls so that a
 * full disk can be faked.
 */
#include "core/FileBuffer.h"
#include "core/SafeFile.h"
#include "tests/support/fifo_watchdog.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using nk::AtomicWriteCalls;
using nk::SetAtomicWriteCallsForTest;

namespace {

using namespace std::string_literals;

// Reads in binary mode so that embedded zero bytes and the exact size come back unchanged.
std::string ReadAll(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct ReaderCase {
    const char* name;
    // Prepares the file in `dir` and returns its path.
    std::function<std::string(const nktest::TempDir& dir)> make;
    std::string bytes;  // what the reader holds; its size is GetSize()
};

// Lets gtest print a case by its name instead of dumping the std::function member.
void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

class FileReaderCases : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(FileReaderCases, HoldsTheBytesAndAZeroAfterThem)
{
    nktest::TempDir dir;
    const CFileReader reader(GetParam().make(dir));
    const std::string& want = GetParam().bytes;
    // Size is compared as int32, the reader's size type. Refused files (missing, a folder, too
    // large) must still give a non-null buffer with size 0.
    ASSERT_EQ(reader.GetSize(), static_cast<std::int32_t>(want.size()));
    ASSERT_NE(reader.GetData(), nullptr);
    EXPECT_EQ(std::string(reader.GetData(), want.size()), want);
    // The byte after the data must be zero. In the empty cases it is the buffer's only byte.
    EXPECT_EQ(reader.GetData()[want.size()], '\0');
}

// Creates an empty file and extends it with truncate to the given size, so the large cases need no
// data actually written. The extended part reads as zeros.
std::string Sparse(const nktest::TempDir& dir, off_t size)
{
    const auto p = dir.Write("big.bin", "");
    EXPECT_EQ(truncate(p.c_str(), size), 0);
    return p.string();
}

INSTANTIATE_TEST_SUITE_P(
    Files, FileReaderCases,
    ::testing::Values(
        ReaderCase{"FiveBytes", [](const auto& d) { return d.Write("a.txt", "hello").string(); }, "hello"},
        ReaderCase{"Empty", [](const auto& d) { return d.Write("e.txt", "").string(); }, ""},
        ReaderCase{"Missing", [](const auto& d) { return d.str() + "/missing.txt"; }, ""},
        ReaderCase{"Folder", [](const auto& d) { return d.str(); }, ""},
        ReaderCase{"EmbeddedZeros", [](const auto& d) { return d.Write("z.bin", "a\0b\0\0c"s).string(); },
                   "a\0b\0\0c"s},
        ReaderCase{"Utf8Path", [](const auto& d) { return d.Write("Kamera ü 設定.cfg", "x").string(); }, "x"},
        ReaderCase{"Int32MaxBytes", [](const auto& d) { return Sparse(d, INT32_MAX); }, ""},
        ReaderCase{"TwoGiBPlusOne", [](const auto& d) { return Sparse(d, (off_t{1} << 31) + 1); }, ""}),
    [](const ::testing::TestParamInfo<ReaderCase>& info) { return std::string(info.param.name); });

TEST(FileReader, RefusesNewData)
{
    nktest::TempDir dir;
    CFileReader reader(dir.Write("a.txt", "abc").string());
    // The reader's buffer does not take new data: SetData is refused and the file's bytes stay.
    EXPECT_EQ(reader.SetData("xy", 2), -1);
    EXPECT_EQ(std::string(reader.GetData(), reader.GetSize()), "abc");
}

TEST(FileWriter, FreshWriterWritesNothing)
{
    nktest::TempDir dir;
    const CFileWriter writer;
    EXPECT_EQ(writer.GetData(), nullptr);
    EXPECT_EQ(writer.GetSize(), 0);
    // With no data set there is nothing to write, so Write fails before any file is created.
    EXPECT_EQ(writer.Write(dir.str() + "/out.bin"), -1);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "out.bin"));
}

TEST(FileWriter, RefusedSetDataKeepsTheBytesHeld)
{
    CFileWriter writer;
    ASSERT_EQ(writer.SetData("keep", 4), 0);
    // Zero or negative sizes and a null pointer are refused without dropping the four bytes
    // already held.
    EXPECT_EQ(writer.SetData("new", 0), -1);
    EXPECT_EQ(writer.SetData("new", -3), -1);
    EXPECT_EQ(writer.SetData(nullptr, 3), -1);
    ASSERT_EQ(writer.GetSize(), 4);
    EXPECT_EQ(std::string(writer.GetData(), 4), "keep");
}

TEST(FileWriter, WritesEveryByteTruncatingAndAgainElsewhere)
{
    nktest::TempDir dir;
    const auto first = dir.Write("cfg.bin", "a much longer old content");
    const std::string bytes = "x\0y\0\0z"s;
    CFileWriter writer;
    ASSERT_EQ(writer.SetData(bytes.data(), static_cast<std::int32_t>(bytes.size())), 0);
    // The old content is longer than the new, so an exact match proves truncation. The embedded
    // zeros prove the given size, not a zero byte, decides the length.
    EXPECT_EQ(writer.Write(first.string()), 0);
    EXPECT_EQ(ReadAll(first), bytes);
    // The data stays held after a write, so a second Write to another path gives the same bytes.
    EXPECT_EQ(writer.Write(dir.str() + "/second.bin"), 0);
    EXPECT_EQ(ReadAll(dir.path() / "second.bin"), bytes);
}

TEST(FileWriter, FailuresAreMinusOne)
{
    nktest::TempDir dir;
    CFileWriter writer;
    ASSERT_EQ(writer.SetData("data", 4), 0);
    EXPECT_EQ(writer.Write(dir.str() + "/no/such/folder/out.bin"), -1);
    EXPECT_EQ(writer.Write(dir.str()), -1);  // a folder
    const std::string fifo = dir.str() + "/fifo.bin";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A FIFO is not replaced by a regular file. lstat below confirms the path itself is still a
    // FIFO.
    EXPECT_EQ(writer.Write(fifo), -1) << "only a regular file is replaced";
    struct stat st {};
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// Takes the place of write: every call fails with ENOSPC, as on a full disk.
ssize_t DiskFull(int, const void*, size_t)
{
    errno = ENOSPC;
    return -1;
}

TEST(FileWriter, FullDiskLeavesTheOldFileAndNoTemporary)
{
    nktest::TempDir dir;
    const auto path = dir.Write("export.bin", "the previous export");
    CFileWriter writer;
    ASSERT_EQ(writer.SetData("a new export, longer than the old one", 37), 0);
    // Only the write slot gets DiskFull; fsync and rename stay the real calls. The substitute is
    // cleared with nullptr before any check runs, so it covers only this one Write.
    const AtomicWriteCalls full = {DiskFull, ::fsync, ::rename};
    SetAtomicWriteCallsForTest(&full);
    const std::int32_t rc = writer.Write(path.string());
    SetAtomicWriteCallsForTest(nullptr);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(ReadAll(path), "the previous export");
    // Exactly one entry in the folder: the old export, with no temporary file left from the failed
    // attempt.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(FileWriter, NewFileGetsThePlainFileMode)
{
    nktest::TempDir dir;
    CFileWriter writer;
    ASSERT_EQ(writer.SetData("cfg", 3), 0);
    // 0640 is 0666 with the umask bits 027 cleared. The new file must get the ordinary mode
    // filtered by the umask.
    const mode_t saved = umask(027);
    const std::int32_t rc = writer.Write(dir.str() + "/export.bin");
    // The process-wide umask is restored before any assertion, so a failure cannot leave 027 in
    // force for later tests.
    umask(saved);
    ASSERT_EQ(rc, 0);
    struct stat st {};
    ASSERT_EQ(stat((dir.str() + "/export.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(FileReader, FifoIsNeitherWaitedOnNorRead)
{
    nktest::TempDir dir;
    const std::string fifo = dir.str() + "/firmware.bin";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    {
        // No writer: opening it for reading would wait for one.
        nktest::FifoWatchdog watchdog(fifo);
        const CFileReader reader(fifo);
        // Finish returning false means the reader's open blocked on the FIFO.
        EXPECT_TRUE(watchdog.Finish()) << "the reader waited on the FIFO";
        EXPECT_EQ(reader.GetSize(), 0);
        EXPECT_EQ(reader.GetData()[0], '\0');
    }
    {
        // A writer with bytes waiting: still not read.
        const int writeEnd = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(writeEnd, 0);
        ASSERT_EQ(write(writeEnd, "bytes", 5), 5);
        const CFileReader reader(fifo);
        EXPECT_EQ(reader.GetSize(), 0);
        close(writeEnd);
    }
}

}  // namespace
