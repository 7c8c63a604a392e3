// Over-long texts in the drivers' HTTP replies: every text a driver takes
// from a device's reply into a record or a report that becomes a table cell
// keeps at most kDiscoveredTextMax bytes and is cut on a UTF-8 character
// boundary, whichever family and operation read it. Each road meets a
// simulated device on loopback whose texts are 60,000 bytes long with a
// three-byte character across the bound.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/CharCodes.h"
#include "core/DeviceInfo.h"
#include "core/xml/XmlElement.h"
#include "discovery/DiscoverText.h"
#include "drivers/ICatchDvrHttpCtrl.h"
#include "drivers/ONVIFHttpCtrl.h"
#include "drivers/SDM705HttpCtrl.h"
#include "drivers/TKR61VVHttpCtrl.h"
#include "drivers/ValueIPHttpCtrl.h"
#include "drivers/ZentarionP2HttpCtrl.h"
#include "tests/drivers/support/loopback_sim.h"
#include "tests/drivers/support/recording_callback.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace device_text_cut_test {

using nk::kDiscoveredTextMax;

const std::int32_t kTimeoutMs = 2000;
const char kUser[] = "admin";
const char kPassword[] = "secret1";
const char kSdm705Key[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqr";
const std::size_t kLength = 60000;

// `kLength` bytes of `letter` with a three-byte character that starts one
// byte before the bound, so a cut at the bound would split it.
std::string LongText(char letter)
{
    std::string text(kDiscoveredTextMax - 1, letter);
    text += "\xE4\xB8\xAD";
    text += std::string(kLength - text.size(), letter);
    return text;
}

// Digits only (an address text is read as a run of digits and dots).
std::string LongDigits() { return std::string(kLength, '7'); }

std::string Leaf(const std::string& record, const char* path)
{
    XmlElement root;
    std::string text;
    if (root.Parse(record) != 0 || root.GetText(path, text) != 0)
        return "<missing>";
    return text;
}

std::string Given()
{
    XmlElement record;
    EXPECT_EQ(record.Parse(MakeDeviceInfoTemplate("1.0")), 0);
    record.SetText("MacAddr", "02:00:00:00:CC:01");
    record.SetText("Ipv4/Addr", "127.0.0.1");
    return record.ToString();
}

// The one report of a command, "<none>" without one.
std::string Reported(const std::function<void(HttpCtrlCallback)>& run)
{
    nktest::RecordingCallback recorder;
    run(recorder.Callback());
    EXPECT_EQ(recorder.Count(), 1u);
    const auto results = recorder.Results();
    return results.empty() ? "<none>" : results.front();
}

struct Field {
    const char* path;  // in the record; "" for a report that is the text itself
    std::string sent;  // the device's text
};

struct Road {
    const char* what;
    const char* personality;
    const char* address;
    nksim::AuthMode auth;
    std::map<std::string, std::string> options;
    // Runs the driver's operation against the device at `address`; the
    // record or the report it gave.
    std::function<std::string(const std::string& address)> run;
    std::vector<Field> fields;
};

std::vector<Road> Roads()
{
    const std::string a = LongText('a'), b = LongText('b'), c = LongText('c'), digits = LongDigits();
    return {
        {"iCatch recorder's brief (search information)",
         "icatch",
         "127.0.0.137",
         nksim::AuthMode::Basic,
         {{"model", a}, {"version", b}, {"name", c}},
         [](const std::string& at) { return ICatchDvrHttpCtrl(kTimeoutMs).GetSystemInfo(Given(), at); },
         {{"ModelName", a}, {"FwVer", b}, {"DeviceName", c}}},
        {"iCatch recorder's settings (login)",
         "icatch",
         "127.0.0.137",
         nksim::AuthMode::Basic,
         {{"gateway", a}, {"dns", b}, {"mask", c}},
         [](const std::string& at) {
             return Reported([&](HttpCtrlCallback cb) {
                 ICatchDvrHttpCtrl(kTimeoutMs).Login("k", at, kUser, kPassword, std::move(cb));
             });
         },
         {{"Ipv4/Gateway", a}, {"Ipv4/DNS1", b}, {"Ipv4/Mask", c}}},
        {"older recorder's information (search information)",
         "dvr-p2",
         "127.0.0.138",
         nksim::AuthMode::None,
         {{"model", a}, {"version", b}, {"name", c}},
         [](const std::string& at) { return ZentarionP2HttpCtrl(kTimeoutMs).GetSystemInfo(Given(), at); },
         {{"ModelName", a}, {"FwVer", b}, {"DeviceName", c}}},
        {"TKR61VV network (search information)",
         "tkr61vv",
         "127.0.0.139",
         nksim::AuthMode::Basic,
         {{"gateway", digits}, {"dns", digits}},
         [](const std::string& at) { return TKR61VVHttpCtrl(kTimeoutMs).GetSystemInfo(Given(), at); },
         {{"Ipv4/Gateway", digits}, {"Ipv4/DNS1", digits}}},
        {"TKR61VV name (login)",
         "tkr61vv",
         "127.0.0.139",
         nksim::AuthMode::Basic,
         {{"name", a}},
         [](const std::string& at) {
             return Reported([&](HttpCtrlCallback cb) {
                 TKR61VVHttpCtrl(kTimeoutMs).Login("k", at, kUser, kPassword, std::move(cb));
             });
         },
         {{"", a}}},
        {"ONVIF firmware and web port (login)",
         "onvif",
         "127.0.0.140",
         nksim::AuthMode::Basic,
         {{"firmware", a}, {"http_port", b}},
         [](const std::string& at) {
             return Reported([&](HttpCtrlCallback cb) {
                 ONVIFHttpCtrl(kTimeoutMs).Login("k", at, kUser, kPassword, std::move(cb));
             });
         },
         {{"FwVer", a}, {"HttpPort", b}}},
        {"ValueIP name and version (login)",
         "valueip",
         "127.0.0.141",
         nksim::AuthMode::Basic,
         {{"name", a}, {"version", b}},
         [](const std::string& at) {
             return Reported([&](HttpCtrlCallback cb) {
                 ValueIPHttpCtrl(kTimeoutMs).Login("k", at, kUser, kPassword, std::move(cb));
             });
         },
         {{"DeviceName", a}, {"FwVer", b}}},
        {"SDM705 firmware (login)",
         "sdm705",
         "127.0.0.142",
         nksim::AuthMode::Basic,
         {{"sys_ver", a}, {"key", kSdm705Key}},
         [](const std::string& at) {
             return Reported([&](HttpCtrlCallback cb) {
                 SDM705HttpCtrl(kTimeoutMs).Login("k", at, kUser, kPassword, std::move(cb));
             });
         },
         {{"FwVer", a}}},
    };
}

TEST(DeviceTextCut, EveryDriverRoadCutsADevicesLongTextsOnACharacterBoundary)
{
    nktest::TempDir home;
    nktest::ScopedEnv env;
    // No secrets file can be found in the user's folders.
    env.Set("HOME", home.str());
    env.Set("XDG_CONFIG_HOME", home.str());
    env.Set("NETKESTRA_TKR61VV_TOKEN", "42");
    env.Set("NETKESTRA_SDM705_KEY", kSdm705Key);
    for (const Road& road : Roads()) {
        SCOPED_TRACE(road.what);
        nksim::Config config = nktest::BasicDevice(road.personality, road.personality, "02:00:00:00:CC:02",
                                                   road.address, kUser, kPassword);
        config.realm = road.personality;
        config.auth = road.auth;
        config.options.insert(road.options.begin(), road.options.end());
        nktest::LoopbackSim device(config);
        const std::string result = road.run(device.Addr());
        for (const Field& field : road.fields) {
            const std::string kept = *field.path ? Leaf(result, field.path) : result;
            SCOPED_TRACE(*field.path ? field.path : "report");
            EXPECT_LE(kept.size(), kDiscoveredTextMax);
            EXPECT_GE(kept.size(), kDiscoveredTextMax - 3) << "more cut than the bound asks";
            EXPECT_EQ(field.sent.compare(0, kept.size(), kept), 0) << "not the start of the device's text";
            EXPECT_TRUE(nk::IsUtf8Text(kept)) << "cut inside a character";
        }
    }
}

}  // namespace device_text_cut_test
