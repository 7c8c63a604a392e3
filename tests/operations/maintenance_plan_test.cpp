// The road each maintenance command (export, import, factory default,
// reboot) plans for a checked row, and the option bits of an import.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "operations/MaintenanceRules.h"

namespace {

using namespace nk;

using Road = MaintenanceRoad;
using Command = MaintenanceCommand;

// The expected plan for one command and row. driver is empty except on the Driver road, and
// category is -1 where the road uses none. content says whether an import carries a path, the file
// bytes or nothing.
struct PlanCase {
    const char* what;
    Command command;
    MaintenanceRow row;
    Road road;
    std::string driver;
    int category;
    bool ipv6;
    bool fwInfoKey;
    ImportContent content;
    bool importOptions;
};

// The defaults give a checked, unlocked IPCAM row with no kind, so most cases name only the
// protocol.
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

constexpr auto kNone = ImportContent::None;
constexpr auto kPath = ImportContent::Path;
constexpr auto kBytes = ImportContent::FileBytes;

// The table sets category numbers as IPCAM 1, NVR 4 and the maker's name 0, while any other name
// ("Camera") refuses the job. Afreey always gets 5 and DynaColor 6, whatever the category cell
// says. Locked rows are still exported, but import, factory default and reboot pass them over, as
// they do unchecked rows. For NVR rows with a kind, reboot runs the driver named by the kind,
// while factory default of kind "DVR" runs "ZTIPCam". Only the camera import over a job sends file
// bytes with option bits; Afreey and DynaColor imports send a path.
const PlanCase kPlanCases[] = {
    // export: every checked row, locked ones too
    {"export ValueIP", Command::Export, Row("ValueIP"), Road::Driver, "ValueIP", -1, false, false, kNone, false},
    {"export locked camera", Command::Export, Row("ZTIPCam", "IPCAM", true), Road::Job, "", 1, true, false, kNone,
     false},
    {"export recorder", Command::Export, Row("ZTDVR", "NVR"), Road::Job, "", 4, true, false, kNone, false},
    {"export maker's name", Command::Export, Row("ZTIPCam", "Zentarion"), Road::Job, "", 0, true, false, kNone, false},
    {"export unknown category", Command::Export, Row("ZTIPCam", "Camera"), Road::Refused, "", -1, true, false, kNone,
     false},
    {"export Afreey", Command::Export, Row("Afreey", "Camera"), Road::Job, "", 5, true, false, kNone, false},
    {"export DynaColor", Command::Export, Row("DynaColor", "N/A"), Road::Job, "", 6, true, false, kNone, false},
    // import
    {"import camera", Command::Import, Row("ZTIPCam"), Road::Job, "", 1, true, false, kBytes, true},
    {"import Afreey", Command::Import, Row("Afreey"), Road::Job, "", 5, true, false, kPath, false},
    {"import DynaColor", Command::Import, Row("DynaColor"), Road::Job, "", 6, true, false, kPath, false},
    {"import ValueIP", Command::Import, Row("ValueIP"), Road::Driver, "ValueIP", -1, true, true, kNone, false},
    // no import road reaches the iCatch recorders: refused, so the row reads "Fail"
    {"import I-Catch", Command::Import, Row("I-Catch"), Road::Refused, "", -1, false, false, kNone, false},
    {"import iCatch driver", Command::Import, Row("ICatchDvr"), Road::Refused, "", -1, false, false, kNone, false},
    {"import locked", Command::Import, Row("ZTIPCam", "IPCAM", true), Road::PassedOver, "", -1, false, false, kNone,
     false},
    // factory default
    {"default Afreey", Command::LoadDefault, Row("Afreey"), Road::Job, "", 5, false, false, kNone, false},
    {"default DynaColor", Command::LoadDefault, Row("DynaColor"), Road::Job, "", 6, false, false, kNone, false},
    {"default ValueIP", Command::LoadDefault, Row("ValueIP"), Road::Driver, "ValueIP", -1, false, false, kNone, false},
    {"default recorder", Command::LoadDefault, Row("ZTDVR", "NVR", false, true, "DVR"), Road::Driver, "ZTIPCam", -1,
     true, true, kNone, false},
    {"default locked", Command::LoadDefault, Row("ValueIP", "IPCAM", true), Road::PassedOver, "", -1, false, false,
     kNone, false},
    {"default unchecked", Command::LoadDefault, Row("Afreey", "IPCAM", false, false), Road::PassedOver, "", -1, false,
     false, kNone, false},
    // reboot
    {"reboot Afreey", Command::Reboot, Row("Afreey"), Road::Job, "", 5, false, false, kNone, false},
    {"reboot DynaColor", Command::Reboot, Row("DynaColor"), Road::Job, "", 6, false, false, kNone, false},
    {"reboot SDM705", Command::Reboot, Row("SDM705"), Road::Driver, "SDM705", -1, false, false, kNone, false},
    {"reboot TKR61VV", Command::Reboot, Row("TKR61VV"), Road::Driver, "TKR61VV", -1, false, false, kNone, false},
    {"reboot ValueIP", Command::Reboot, Row("ValueIP"), Road::Driver, "ValueIP", -1, false, false, kNone, false},
    {"reboot recorder kind", Command::Reboot, Row("ZTP3", "NVR", false, true, "DVR"), Road::Driver, "DVR", -1, true,
     true, kNone, false},
    {"reboot protocol DVR, other kind", Command::Reboot, Row("DVR", "NVR", false, true, "ZTIPCam"), Road::Driver,
     "ZTIPCam", -1, true, true, kNone, false},
    {"reboot camera", Command::Reboot, Row("ZTIPCam"), Road::Driver, "ZTIPCam", -1, true, true, kNone, false},
    {"reboot locked", Command::Reboot, Row("SDM705", "IPCAM", true), Road::PassedOver, "", -1, false, false, kNone,
     false},
    {"reboot unchecked", Command::Reboot, Row("ZTIPCam", "IPCAM", false, false), Road::PassedOver, "", -1, false, false,
     kNone, false},
};

// A value-parameterised suite: each kPlanCases entry runs ChoosesTheRoad once, under its own name.
class MaintenancePlanTest : public testing::TestWithParam<PlanCase> {};

TEST_P(MaintenancePlanTest, ChoosesTheRoad)
{
    const PlanCase& c = GetParam();
    const MaintenancePlan plan = PlanMaintenance(c.command, c.row);
    EXPECT_EQ(plan.road, c.road);
    // A passed-over row is checked only for its road; the test leaves the plan's other fields
    // free.
    if (c.road == Road::PassedOver)
        return;
    EXPECT_EQ(plan.driver, c.driver);
    // Driver-road rows carry -1 in the table, but the category is not compared there, so the plan
    // may hold any value on that road.
    if (c.road != Road::Driver) {
        EXPECT_EQ(plan.category, c.category);
    }
    EXPECT_EQ(plan.ipv6, c.ipv6);
    EXPECT_EQ(plan.fwInfoKey, c.fwInfoKey);
    EXPECT_EQ(plan.content, c.content);
    EXPECT_EQ(plan.importOptions, c.importOptions);
}

// gtest accepts only letters, digits and underscores in parameter names, so every other character
// becomes '_', and "export maker's name" turns into "export_maker_s_name". The cast keeps
// std::isalnum from receiving a negative char, which is undefined. Two cases whose names map to
// the same text would make gtest reject the suite.
std::string CaseName(const testing::TestParamInfo<PlanCase>& info)
{
    std::string name;
    for (const char* p = info.param.what; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

// "Rows" prefixes every generated test name, and CaseName supplies the rest.
INSTANTIATE_TEST_SUITE_P(Rows, MaintenancePlanTest, testing::ValuesIn(kPlanCases), CaseName);

// Each exclusion flag sets its own bit, 1, 2 and 4 in argument order, and the bits combine by OR,
// so all three together give 7.
TEST(ImportOptionBits, EachExclusionHasItsBit)
{
    EXPECT_EQ(ImportOptionBits(false, false, false), 0);
    EXPECT_EQ(ImportOptionBits(true, false, false), 1);
    EXPECT_EQ(ImportOptionBits(false, true, false), 2);
    EXPECT_EQ(ImportOptionBits(false, false, true), 4);
    EXPECT_EQ(ImportOptionBits(true, true, true), 7);
}

}  // namespace
