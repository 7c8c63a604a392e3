// What the settings, language, main-window and driver code rely on when they
// use the core services together.
#include "core/DeviceInfo.h"
#include "core/FileBuffer.h"
#include "core/xml/XmlElement.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace std::string_literals;

// One named check; it runs inside the test body, so an ASSERT in it returns from the lambda while
// still failing the test.
struct CallerCase {
    const char* name;
    std::function<void()> check;
};

// Prints the case name in place of the function object.
void PrintTo(const CallerCase& c, std::ostream* os) { *os << c.name; }

class CoreCallers : public ::testing::TestWithParam<CallerCase> {};

TEST_P(CoreCallers, Holds) { GetParam().check(); }

INSTANTIATE_TEST_SUITE_P(
    Table, CoreCallers,
    ::testing::Values(
        // The built-in English text closes an element with another name.
        CallerCase{"EndTagClosesInnermostElement",
                   [] {
                       XmlElement e;
                       // The end tag names another element yet closes opt00, which keeps its text.
                       ASSERT_EQ(e.Parse("<opt00>All</listitem>"), 0);
                       EXPECT_EQ(e.GetName(), "opt00");
                       std::string text;
                       EXPECT_EQ(e.GetText("opt00", text), 0);
                       EXPECT_EQ(text, "All");
                   }},
        // A missing or empty settings file starts an empty document.
        CallerCase{"EmptyTextGivesEmptyRoot",
                   [] {
                       XmlElement e;
                       // Empty text parses as success to a root named root with no children.
                       ASSERT_EQ(e.Parse(""), 0);
                       EXPECT_EQ(e.GetName(), "root");
                       EXPECT_EQ(e.ChildCount(), 0u);
                   }},
        CallerCase{"NoRootOrMissingEndTagFailsAndKeepsTheElement",
                   [] {
                       XmlElement e;
                       ASSERT_EQ(e.Parse("<a>1</a>"), 0);
                       // Two failing parses, one with no element and one without a closing tag,
                       // return -1 and leave the tree from the first parse untouched, as ToString
                       // shows.
                       EXPECT_EQ(e.Parse("<!-- only a comment -->"), -1);
                       EXPECT_EQ(e.Parse("<a><b>1</b>"), -1);
                       EXPECT_EQ(e.ToString(), "<a>1</a>");
                   }},
        // The main window marks a record of the maker's binary protocol.
        CallerCase{"SetAttributeOnTheRecordRoot",
                   [] {
                       XmlElement r;
                       ASSERT_EQ(r.Parse(MakeDeviceInfoTemplate("1.0")), 0);
                       // SetAttribute only changes attributes the element already has: version is
                       // in the template, vendor is not, so that call returns -1 and adds nothing.
                       EXPECT_EQ(r.SetAttribute("DeviceInfo", "version", "0.0"), 0);
                       EXPECT_EQ(r.SetAttribute("DeviceInfo", "vendor", "x"), -1);  // never added
                       std::string version;
                       EXPECT_EQ(r.GetAttribute("DeviceInfo", "version", version), 0);
                       EXPECT_EQ(version, "0.0");
                       // rfind with position 0 is a starts-with check: the written record must
                       // open with the changed root tag.
                       EXPECT_EQ(r.ToString().rfind("<DeviceInfo version=\"0.0\">", 0), 0u);
                   }},
        // Records are written encoded so they reparse; the language writer
        // uses the decoded form.
        CallerCase{"ToStringEncodesDecodedVariantDoesNot",
                   [] {
                       XmlElement r;
                       ASSERT_EQ(r.Parse(MakeDeviceInfoTemplate("1.0")), 0);
                       // DeviceInfoKey[7] is used as an element name; its text holds <, & and
                       // quotes, which ToString must escape.
                       ASSERT_EQ(r.SetText(DeviceInfoKey[7], "Lobby <1> & \"hall\""), 0);
                       const std::string line = r.ToString();
                       // The raw text must not appear in the encoded record, yet reparsing that
                       // record must give it back unchanged.
                       EXPECT_EQ(line.find("Lobby <1>"), std::string::npos) << line;
                       XmlElement again;
                       ASSERT_EQ(again.Parse(line), 0);
                       std::string name;
                       EXPECT_EQ(again.GetText(DeviceInfoKey[7], name), 0);
                       EXPECT_EQ(name, "Lobby <1> & \"hall\"");
                       // The decoded form keeps the text as written.
                       EXPECT_NE(r.ToDecodedString().find("Lobby <1> & \"hall\""), std::string::npos);
                   }},
        // A file's bytes carry no zero of their own: callers parse exactly
        // (data, size), never past it.
        CallerCase{"FileParsedAsDataAndSize",
                   [] {
                       nktest::TempDir dir;
                       const auto path = dir.Write("netkestra.cfg",
                                                   "<netkestracfg><Timeout>6</Timeout></netkestracfg>");
                       const CFileReader file(path.string());
                       ASSERT_GT(file.GetSize(), 0);
                       XmlElement cfg;
                       // The view covers exactly GetSize bytes of the file's data.
                       ASSERT_EQ(cfg.Parse(std::string_view(file.GetData(), file.GetSize())), 0);
                       std::string timeout;
                       EXPECT_EQ(cfg.GetText("Timeout", timeout), 0);
                       EXPECT_EQ(timeout, "6");

                       CFileWriter out;
                       const std::string line = cfg.ToString();
                       // Writing the record back goes through SetData then Write, both returning 0
                       // on success; rereading must give the same bytes.
                       ASSERT_EQ(out.SetData(line.data(), static_cast<std::int32_t>(line.size())), 0);
                       ASSERT_EQ(out.Write(path.string()), 0);
                       const CFileReader back(path.string());
                       EXPECT_EQ(std::string(back.GetData(), back.GetSize()), line);
                   }}),
    [](const ::testing::TestParamInfo<CallerCase>& info) { return std::string(info.param.name); });

}  // namespace
