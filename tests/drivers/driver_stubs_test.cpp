// The factory's drivers, name by name: which class serves each of the ten
// protocol names, that any other name gets no driver, and what every
// operation a family does not support does: nothing reaches the device, no
// thread starts, no report comes, GetMCUVersion answers "" and GetSystemInfo
// the record it was given or "", as the family has always answered.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "drivers/DriverFactory.h"
#include "drivers/DriverThreads.h"
#include "drivers/ICatchDvrHttpCtrl.h"
#include "drivers/IHttpCtrl.h"
#include "drivers/ONVIFHttpCtrl.h"
#include "drivers/SDM705HttpCtrl.h"
#include "drivers/TKR61VVHttpCtrl.h"
#include "drivers/ValueIPHttpCtrl.h"
#include "drivers/ZentarionIPCamHttpCtrl.h"
#include "drivers/ZentarionP2HttpCtrl.h"
#include "drivers/ZentarionP3HttpCtrl.h"
#include "tests/drivers/support/free_port.h"
#include "tests/drivers/support/recording_callback.h"
#include "tests/support/run_kind.h"

namespace driver_stubs_test {

// A watchdog, times the tree's time-out scale.
const std::int32_t kGuardMs = 20000 * nktest::TimeoutScale();
const std::int32_t kTimeoutMs = 3000;
const char kRecord[] =
    "<DeviceInfo version=\"1.4\"><MacAddr>02:00:00:00:00:07</MacAddr><ModelName>N/A</ModelName></DeviceInfo>";
const char kFwInfo[] =
    "<FWInfo version=\"1.0\"><Addr>127.0.0.1</Addr><MacAddr>02:00:00:00:00:07</MacAddr><ModelName>M</ModelName>"
    "<FwFile>/nonexistent/fw.bin</FwFile><Username>admin</Username><Password>pw</Password></FWInfo>";

// A loopback port that listens and never accepts: a connection a driver
// makes waits in its backlog, where Connected() finds it.
class SilentPort {
public:
    SilentPort()
    {
        fd_ = nktest::ListenOnLoopback(16, port_);
        if (fd_ >= 0 && ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK) != 0)
            port_ = 0;
    }
    ~SilentPort()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;

