// A device that trickles its answer, one byte every half second, never
// silent long enough for the silence bound: a driver's request still ends
// as a whole within its bound (twice the time-out) and fails, long before
// the device would have finished. The recorder's information page shows it:
// its page is only whole with its last byte, eight seconds after the first.
#include <gtest/gtest.h>

#include <string>

#include "core/DeviceInfo.h"
#include "core/xml/XmlElement.h"
#include "drivers/IHttpCtrl.h"
#include "drivers/ZentarionP2HttpCtrl.h"
#include "tests/drivers/support/loopback_sim.h"

namespace {

const std::int32_t kTimeoutMs = 1000;
const char kInfoPath[] = "/cgi-bin/Info.xml";

nktest::LoopbackSim& TheRecorder()
{
    static nktest::LoopbackSim recorder([] {
        nksim::Config c;
        c.name = "dvr-p2";
        c.personality = "dvr-p2";
        c.mac = "02:00:00:00:AB:D2";
        c.addresses = {"127.0.0.173"};
        c.auth = nksim::AuthMode::None;
        c.lifetime_s = 600;
        return c;
    }());
    return recorder;
}

std::string Given()
{
    XmlElement root;
    EXPECT_EQ(root.Parse(MakeDeviceInfoTemplate("1.2")), 0);
    root.SetText("Protocol", "ZTP2");
    root.SetText("ModelName", "old model");
    root.SetText("FwVer", "0.9");
    root.SetText("DeviceName", "old name");
    return root.ToString();
}

// The page in `parts` pieces, the first at once, each further one half a
// second after the one before; no length, the connection closes after the
// last.
nksim::Reply TricklingPage(int parts)
{
    nksim::Reply r = nktest::Answer(200);
    r.headers.emplace_back("Content-Type", "text/xml");
    r.stream.emplace_back(0,
                          "<Info><System><Model>ZT-DVR8</Model><Version>2.1.0</Version></System>"
                          "<Network><DVR_Name>Lobby</DVR_Name></Network>");
    for (int i = 2; i < parts; ++i)
        r.stream.emplace_back(500, " ");
    r.stream.emplace_back(500, "</Info>");
    r.end = nksim::Reply::End::Close;
    return r;
}

TEST(DriverRequestBound, TricklingPageFailsWithinTheBound)
{
    ASSERT_LT(IHttpCtrl::TransferBoundMs(kTimeoutMs), 8000) << "the trickle must outlast the bound";
    auto& recorder = TheRecorder();
    ZentarionP2HttpCtrl driver(kTimeoutMs);

    // Whole at once, the page completes the record.
    ASSERT_TRUE(recorder.sim().Next({nktest::Once("GET", kInfoPath, TricklingPage(2))}));
    EXPECT_NE(driver.GetSystemInfo(Given(), recorder.Addr()), Given());

    // Trickled over eight seconds: the request ends at its bound and the
    // record comes back as given.
    const std::size_t before = recorder.LogSize();
    ASSERT_TRUE(recorder.sim().Next({nktest::Once("GET", kInfoPath, TricklingPage(17))}));
    EXPECT_EQ(driver.GetSystemInfo(Given(), recorder.Addr()), Given());
    EXPECT_EQ(recorder.Requests(before, kInfoPath).size(), 1u);
    recorder.Reset();
}

}  // namespace
