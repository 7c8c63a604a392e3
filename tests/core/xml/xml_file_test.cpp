/*
 * Checks how XmlDocument loads from and saves to files: UTF-16 files with a byte-order mark in
 * both directions, wide file names, missing files and FIFOs that load as an empty root, and
 * ciphered files. A document is built from a path or a text plus a kind, and Save with no path
 * writes back to the file name it kept. Saves go through AtomicWriteCalls, which
 * SetAtomicWriteCallsForTest can replace to make a write fail; each test puts the real calls back
 * right after the save. Each test works in its own TempDir, so counting the directory entries
 * shows whether a failed save left anything behind.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/stat.h>

#include "core/SafeFile.h"
#include "core/xml/XmlDocument.h"
#include "core/xml/XmlElement.h"
#include "tests/support/fifo_watchdog.h"
#include "tests/support/temp_dir.h"

using nk::AtomicWriteCalls;
using nk::kXmlDefaultDeclaration;
using nk::kXmlKindFile;
using nk::kXmlKindFileUtf16;
using nk::kXmlKindMemory;
using nk::kXmlKindRegistry;
using nk::kXmlKindWideFile;
using nk::SetAtomicWriteCallsForTest;
using nk::XmlCipher;
using nk::XmlUtf8ToUtf16;

namespace {

// Reads the file as raw bytes so that encodings and line ends can be compared exactly; a missing
// file gives an empty string.
std::string ReadBytes(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Toy cipher: XOR with a fixed byte, output as long as the input.
class XorCipher : public XmlCipher {
public:
    // The unnamed long arguments are ignored; both directions apply the same XOR, which undoes
    // itself, so decrypting the encrypted bytes gives the input back.
    long Encrypt(const unsigned char* in, long n, long, unsigned char* out, long size, long) override
    {
        return Apply(in, n, out, size);
    }
    long Decrypt(const unsigned char* in, long n, long, unsigned char* out, long size, long) override
    {
        return Apply(in, n, out, size);
    }

private:
    // Returns 0 when the output buffer is smaller than the input, otherwise n, the number of bytes
    // written.
    static long Apply(const unsigned char* in, long n, unsigned char* out, long size)
    {
        if (n > size)
            return 0;
        for (long i = 0; i < n; ++i)
            out[i] = in[i] ^ 0x5A;
        return n;
    }
};

TEST(XmlFile, Utf16SaveWritesTwoBytesPerCharacter)
{
    nktest::TempDir dir;
    const std::string path = (dir.path() / "w.xml").string();
    XmlDocument doc("<?xml version=\"1.0\"?><a>\xC3\xA9</a>", kXmlKindMemory);
    ASSERT_EQ(doc.Save(path, true, kXmlKindFileUtf16), 1);

    // Saving pretty-prints, with CRLF line ends and a tab before nested content; the two-byte
    // UTF-8 character becomes the single unit 0xE9.
    const std::string text = "<?xml version=\"1.0\"?>\r\n<a>\r\n\t\xE9\r\n</a>\r\n";  // as Latin-1 code units
    // The file starts with the little-endian byte-order mark, then each character as its low byte
    // and a zero high byte, which holds because every character here is below 0x100.
    std::string expected = "\xFF\xFE";
    for (const char c : text) {
        expected += c;
        expected += '\0';
    }
    EXPECT_EQ(ReadBytes(path), expected);
}

TEST(XmlFile, Utf16FileLoadsAsUtf8)
{
    nktest::TempDir dir;
    const std::u16string text = u"<?xml version=\"1.0\"?><a>\U0001F600</a>";
    std::string bytes = "\xFF\xFE";
    // Builds little-endian UTF-16 by hand; the emoji lies outside the basic plane and takes two
    // char16_t units, a surrogate pair.
    for (const char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    const auto path = dir.Write("u.xml", bytes);
    XmlDocument doc(path.string(), kXmlKindFile);
    EXPECT_EQ(doc.Status(), 0);
    ASSERT_NE(doc.Root(), nullptr);
    ASSERT_EQ(doc.Root()->ContentCount(), 1u);
    // The surrogate pair is loaded as one four-byte UTF-8 sequence.
    EXPECT_EQ(doc.Root()->Content(0)->GetValue(), "\xF0\x9F\x98\x80");
}

TEST(XmlFile, MissingFileGivesEmptyRootAndKeepsTheName)
{
    nktest::TempDir dir;
    const std::string path = (dir.path() / "new.xml").string();
    // A path that does not exist still loads with status 0 and a default root, and the path is
    // kept so that a later Save() can write there.
    XmlDocument doc(path, kXmlKindFile);
    EXPECT_EQ(doc.Status(), 0);
    ASSERT_NE(doc.Root(), nullptr);
    EXPECT_EQ(doc.Root()->ToString(), "<root/>");
    doc.Root()->AddChild(std::make_unique<XmlElement>(nullptr, "k"));
    EXPECT_EQ(doc.Save(), 1);
    // The new file gets the default declaration ahead of the pretty-printed root.
    EXPECT_EQ(ReadBytes(path), std::string(kXmlDefaultDeclaration) + "\r\n<root>\r\n\t<k/>\r\n</root>\r\n");
}

TEST(XmlFile, FifoLoadsAsAMissingFileWithoutWaiting)
{
    nktest::TempDir dir;
    const std::string path = (dir.path() / "pipe.xml").string();
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    nktest::FifoWatchdog watchdog(path);
    // Opening a FIFO for reading can block until a writer appears; the load is expected to treat
    // it as a missing file instead.
    XmlDocument doc(path, kXmlKindFile);
    EXPECT_TRUE(watchdog.Finish()) << "loading waited on the FIFO";
    ASSERT_NE(doc.Root(), nullptr);
    EXPECT_EQ(doc.Root()->ToString(), "<root/>");
}

TEST(XmlFile, WideFileNameLoads)
{
    nktest::TempDir dir;
    const auto path = dir.Write("\xC3\xA9.xml", "<?xml version=\"1.0\"?><a>t</a>");
    const std::u16string wide = u"\u00E9.xml";
    // The path is built from UTF-16 pieces, and FileName gives it back in UTF-8, equal to the
    // narrow path of the file on disk.
    XmlDocument doc(XmlUtf8ToUtf16(dir.str() + "/") + wide, kXmlKindWideFile);
    EXPECT_EQ(doc.Status(), 0);
    EXPECT_TRUE(doc.WideName());
    EXPECT_EQ(doc.FileName(), path.string());
    EXPECT_EQ(doc.Root()->GetName(), "a");
}

TEST(XmlFile, SaveFailuresReturnZero)
{
    nktest::TempDir dir;
    XmlDocument fromMemory("<?xml version=\"1.0\"?><a/>", kXmlKindMemory);
    // A document read from memory has no file name, so Save() without a path fails.
    EXPECT_EQ(fromMemory.Save(), 0);
    EXPECT_EQ(fromMemory.Save(dir.str() + "/no-such-dir/x.xml"), 0);
    // The registry and memory kinds are refused as targets for a file path.
    EXPECT_EQ(fromMemory.Save(dir.str() + "/r.xml", true, kXmlKindRegistry), 0);
    EXPECT_EQ(fromMemory.Save(dir.str() + "/m.xml", true, kXmlKindMemory), 0);
    const std::string fifo = dir.str() + "/fifo.xml";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(fromMemory.Save(fifo), 0) << "only a regular file is replaced";
    struct stat st {};
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    // Only the FIFO is in the folder, so none of the failed saves left a file or a temporary
    // behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "nothing created";

    // Without a declaration the kept file name is dropped.
    const auto path = dir.Write("plain.xml", "<a/>");
    XmlDocument noDecl(path.string(), kXmlKindFile);
    EXPECT_EQ(noDecl.Status(), 1);
    EXPECT_EQ(noDecl.Save(), 0);
}

// Replaces write with a call that always fails as if the disk were full, setting errno to ENOSPC
// and returning -1.
ssize_t DiskFull(int, const void*, size_t)
{
    errno = ENOSPC;
    return -1;
}

TEST(XmlFile, FullDiskLeavesTheOldFileAndNoTemporary)
{
    nktest::TempDir dir;
    const auto path = dir.Write("s.xml", "<?xml version=\"1.0\"?><old/>");
    XmlDocument doc(path.string(), kXmlKindFile);
    doc.Root()->AddContent("a longer text than the old file held", 0);
    // Only write is replaced; fsync and rename stay the real calls.
    const AtomicWriteCalls full = {DiskFull, ::fsync, ::rename};
    for (const int kind : {kXmlKindFile, kXmlKindFileUtf16}) {
        SetAtomicWriteCallsForTest(&full);
        const int rc = doc.Save({}, true, kind);
        // The override is cleared right after the save, so later writes use the real calls.
        SetAtomicWriteCallsForTest(nullptr);
        EXPECT_EQ(rc, 0) << kind;
        EXPECT_EQ(ReadBytes(path), "<?xml version=\"1.0\"?><old/>") << kind;
        // The old file keeps its bytes and is the only entry in the folder, for both the UTF-8 and
        // the UTF-16 writer.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << kind;
    }
}

TEST(XmlFile, NewFileGetsThePlainFileMode)
{
    nktest::TempDir dir;
    XmlDocument doc("<?xml version=\"1.0\"?><a/>", kXmlKindMemory);
    // umask 027 clears group write and every bit for others; 0666 under this mask gives the
    // expected 0640.
    const mode_t saved = umask(027);
    const int rc = doc.Save(dir.str() + "/new.xml");
    // The mask is restored before the ASSERT below can end the test early.
    umask(saved);
    ASSERT_EQ(rc, 1);
    struct stat st {};
    ASSERT_EQ(stat((dir.str() + "/new.xml").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(XmlFile, CipherRoundTrip)
{
    nktest::TempDir dir;
    const std::string path = (dir.path() / "c.xml").string();
    XorCipher cipher;
    XmlDocument doc("<?xml version=\"1.0\"?><a x=\"1\">secret</a>", kXmlKindMemory);
    ASSERT_EQ(doc.Save(path, true, kXmlKindFile, &cipher), 1);
    const std::string stored = ReadBytes(path);
    EXPECT_EQ(stored.find("secret"), std::string::npos);
    ASSERT_FALSE(stored.empty());

    // Loading with the same cipher decrypts the file, but the document then reports no file name.
    XmlDocument back(path, kXmlKindFile, &cipher);
    EXPECT_EQ(back.Status(), 0);
    ASSERT_NE(back.Root(), nullptr);
    EXPECT_EQ(back.Root()->ToString(), "<a x=\"1\">secret</a>");
    EXPECT_EQ(back.FileName(), "");

    std::string memory;
    doc.SaveToMemory(memory, true, &cipher);
    // SaveToMemory with the cipher gives exactly the bytes that were written to the file.
    EXPECT_EQ(memory, stored);
}

TEST(XmlFile, SaveOnCloseWritesAtDestruction)
{
    nktest::TempDir dir;
    const auto path = dir.Write("s.xml", "<?xml version=\"1.0\"?><a/>");
    {
        XmlDocument doc(path.string(), kXmlKindFile);
        // With save-on-close set, the document writes itself back to its file, pretty-printed,
        // when it goes out of scope.
        doc.SetSaveOnClose(true);
        doc.Root()->AddContent("saved", 0);
    }
    EXPECT_EQ(ReadBytes(path), "<?xml version=\"1.0\"?>\r\n<a>\r\n\tsaved\r\n</a>\r\n");
}

}  // namespace
