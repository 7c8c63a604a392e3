// The road each maintenance command (export, import, factory default,
// reboot) plans for a checked row, and the option bits of an import.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "GUI/MaintenanceRules.h"

namespace {

using namespace nk;

using Road = MaintenanceRoad;
using Command = MaintenanceCommand;

// One table row: the command and row given to PlanMaintenance, followed by the plan fields
// expected back. When the road is kPassedOver only road is compared, so the other fields in those
// rows are filler.
struct PlanCase {
    const char* what;
    Command command;
    MaintenanceRow row;
    Road road;
    std::string driver;
    // Expected plan.category. It is compared only for non-driver roads, which is why every kDriver
    // row carries -1 here.
    int category;
    bool ipv6;
    bool fwInfoKey;
    ImportContent content;
    bool importOptions;
};

// Builds a row with the common defaults (category "IPCAM", unlocked, checked, empty kind), so most
// cases only name a protocol. Pass locked=true or checked=false to reach the passed-over cases.
MaintenanceRow Row(const char* protocol, const char* category = "IPCAM", bool locked = false, bool checked = true,
                   const char* kind = "")
{
    MaintenanceRow row;
    row.protocol = protocol;
    row.category = category;
    row.locked = locked;
    row.checked = checked;
    row.kind = kind;
    return row;
}

// Short aliases so each expected content fits in a table row.
constexpr auto kNone = ImportContent::kNone;
constexpr auto kPath = ImportContent::kPath;
constexpr auto kBytes = ImportContent::kFileBytes;

// Locked rows differ by command here. Export of a locked camera is still expected to plan a job,
// while locked rows under import, default and reboot are passed over. Category strings pick the
// expected number: "IPCAM" 1, "NVR" 4, "Zentarion" 0, and "Camera" is refused. Afreey and
// DynaColor expect 5 and 6 even with "Camera" or "N/A". For recorder rows with a kind, the
// expected driver follows the kind rather than the protocol: protocol "DVR" with kind "ZTIPCam"
// expects driver "ZTIPCam".
const PlanCase kPlanCases[] = {
    // export: every checked row, locked ones too
    {"export ValueIP", Command::kExport, Row("ValueIP"), Road::kDriver, "ValueIP", -1, false, false, kNone, false},
    {"export locked camera", Command::kExport, Row("ZTIPCam", "IPCAM", true), Road::kJob, "", 1, true, false, kNone,
     false},
    {"export recorder", Command::kExport, Row("ZTDVR", "NVR"), Road::kJob, "", 4, true, false, kNone, false},
    {"export maker's name", Command::kExport, Row("ZTIPCam", "Zentarion"), Road::kJob, "", 0, true, false, kNone,
     false},
    {"export unknown category", Command::kExport, Row("ZTIPCam", "Camera"), Road::kRefused, "", -1, true, false, kNone,
     false},
    {"export Afreey", Command::kExport, Row("Afreey", "Camera"), Road::kJob, "", 5, true, false, kNone, false},
    {"export DynaColor", Command::kExport, Row("DynaColor", "N/A"), Road::kJob, "", 6, true, false, kNone, false},
    // import
    {"import camera", Command::kImport, Row("ZTIPCam"), Road::kJob, "", 1, true, false, kBytes, true},
    {"import Afreey", Command::kImport, Row("Afreey"), Road::kJob, "", 5, true, false, kPath, false},
    {"import DynaColor", Command::kImport, Row("DynaColor"), Road::kJob, "", 6, true, false, kPath, false},
    {"import ValueIP", Command::kImport, Row("ValueIP"), Road::kDriver, "ValueIP", -1, true, true, kNone, false},
    // no import road reaches the iCatch recorders: refused, so the row reads "Fail"
    {"import I-Catch", Command::kImport, Row("I-Catch"), Road::kRefused, "", -1, false, false, kNone, false},
    {"import iCatch driver", Command::kImport, Row("ICatchDvr"), Road::kRefused, "", -1, false, false, kNone, false},
    {"import locked", Command::kImport, Row("ZTIPCam", "IPCAM", true), Road::kPassedOver, "", -1, false, false, kNone,
     false},
    // factory default
    {"default Afreey", Command::kLoadDefault, Row("Afreey"), Road::kJob, "", 5, false, false, kNone, false},
    {"default DynaColor", Command::kLoadDefault, Row("DynaColor"), Road::kJob, "", 6, false, false, kNone, false},
    {"default ValueIP", Command::kLoadDefault, Row("ValueIP"), Road::kDriver, "ValueIP", -1, false, false, kNone,
     false},
    {"default recorder", Command::kLoadDefault, Row("ZTDVR", "NVR", false, true, "DVR"), Road::kDriver, "ZTIPCam", -1,
     true, true, kNone, false},
    {"default locked", Command::kLoadDefault, Row("ValueIP", "IPCAM", true), Road::kPassedOver, "", -1, false, false,
     kNone, false},
    {"default unchecked", Command::kLoadDefault, Row("Afreey", "IPCAM", false, false), Road::kPassedOver, "", -1, false,
     false, kNone, false},
    // reboot
    {"reboot Afreey", Command::kReboot, Row("Afreey"), Road::kJob, "", 5, false, false, kNone, false},
    {"reboot DynaColor", Command::kReboot, Row("DynaColor"), Road::kJob, "", 6, false, false, kNone, false},
    {"reboot SDM705", Command::kReboot, Row("SDM705"), Road::kDriver, "SDM705", -1, false, false, kNone, false},
    {"reboot TKR61VV", Command::kReboot, Row("TKR61VV"), Road::kDriver, "TKR61VV", -1, false, false, kNone, false},
    {"reboot ValueIP", Command::kReboot, Row("ValueIP"), Road::kDriver, "ValueIP", -1, false, false, kNone, false},
    {"reboot recorder kind", Command::kReboot, Row("ZTP3", "NVR", false, true, "DVR"), Road::kDriver, "DVR", -1, true,
     true, kNone, false},
    {"reboot protocol DVR, other kind", Command::kReboot, Row("DVR", "NVR", false, true, "ZTIPCam"), Road::kDriver,
     "ZTIPCam", -1, true, true, kNone, false},
    {"reboot camera", Command::kReboot, Row("ZTIPCam"), Road::kDriver, "ZTIPCam", -1, true, true, kNone, false},
    {"reboot locked", Command::kReboot, Row("SDM705", "IPCAM", true), Road::kPassedOver, "", -1, false, false, kNone,
     false},
    {"reboot unchecked", Command::kReboot, Row("ZTIPCam", "IPCAM", false, false), Road::kPassedOver, "", -1, false,
     false, kNone, false},
};

// Empty fixture that exists only so TEST_P can draw each PlanCase through GetParam.
class MaintenancePlanTest : public testing::TestWithParam<PlanCase> {};

TEST_P(MaintenancePlanTest, ChoosesTheRoad)
{
    const PlanCase& c = GetParam();
    // The plan depends only on the command and the row, so each case stands alone with no shared
    // state between cases.
    const MaintenancePlan plan = PlanMaintenance(c.command, c.row);
    EXPECT_EQ(plan.road, c.road);
    // A passed-over row plans nothing, so the remaining fields are left unchecked.
    if (c.road == Road::kPassedOver)
        return;
    EXPECT_EQ(plan.driver, c.driver);
    // Driver plans are not checked for category. Every other field is still compared, including
    // driver, which must be empty for job and refused roads.
    if (c.road != Road::kDriver) {
        EXPECT_EQ(plan.category, c.category);
    }
    EXPECT_EQ(plan.ipv6, c.ipv6);
    EXPECT_EQ(plan.fwInfoKey, c.fwInfoKey);
    EXPECT_EQ(plan.content, c.content);
    EXPECT_EQ(plan.importOptions, c.importOptions);
}

// Turns a case description into a gtest parameter name, which may hold only letters, digits and
// underscores. For example "export maker's name" becomes "export_maker_s_name". Two descriptions
// that map to the same name would clash, so each "what" must stay distinct after this mapping.
std::string CaseName(const testing::TestParamInfo<PlanCase>& info)
{
    std::string name;
    for (const char* p = info.param.what; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

// Runs ChoosesTheRoad once per kPlanCases entry, naming each run through CaseName.
INSTANTIATE_TEST_SUITE_P(Rows, MaintenancePlanTest, testing::ValuesIn(kPlanCases), CaseName);

// Each of the three flags owns one bit: first 1, second 2, third 4. All three set combine to 1|2|4
// = 7, which shows the bits never overlap.
TEST(ImportOptionBits, EachExclusionHasItsBit)
{
    EXPECT_EQ(ImportOptionBits(false, false, false), 0);
    EXPECT_EQ(ImportOptionBits(true, false, false), 1);
    EXPECT_EQ(ImportOptionBits(false, true, false), 2);
    EXPECT_EQ(ImportOptionBits(false, false, true), 4);
    EXPECT_EQ(ImportOptionBits(true, true, true), 7);
}

}  // namespace
