// The older recorders' information driver against a simulated recorder on
// loopback: which of model, version and name land in the record and how the
// two names complete each other, every way the page is refused or unreadable
// (the record then comes back byte for byte), device texts that need
// encoding, and the credential-free request.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "access/NetworkStartup.h"
#include "core/DeviceInfo.h"
#include "core/xml/XmlElement.h"
#include "drivers/DriverFactory.h"
#include "drivers/ZentarionP2HttpCtrl.h"
#include "drivers/ZentarionP3HttpCtrl.h"
#include "tests/netlab/netlab.h"
#include "tests/sim/codec.h"
#include "tests/support/temp_dir.h"

using nk::NetworkStartup;

namespace {

const std::int32_t kTimeoutMs = 2000;
const char kAddress[] = "127.0.0.120";

// The simulated recorder: started on first use, alive until the program ends.
class Recorder {
public:
    // A function-local static: one recorder is started on first use and serves every test in the
    // program. Each test must therefore undo its changes through Reset.
    static Recorder& Instance()
    {
        static Recorder recorder;
        return recorder;
    }

    netlab::Sim& sim()
    {
        // The simulator is started only on the first call; later calls return the running one.
        if (sim_)
            return *sim_;
        nksim::Config c;
        c.name = "dvr-p2";
        c.personality = "dvr-p2";
        c.mac = "02:00:00:00:D2:01";
        c.addresses = {kAddress};
        // The port is 0 here, and Addr reads the port in use back from the running simulator
        // through http_port().
        c.http_port = 0;
        c.auth = nksim::AuthMode::None;
        c.lifetime_s = 600;
        std::string error;
        sim_ = netlab::StartSim(c, "", folder_.str(), &error);
        // A reference must be returned and no test can run without the recorder, so the failure is
        // recorded and the process aborts.
        if (!sim_) {
            ADD_FAILURE() << "cannot start the recorder: " << error;
            std::abort();
        }
        return *sim_;
    }

    std::string Addr() { return std::string(kAddress) + ":" + std::to_string(sim().http_port()); }

    // Each key is remembered so that Reset can send it again; key and value are both escaped for
    // the command.
    bool SetOption(const std::string& key, const std::string& value)
    {
        options_.insert(key);
        return sim().Command("option " + nksim::Escape(key) + " " + nksim::Escape(value));
    }
    // Clears every runtime switch, then sends each option set since the last Reset without a
    // value. Emptying the set means a second Reset sends only the clear.
    void Reset()
    {
        EXPECT_TRUE(sim().Clear("all"));
        for (const auto& key : options_)
            EXPECT_TRUE(sim().Command("option " + nksim::Escape(key)));
        options_.clear();
    }

private:
    // Private, so only Instance builds it, and NetworkStartup runs before the first simulator
    // start.
    Recorder() { NetworkStartup(); }

    nktest::TempDir folder_;
    std::unique_ptr<netlab::Sim> sim_;
    std::set<std::string> options_;
};

// A discovery record with values of its own in every field the driver may
// touch, and a DeviceName encoding that is not the template's.
std::string Given()
{
    // Every field differs from the page's values ("ZT-DVR8", "2.1.0", "Lobby"), so a comparison
    // shows exactly which fields the driver replaced.
    XmlElement root;
    EXPECT_EQ(root.Parse(MakeDeviceInfoTemplate("1.2")), 0);
    root.SetText("Protocol", "ZTP2");
    root.SetText("Ipv4/Addr", kAddress);
    root.SetText("MacAddr", "02:00:00:00:D2:01");
    root.SetText("ModelName", "old model");
    root.SetText("FwVer", "0.9");
    root.SetText("DeviceName", "old name");
    // The "utf-8" encoding stays in Completed's expected record, so the driver must keep the given
    // record's encoding, not the "us-ascii" of a fresh record.
    root.SetAttribute("DeviceName", "encoding", "utf-8");
    return root.ToString();
}

// The given record with the three fields set.
std::string Completed(const std::string& model, const std::string& version, const std::string& name)
{
    // Only the three texts are replaced on a re-parsed Given, so any other change the driver makes
    // to the record fails the comparison.
    XmlElement root;
    EXPECT_EQ(root.Parse(Given()), 0);
    root.SetText("ModelName", model);
    root.SetText("FwVer", version);
    root.SetText("DeviceName", name);
    return root.ToString();
}

// Every test gets a new driver, while the single recorder is reset after each one.
class DvrInfoTest : public ::testing::Test {
protected:
    void SetUp() override { recorder().sim(); }
    void TearDown() override { recorder().Reset(); }
    static Recorder& recorder() { return Recorder::Instance(); }