    bool ok() const { return port_ != 0; }
    std::string Addr() const { return "127.0.0.1:" + std::to_string(port_); }
    bool Connected() const
    {
        const int client = ::accept(fd_, nullptr, nullptr);
        if (client < 0)
            return errno != EAGAIN && errno != EWOULDBLOCK;
        ::close(client);
        return true;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

using Operation = std::function<void(IHttpCtrl&, const std::string& addr, const HttpCtrlCallback&)>;

// The nine operations that answer through the callback, by name.
const std::map<std::string, Operation>& ReportingOperations()
{
    static const std::map<std::string, Operation> operations = {
        {"Reboot",
         [](IHttpCtrl& d, const std::string& a, const HttpCtrlCallback& c) { d.Reboot(kFwInfo, a, "admin", "pw", c); }},
        {"Login",
         [](IHttpCtrl& d, const std::string& a, const HttpCtrlCallback& c) { d.Login("k", a, "admin", "pw", c); }},
        {"SetIP",
         [](IHttpCtrl& d, const std::string& a, const HttpCtrlCallback& c) { d.SetIP(kRecord, a, "admin", "pw", c); }},
        {"LoadConfigulation", [](IHttpCtrl& d, const std::string& a,
                                 const HttpCtrlCallback& c) { d.LoadConfigulation(kFwInfo, a, "admin", "pw", c); }},
        {"SaveConfigulation", [](IHttpCtrl& d, const std::string& a,
                                 const HttpCtrlCallback& c) { d.SaveConfigulation(kFwInfo, a, "admin", "pw", c); }},
        {"UpdateFirmware", [](IHttpCtrl& d, const std::string& a,
                              const HttpCtrlCallback& c) { d.UpdateFirmware(kFwInfo, a, "admin", "pw", c); }},
        {"LoadDefault", [](IHttpCtrl& d, const std::string& a,
                           const HttpCtrlCallback& c) { d.LoadDefault(kFwInfo, a, "admin", "pw", c); }},
        {"QueryUpdateFirmwareProgress", [](IHttpCtrl& d, const std::string&,
                                           const HttpCtrlCallback& c) { d.QueryUpdateFirmwareProgress(kFwInfo, c); }},
        {"QueryRebootProgress",
         [](IHttpCtrl& d, const std::string&, const HttpCtrlCallback& c) { d.QueryRebootProgress(kFwInfo, c); }},
    };
    return operations;
}

struct Family {
    const char* protocol;
    const std::type_info& type;
    std::vector<std::string> unsupported;  // of ReportingOperations()
    bool mcuStub;                          // GetMCUVersion is a stub ("")
    bool infoStub;                         // GetSystemInfo is a stub ...
    bool infoStubKeepsRecord;              // ... answering the record, or ""
};

// The older recorders ("ZTP2", "ZTDVR") support none of the nine, the IP
// cameras ("ZTIPCam", "IPCam") none of these four.
// The nine operations that report through a callback: every one the
// interface lists but the two getters that end it.
const std::vector<std::string> kEveryReportingOperation(std::begin(IHttpCtrl::kOperationNames),
                                                        std::end(IHttpCtrl::kOperationNames) - 2);
const std::vector<std::string> kCameraUnsupported{"Login", "SetIP", "LoadConfigulation", "SaveConfigulation"};

const std::vector<Family>& Families()
{
    static const std::vector<Family> families = {
        {"SDM705",
         typeid(SDM705HttpCtrl),
         {"LoadConfigulation", "SaveConfigulation", "UpdateFirmware", "LoadDefault", "QueryUpdateFirmwareProgress",
          "QueryRebootProgress"},
         true,
         true,
         true},
        {"ONVIF",
         typeid(ONVIFHttpCtrl),
         {"Reboot", "SetIP", "LoadConfigulation", "SaveConfigulation", "UpdateFirmware", "LoadDefault",
          "QueryUpdateFirmwareProgress", "QueryRebootProgress"},
         true,
         true,
         false},
        {"ICatchDvr",
         typeid(ICatchDvrHttpCtrl),
         {"Reboot", "LoadConfigulation", "SaveConfigulation", "UpdateFirmware", "LoadDefault",
          "QueryUpdateFirmwareProgress", "QueryRebootProgress"},
         true,
         false,
         false},
        {"ZTP2", typeid(ZentarionP2HttpCtrl), kEveryReportingOperation, true, false, false},
        {"DVR",
         typeid(ZentarionP3HttpCtrl),
         {"Login", "SetIP", "LoadConfigulation", "SaveConfigulation", "LoadDefault"},
         true,
         true,
         true},
        {"ZTIPCam", typeid(ZentarionIPCamHttpCtrl), kCameraUnsupported, false, true, true},
        {"IPCam", typeid(ZentarionIPCamHttpCtrl), kCameraUnsupported, false, true, true},
        {"ZTDVR", typeid(ZentarionP2HttpCtrl), kEveryReportingOperation, true, false, false},
        {"TKR61VV",
         typeid(TKR61VVHttpCtrl),
         {"LoadConfigulation", "SaveConfigulation", "UpdateFirmware", "LoadDefault", "QueryUpdateFirmwareProgress",
          "QueryRebootProgress"},
         true,
         false,
         false},
        {"ValueIP", typeid(ValueIPHttpCtrl), {"QueryRebootProgress"}, true, true, false},
    };
    return families;
}

TEST(DriverFactory, EachOfTheTenNamesGetsItsFamilysDriver)
{
    std::vector<std::string> names;
    for (const Family& family : Families()) {
        names.push_back(family.protocol);
        const std::unique_ptr<IHttpCtrl> driver = nk::MakeDriver(family.protocol, kTimeoutMs);
        ASSERT_TRUE(driver) << family.protocol;
        const IHttpCtrl& made = *driver;
        EXPECT_EQ(typeid(made), family.type) << family.protocol;
    }
    EXPECT_EQ(names, nk::DriverProtocolNames());
}

TEST(DriverFactory, AnyOtherNameGetsNoDriver)
{
    for (const char* name : {"", "RaySharp", "Nuuo", "onvif", "ONVIF ", " DVR", "ZTIPCAM", "ValueIP\n", "Stub"})
        EXPECT_EQ(nk::MakeDriver(name, kTimeoutMs), nullptr) << '"' << name << '"';
}

TEST(DriverStubs, UnsupportedOperationsStaySilentAndAnswerAsBefore)
{
    SilentPort device;
    ASSERT_TRUE(device.ok());
    ASSERT_TRUE(nk::WaitForDriverThreads(kGuardMs));
    for (const Family& family : Families()) {
        SCOPED_TRACE(family.protocol);
        const std::unique_ptr<IHttpCtrl> driver = nk::MakeDriver(family.protocol, kTimeoutMs);
        ASSERT_TRUE(driver);
        nktest::RecordingCallback recorder;
        for (const std::string& name : family.unsupported) {
            SCOPED_TRACE(name);
            ASSERT_EQ(ReportingOperations().count(name), 1u);
            ReportingOperations().at(name)(*driver, device.Addr(), recorder.Callback());
            // A stub returns at once: nothing left running, nothing sent.
            EXPECT_EQ(nk::LiveDriverThreads(), 0u);
            EXPECT_FALSE(device.Connected());
        }
        if (family.mcuStub) {
            EXPECT_EQ(driver->GetMCUVersion(kRecord, device.Addr()), "");
        }
        if (family.infoStub) {
            EXPECT_EQ(driver->GetSystemInfo(kRecord, device.Addr()), family.infoStubKeepsRecord ? kRecord : "");
        }
        EXPECT_FALSE(device.Connected());
        EXPECT_EQ(recorder.Count(), 0u);
    }
}

}  // namespace driver_stubs_test
