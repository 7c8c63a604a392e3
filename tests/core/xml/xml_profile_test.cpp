// The profile interface: values by section and key in a document or a file.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/xml/XmlDocument.h"
#include "core/xml/XmlProfile.h"
#include "tests/support/temp_dir.h"

using nk::kXmlDefaultDeclaration;
using nk::kXmlKindFile;
using nk::kXmlKindMemory;
using nk::kXmlMaxDepth;

namespace {

// Reads in binary mode so bytes compare exactly. A file that cannot be opened gives an empty
// string, because the iterator range is then empty.
std::string ReadBytes(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Each profile test starts from an in-memory document with a declaration and an empty root.
XmlDocument EmptyRoot() { return XmlDocument("<?xml version=\"1.0\"?><root/>", kXmlKindMemory); }

TEST(XmlProfile, SetStringCreatesTheSectionPath)
{
    XmlDocument doc = EmptyRoot();
    // Backslashes separate the section segments, and each segment becomes a nested element. The
    // key becomes an attribute of the last one. Success returns 1.
    EXPECT_EQ(XmlSetString("a\\b", "k", "v", {}, &doc), 1);
    const XmlElement* a = doc.Root()->FindByKeyPath("a");
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->ChildCount(), 1u);
    const XmlElement* b = a->Child(0);
    EXPECT_EQ(b->GetName(), "b");
    ASSERT_EQ(b->AttributeCount(), 1u);
    EXPECT_EQ(b->Attribute(0)->GetName(), "k");
    EXPECT_EQ(b->Attribute(0)->GetValue(), "v");

    // A second value reuses the path; a new value replaces the old one.
    EXPECT_EQ(XmlSetString("a\\b", "k", "w&<", {}, &doc), 1);
    // Writing a key to section "a" reuses the existing a element, so the root still has one child.
    EXPECT_EQ(XmlSetString("a", "k2", "x", {}, &doc), 1);
    EXPECT_EQ(doc.Root()->ChildCount(), 1u);
    // Values are stored escaped and read back decoded.
    EXPECT_EQ(b->Attribute(0)->RawValue(), "w&amp;&lt;");
    EXPECT_EQ(XmlGetString("a\\b", "k", "d", {}, &doc), "w&<");
    EXPECT_EQ(doc.GetValue("a", "k2"), "x");
    // An empty section puts the key on the root element itself.
    EXPECT_EQ(XmlSetString("", "top", "1", {}, &doc), 1);
    EXPECT_EQ(doc.GetValue("", "top"), "1");
}

TEST(XmlProfile, MissingSectionOrKeyGivesTheDefault)
{
    XmlDocument doc = EmptyRoot();
    XmlSetString("net", "ip", "10.0.0.2", {}, &doc);
    EXPECT_EQ(XmlGetString("net", "mask", "255.0.0.0", {}, &doc), "255.0.0.0");
    EXPECT_EQ(XmlGetString("wan", "ip", "none", {}, &doc), "none");
    // "ip" is an attribute of net, not a child element, so "net\\ip" is a missing section and the
    // empty default comes back.
    EXPECT_EQ(XmlGetString("net\\ip", "ip", "", {}, &doc), "");
    // GetValue takes no default and gives "" for anything missing.
    EXPECT_EQ(doc.GetValue("wan", "ip"), "");
    EXPECT_EQ(XmlGetInt("net", "port", 554, {}, &doc), 554);
    // A default at the widest type's maximum comes back unchanged.
    EXPECT_EQ(XmlGetUInt64("net", "port", std::numeric_limits<uint64_t>::max(), {}, &doc),
              std::numeric_limits<uint64_t>::max());
    EXPECT_FLOAT_EQ(XmlGetFloat("net", "gain", 1.5f, {}, &doc), 1.5f);
    // An empty value reads as missing.
    XmlSetString("net", "empty", "", {}, &doc);
    EXPECT_EQ(XmlGetString("net", "empty", "d", {}, &doc), "d");
}

TEST(XmlProfile, SetValueWithoutValueOrKeyDestroys)
{
    XmlDocument doc = EmptyRoot();
    XmlSetString("a\\b", "k", "v", {}, &doc);
    XmlSetString("a\\b", "j", "w", {}, &doc);
    // A missing value removes only that attribute, and the other key in the section stays.
    EXPECT_EQ(XmlSetString("a\\b", "k", std::nullopt, {}, &doc), 1);
    EXPECT_EQ(doc.GetValue("a\\b", "k"), "");
    EXPECT_EQ(doc.GetValue("a\\b", "j"), "w");
    // With neither key nor value the whole section element goes, while its parent a stays.
    // SetValue reports a bool instead of the int that the Xml* functions return.
    EXPECT_TRUE(doc.SetValue("a\\b", std::nullopt, std::nullopt));
    EXPECT_EQ(doc.Root()->FindByKeyPath("a\\b"), nullptr);
    EXPECT_NE(doc.Root()->FindByKeyPath("a"), nullptr);
}

TEST(XmlProfile, SectionDeeperThanTheCapIsRefused)
{
    XmlDocument doc = EmptyRoot();
    std::string section = "s";
    for (size_t i = 1; i < kXmlMaxDepth; ++i)
        section += "\\s";
    // A section of kXmlMaxDepth segments is refused with 0, and no element of the path is created.
    EXPECT_EQ(XmlSetString(section, "k", "v", {}, &doc), 0);
    EXPECT_EQ(doc.Root()->ChildCount(), 0u);
    section.resize(section.size() - 2);
    // With one segment fewer, kXmlMaxDepth - 1, the path is accepted.
    EXPECT_EQ(XmlSetString(section, "k", "v", {}, &doc), 1);
    EXPECT_EQ(XmlGetString(section, "k", "", {}, &doc), "v");
}

TEST(XmlProfile, TypedValuesRoundTripAndSaturate)
{
    XmlDocument doc = EmptyRoot();
    XmlSetInt("n", "i", -5, {}, &doc);
    EXPECT_EQ(doc.GetValue("n", "i"), "-5");
    EXPECT_EQ(XmlGetInt("n", "i", 0, {}, &doc), -5);
    XmlSetUInt("n", "u", 4000000000u, {}, &doc);
    EXPECT_EQ(XmlGetUInt("n", "u", 0, {}, &doc), 4000000000u);
    XmlSetInt64("n", "i64", std::numeric_limits<int64_t>::min(), {}, &doc);
    EXPECT_EQ(XmlGetInt64("n", "i64", 0, {}, &doc), std::numeric_limits<int64_t>::min());
    XmlSetUInt64("n", "u64", std::numeric_limits<uint64_t>::max(), {}, &doc);
    EXPECT_EQ(XmlGetUInt64("n", "u64", 0, {}, &doc), std::numeric_limits<uint64_t>::max());
    XmlSetFloat("n", "f", 2.25f, {}, &doc);
    // A float is written with six decimals, so 2.25 is stored as "2.250000".
    EXPECT_EQ(doc.GetValue("n", "f"), "2.250000");
    EXPECT_FLOAT_EQ(XmlGetFloat("n", "f", 0, {}, &doc), 2.25f);

    XmlSetString("n", "big", "99999999999", {}, &doc);
    XmlSetString("n", "small", "-99999999999", {}, &doc);
    XmlSetString("n", "huge", "999999999999999999999999", {}, &doc);
    XmlSetString("n", "text", "12abc", {}, &doc);
    // Values out of range saturate to the limits of the type asked for, so "99999999999" reads as
    // INT32_MAX as an int.
    EXPECT_EQ(XmlGetInt("n", "big", 0, {}, &doc), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(XmlGetInt("n", "small", 0, {}, &doc), std::numeric_limits<int32_t>::min());
    // The same text read as unsigned 32-bit saturates to UINT32_MAX.
    EXPECT_EQ(XmlGetUInt("n", "big", 0, {}, &doc), std::numeric_limits<uint32_t>::max());
    EXPECT_EQ(XmlGetInt64("n", "huge", 0, {}, &doc), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(XmlGetUInt64("n", "huge", 0, {}, &doc), std::numeric_limits<uint64_t>::max());
    // Digits are read up to the first non-digit, so "12abc" gives 12.
    EXPECT_EQ(XmlGetInt("n", "text", 0, {}, &doc), 12);
}

TEST(XmlProfile, CodePagesConvertThroughIconv)
{
    XmlDocument doc = EmptyRoot();
    // A UTF-16 value is stored as UTF-8 bytes.
    EXPECT_EQ(XmlSetWide("s", "w", u"caf\u00e9 \u20ac", {}, &doc), 1);
    EXPECT_EQ(doc.GetValue("s", "w"), "caf\xC3\xA9 \xE2\x82\xAC");
    // Code page 1252 turns each of these characters into a single byte.
    EXPECT_EQ(XmlGetStringCodePage("s", "w", "d\xC3\xA9", 1252, {}, &doc), "caf\xE9 \x80");
    // The default is copied unchanged; an unknown code page copies the value.
    EXPECT_EQ(XmlGetStringCodePage("s", "none", "d\xC3\xA9", 1252, {}, &doc), "d\xC3\xA9");
    // An unknown code page copies the stored UTF-8 unchanged.
    EXPECT_EQ(XmlGetStringCodePage("s", "w", "", 99999, {}, &doc), "caf\xC3\xA9 \xE2\x82\xAC");
    // A character the code page lacks leaves the text as it was.
    XmlSetWide("s", "cjk", u"\u4e2d", {}, &doc);
    // A character that code page 1252 lacks makes the conversion fail, and the stored UTF-8 is
    // returned.
    EXPECT_EQ(XmlGetStringCodePage("s", "cjk", "", 1252, {}, &doc), "\xE4\xB8\xAD");
}

TEST(XmlProfile, BinaryValuesRoundTrip)
{
    XmlDocument doc = EmptyRoot();
    // Enough bytes for several Base64 lines, so the stored text holds "__".
    std::mt19937 random(7);
    std::string bytes(200, '\0');
    for (char& b : bytes)
        b = static_cast<char>(random() & 0xFF);
    EXPECT_EQ(XmlSetBinary("bin", "blob", bytes.data(), bytes.size(), {}, &doc), 1);
    const std::string stored = doc.GetValue("bin", "blob");
    EXPECT_NE(stored.find("__"), std::string::npos);
    // The stored attribute holds no CR or LF.
    EXPECT_EQ(stored.find_first_of("\r\n"), std::string::npos);
    // The length argument caps the decoded bytes, and asking for exactly 200 returns all of them.
    EXPECT_EQ(XmlGetBinary("bin", "blob", "", bytes.size(), {}, &doc), bytes);
    // At most the bytes asked for; a missing value decodes the default text.
    EXPECT_EQ(XmlGetBinary("bin", "blob", "", 3, {}, &doc), bytes.substr(0, 3));
    // The default is Base64 text. It decodes to 3 bytes, fewer than the 16 allowed.
    EXPECT_EQ(XmlGetBinary("bin", "none", "AAEC", 16, {}, &doc), std::string("\x00\x01\x02", 3));

    nktest::TempDir dir;
    const std::string path = (dir.path() / "b.xml").string();
    // The path overloads create the file. Asking for 1000 bytes still gives back just the 200
    // stored.
    EXPECT_EQ(XmlSetBinary("bin", "blob", bytes.data(), bytes.size(), path), 1);
    EXPECT_EQ(XmlGetBinary("bin", "blob", "", 1000, path), bytes);
}

TEST(XmlProfileFile, SetStringOnAMissingFileCreatesIt)
{
    nktest::TempDir dir;
    const std::string path = (dir.path() / "p.xml").string();
    EXPECT_EQ(XmlSetString("a\\b", "k", "v", path), 1);
    const std::string bytes = ReadBytes(path);
    // A new file starts with the default declaration, and its root is named "root".
    EXPECT_EQ(bytes.rfind(kXmlDefaultDeclaration, 0), 0u) << bytes;
    XmlDocument loaded(path, kXmlKindFile);
    EXPECT_EQ(loaded.Status(), 0);
    EXPECT_EQ(loaded.Root()->GetName(), "root");
    EXPECT_EQ(loaded.GetValue("a\\b", "k"), "v");

    EXPECT_EQ(XmlGetString("a\\b", "k", "d", path), "v");
    EXPECT_EQ(XmlSetInt("a", "n", 7, path), 1);
    EXPECT_EQ(XmlGetInt("a", "n", 0, path), 7);
    // A second write to the same file keeps the value written first.
    EXPECT_EQ(XmlGetString("a\\b", "k", "d", path), "v");
}

TEST(XmlProfileFile, UnsavableOrUnreadableFileIsLeftUntouched)
{
    nktest::TempDir dir;
    // A folder that does not exist: nothing to write into.
    const std::string inMissingFolder = (dir.path() / "no" / "p.xml").string();
    // A write that cannot be saved returns 0 and creates no file.
    EXPECT_EQ(XmlSetString("a", "k", "v", inMissingFolder), 0);
    EXPECT_FALSE(std::filesystem::exists(inMissingFolder));
    // A name that is a folder cannot be read and must not be replaced.
    std::filesystem::create_directory(dir.path() / "folder.xml");
    EXPECT_EQ(XmlSetString("a", "k", "v", (dir.path() / "folder.xml").string()), 0);
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "folder.xml"));

    // A file whose end tags are missing loads only in part: saving that part
    // would lose the rest.
    const std::string broken = "<?xml version=\"1.0\"?>\n<root><a k=\"1\"><b>\n";
    const std::filesystem::path path = dir.Write("broken.xml", broken);
    // Each writer, rename included, returns 0. The file's bytes stay exactly as written.
    EXPECT_EQ(XmlSetString("a", "k", "2", path.string()), 0);
    EXPECT_EQ(XmlSetInt("a", "k", 2, path.string()), 0);
    EXPECT_EQ(XmlRenameElement("a", "c", path.string()), 0);
    EXPECT_EQ(ReadBytes(path), broken);
}

TEST(XmlProfileFile, RenameAndListElements)
{
    nktest::TempDir dir;
    const std::filesystem::path path = dir.Write("l.xml",
                                                 "<?xml version=\"1.0\"?>\n<root><lan ip=\"10.0.0.2\" name=\"a&amp;b\">"
                                                 "<cam/><nvr/></lan></root>\n");
    std::vector<std::string> names;
    std::vector<std::string> values;
    // Both list calls return a count. Attribute values are decoded, so "a&amp;b" comes back as
    // "a&b".
    EXPECT_EQ(XmlListAttributes("lan", names, values, path.string()), 2);
    EXPECT_EQ(names, (std::vector<std::string>{"ip", "name"}));
    EXPECT_EQ(values, (std::vector<std::string>{"10.0.0.2", "a&b"}));
    EXPECT_EQ(XmlListChildren("lan", names, path.string()), 2);
    EXPECT_EQ(names, (std::vector<std::string>{"cam", "nvr"}));
    // A missing section returns 0 and empties the vector, which held cam and nvr before.
    EXPECT_EQ(XmlListChildren("wan", names, path.string()), 0);
    EXPECT_TRUE(names.empty());

    // The rename takes the element's full key path but only a new last name. Afterwards the old
    // path finds nothing, so a second rename returns 0.
    EXPECT_EQ(XmlRenameElement("lan\\nvr", "dvr", path.string()), 1);
    EXPECT_EQ(XmlListChildren("lan", names, path.string()), 2);
    EXPECT_EQ(names, (std::vector<std::string>{"cam", "dvr"}));
    EXPECT_EQ(XmlRenameElement("lan\\nvr", "x", path.string()), 0);

    XmlDocument doc(path.string(), kXmlKindFile);
    // The document overload renames in memory, and the children move with the renamed element.
    EXPECT_EQ(XmlRenameElement("lan", "net", {}, &doc), 1);
    EXPECT_NE(doc.Root()->FindByKeyPath("net\\cam"), nullptr);
}

}  // namespace
