// ZentarionP2HttpCtrl: the driver of the maker's older recorders ("ZTP2" and
// "ZTDVR", two independent objects). It only completes a discovery record
// with the model name, firmware version and recorder name the recorder
// publishes in its information page "/cgi-bin/Info.xml"; every command
// operation is a stub (no report), GetMCUVersion returns "".
//
// The page is asked for without credentials (no Authorization header): a
// status other than 200, no answer, or a page without "System/Version" (a
// body that is not XML among them) leaves the record exactly as given.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "drivers/IHttpCtrl.h"

class ZentarionP2HttpCtrl : public IHttpCtrl {
public:
    // The recorder's information page.
    static constexpr char kInfoPath[] = "/cgi-bin/Info.xml";

    explicit ZentarionP2HttpCtrl(std::int32_t timeoutMs, std::shared_ptr<nk::TimeSource> time = nullptr);

    // The record with ModelName, FwVer and DeviceName from the recorder (a
    // missing model becomes the name and a missing name the model); the
    // record unchanged when the recorder gives nothing.
    std::string GetSystemInfo(std::string info, std::string address) override;

    // A new DeviceInfo record of version "1.4" holding the three values of
    // the information page, or "" on failure.
    std::string get_system_info(const std::string& address);
};