    ZentarionP2HttpCtrl driver_{kTimeoutMs};
};

// unchanged means the driver must return the given record byte for byte. model, version and name
// are then ignored.
struct InfoCase {
    const char* title;
    std::vector<std::pair<const char*, const char*>> options;  // "-" leaves the element out, "~" empties it
    const char* fault;                                         // a runtime switch, "" none
    bool unchanged;
    const char* model;
    const char* version;
    const char* name;
};

// The table encodes these rules: a missing or empty name takes the model ("ZT-DVR8"), and a
// missing model or "N/A" takes the name ("Lobby"). If neither is given, both come back empty. An
// empty version still completes the record, but a missing version leaves it unchanged.
TEST_F(DvrInfoTest, RecordCompletedFromTheInformationPage)
{
    // clang-format off
    const InfoCase cases[] = {
        {"all three",            {},                                      "", false, "ZT-DVR8", "2.1.0", "Lobby"},
        {"empty name",           {{"name", "~"}},                         "", false, "ZT-DVR8", "2.1.0", "ZT-DVR8"},
        {"no name",              {{"name", "-"}},                         "", false, "ZT-DVR8", "2.1.0", "ZT-DVR8"},
        {"no model",             {{"model", "-"}},                        "", false, "Lobby",   "2.1.0", "Lobby"},
        {"model N/A",            {{"model", "N/A"}},                      "", false, "Lobby",   "2.1.0", "Lobby"},
        {"neither name",         {{"model", "-"}, {"name", "-"}},         "", false, "",        "2.1.0", ""},
        {"empty version",        {{"version", "~"}},                      "", false, "ZT-DVR8", "",      "Lobby"},
        {"no version",           {{"version", "-"}},                      "", true,  "", "", ""},
        {"not XML",              {{"answer", "not-xml"}},                 "", true,  "", "", ""},
        {"404",                  {{"answer", "404"}},                     "", true,  "", "", ""},
        {"closed mid-answer",    {{"answer", "close"}},                   "", true,  "", "", ""},
        {"401",                  {},                                   "401", true,  "", "", ""},
        {"no answer",            {},                               "refused", true,  "", "", ""},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        for (const auto& o : c.options)
            ASSERT_TRUE(recorder().SetOption(o.first, o.second));
        // A non-empty fault string is set as a runtime switch before the request.
        if (*c.fault) {
            ASSERT_TRUE(recorder().sim().Set(c.fault));
        }
        const std::string result = driver_.GetSystemInfo(Given(), recorder().Addr());
        if (c.unchanged) {
            EXPECT_EQ(result, Given());
            // In each refused or unreadable case, get_system_info also yields an empty string for
            // the same page.
            EXPECT_EQ(driver_.get_system_info(recorder().Addr()), "");
        } else {
            EXPECT_EQ(result, Completed(c.model, c.version, c.name));
        }
        // Reset inside the loop keeps one case's options and switches out of the next.
        recorder().Reset();
    }
}

TEST_F(DvrInfoTest, FreshRecordHoldsThePageValues)
{
    XmlElement info;
    ASSERT_EQ(info.Parse(driver_.get_system_info(recorder().Addr())), 0);
    std::string version, model, name, encoding, fwVersion;
    ASSERT_EQ(info.GetAttribute("DeviceInfo", "version", version), 0);
    // A fresh record is version "1.4", unlike the "1.2" template that Given starts from.
    EXPECT_EQ(version, "1.4");
    ASSERT_EQ(info.GetText("ModelName", model), 0);
    ASSERT_EQ(info.GetText("FwVer", fwVersion), 0);
    ASSERT_EQ(info.GetText("DeviceName", name), 0);
    EXPECT_EQ(model, "ZT-DVR8");
    EXPECT_EQ(fwVersion, "2.1.0");
    EXPECT_EQ(name, "Lobby");
    ASSERT_EQ(info.GetAttribute("DeviceName", "encoding", encoding), 0);
    EXPECT_EQ(encoding, "us-ascii");
}

TEST_F(DvrInfoTest, DeviceTextsWithMarkupCharactersStayTexts)
{
    // Markup characters in both texts check that the record escapes them instead of taking them as
    // XML.
    ASSERT_TRUE(recorder().SetOption("name", "A&B <x>"));
    ASSERT_TRUE(recorder().SetOption("model", "M<1> & \"2\""));
    const std::string result = driver_.GetSystemInfo(Given(), recorder().Addr());
    XmlElement reparsed;
    ASSERT_EQ(reparsed.Parse(result), 0) << result;
    std::string name, model, nothing;
    ASSERT_EQ(reparsed.GetText("DeviceName", name), 0);
    ASSERT_EQ(reparsed.GetText("ModelName", model), 0);
    EXPECT_EQ(name, "A&B <x>");
    EXPECT_EQ(model, "M<1> & \"2\"");
    // Had the name been inserted raw, "<x>" would have become an element that GetText could find.
    EXPECT_NE(reparsed.GetText("x", nothing), 0) << "the name added an element: " << result;
    // Writing the parsed record out again must give the same bytes, so the driver's output is in
    // the parser's own form.
    EXPECT_EQ(reparsed.ToString(), result);
}

TEST_F(DvrInfoTest, PageIsAskedForWithoutCredentials)
{
    // Only log entries from here on belong to this test.
    const std::size_t from = recorder().sim().Log().size();
    ASSERT_TRUE(recorder().sim().Set("401"));
    // While the switch answers 401, the driver returns the given record unchanged.
    EXPECT_EQ(driver_.GetSystemInfo(Given(), recorder().Addr()), Given());
    ASSERT_TRUE(recorder().sim().Clear("401"));
    EXPECT_NE(driver_.GetSystemInfo(Given(), recorder().Addr()), Given());

    const auto log = recorder().sim().Log();
    std::vector<std::string> targets;
    for (std::size_t i = from; i < log.size(); ++i) {
        if (log[i].kind != "http")
            continue;
        targets.push_back(log[i].method + " " + log[i].target);
        // No request may carry an Authorization header, the refused one included.
        EXPECT_EQ(log[i].Header("Authorization"), "") << i;
    }
    // The refusal is not answered with a second, authenticated request.
    EXPECT_EQ(targets, (std::vector<std::string>{"GET /cgi-bin/Info.xml", "GET /cgi-bin/Info.xml"}));
}

TEST_F(DvrInfoTest, UnusableAddressSendsNothing)
{
    const std::size_t from = recorder().sim().Log().size();
    // The port "80x" is not a number, so the record comes back unchanged and the simulator logs
    // nothing.
    EXPECT_EQ(driver_.GetSystemInfo(Given(), std::string(kAddress) + ":80x"), Given());
    EXPECT_EQ(recorder().sim().Log().size(), from);
}

TEST(DvrDrivers, FactoryMakesTheRecorderDrivers)
{
    // "ZTP2" and "ZTDVR" must give the older recorders' driver, and "DVR" the newer recorders'
    // driver.
    const auto ztp2 = nk::MakeDriver("ZTP2", kTimeoutMs, nullptr);
    const auto ztdvr = nk::MakeDriver("ZTDVR", kTimeoutMs, nullptr);
    const auto dvr = nk::MakeDriver("DVR", kTimeoutMs, nullptr);
    EXPECT_NE(dynamic_cast<ZentarionP2HttpCtrl*>(ztp2.get()), nullptr);
    EXPECT_NE(dynamic_cast<ZentarionP2HttpCtrl*>(ztdvr.get()), nullptr);
    EXPECT_NE(dynamic_cast<ZentarionP3HttpCtrl*>(dvr.get()), nullptr);
}

}  // namespace
