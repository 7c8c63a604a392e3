/*
 * Checks the include layering scan. The real source tree must hold no upward include. Small trees
 * written into temporary folders must each give exactly one finding, with its file, line and
 * included path as written, or none when every include points down or stays within its layer.
 * ScanLayering walks a root folder and returns the findings, and Describe turns one finding into a
 * failure message.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/support/layering.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(LayeringScan, RealTreeHasNoUpwardInclude)
{
    // Each finding is reported as a separate failure, so every upward include in the tree is
    // listed, not only the first.
    const auto found = nktest::ScanLayering(NK_SOURCE_DIR);
    for (const auto& v : found)
        ADD_FAILURE() << nktest::Describe(v);
}

// One violation: file is its path under the root, content is that file's text, and include and
// line are the path and 1-based line the scan must report.
struct FixtureCase {
    const char* name;
    const char* file;
    const char* content;
    const char* include;
    int line;
};

// Prints only the name, so gtest shows the case by name and not as raw bytes.
void PrintTo(const FixtureCase& c, std::ostream* os) { *os << c.name; }

class LayeringFixture : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(LayeringFixture, ViolationReportedWithFileAndLine)
{
    const FixtureCase& c = GetParam();
    nktest::TempDir root;
    // The header and the core file with a same-layer and a system include must yield nothing, so
    // the one expected finding can only come from c.file.
    root.Write("discovery/y.h", "#pragma once\n");
    root.Write("core/fine.cpp", "#include \"core/other.h\"\n#include <string>\n");
    root.Write(c.file, c.content);

    const auto found = nktest::ScanLayering(root.str());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].file, c.file);
    EXPECT_EQ(found[0].line, c.line);
    EXPECT_EQ(found[0].include, c.include);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LayeringFixture,
    ::testing::Values(FixtureCase{"CoreIncludesDiscovery", "core/x.cpp", "// core code\n#include \"discovery/y.h\"\n",
                                  "discovery/y.h", 2},
                      FixtureCase{"WxBelowGui", "drivers/z.cpp", "#include <string>\n\n  #  include <wx/string.h>\n",
                                  "wx/string.h", 3},
                      FixtureCase{"RelativePathUpward", "core/sub/r.cpp", "#include \"../../discovery/y.h\"\n",
                                  "../../discovery/y.h", 1},
                      FixtureCase{"OperationsIncludeComponents", "operations/o.cpp",
                                  "#include \"GUI/components/Grid.h\"\n", "GUI/components/Grid.h", 1},
                      FixtureCase{"WxInOperations", "operations/w.h", "#include <wx/string.h>\n", "wx/string.h", 1},
                      FixtureCase{"ComponentsIncludeMainWindow", "GUI/components/c.cpp",
                                  "#include \"GUI/MainFrame.h\"\n", "GUI/MainFrame.h", 1}),
    [](const ::testing::TestParamInfo<FixtureCase>& info) { return std::string(info.param.name); });

// Allowed directions: GUI to its components, core and wx; components to drivers, operations and
// wx; drivers to access; operations to drivers.
TEST(LayeringScan, DownwardAndSameLayerIncludesPass)
{
    nktest::TempDir root;
    root.Write("GUI/Main.cpp", "#include <wx/frame.h>\n#include \"GUI/components/Grid.h\"\n#include \"core/Log.h\"\n");
    root.Write("GUI/components/Grid.cpp", "#include <wx/grid.h>\n#include \"drivers/HttpCtrl.h\"\n");
    root.Write("drivers/cwjson/Json.cpp", "#include \"drivers/cwjson/Json.h\"\n#include \"access/CHttpHelper.h\"\n");
    root.Write("operations/Run.cpp", "#include \"drivers/HttpCtrl.h\"\n");
    root.Write("GUI/components/Row.cpp", "#include \"operations/Run.h\"\n");
    EXPECT_TRUE(nktest::ScanLayering(root.str()).empty());
}

}  // namespace
