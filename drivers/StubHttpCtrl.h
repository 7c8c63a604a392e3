// The driver of a family whose own driver is not part of the program yet:
// every operation is a stub. It reports nothing, GetMCUVersion returns ""
// and GetSystemInfo the record it was given.
#pragma once

#include "drivers/IHttpCtrl.h"

namespace nk {

class StubHttpCtrl : public IHttpCtrl {
public:
    using IHttpCtrl::IHttpCtrl;

    void Reboot(std::string, std::string, std::string, std::string, HttpCtrlCallback) override {}
    void Login(std::string, std::string, std::string, std::string, HttpCtrlCallback) override {}
    void SetIP(std::string, std::string, std::string, std::string, HttpCtrlCallback) override {}
    void LoadConfigulation(std::string, std::string, std::string, std::string, HttpCtrlCallback) override {}
    void SaveConfigulation(std::string, std::string, std::string, std::string, HttpCtrlCallback) override {}
    void UpdateFirmware(std::string, std::string, std::string, std::string, HttpCtrlCallback) override {}
    void LoadDefault(std::string, std::string, std::string, std::string, HttpCtrlCallback) override {}
    void QueryUpdateFirmwareProgress(std::string, HttpCtrlCallback) override {}
    void QueryRebootProgress(std::string, HttpCtrlCallback) override {}
    std::string GetMCUVersion(std::string, std::string) override { return ""; }
    std::string GetSystemInfo(std::string info, std::string) override { return info; }
};

}  // namespace nk
