// The drivers of the ten protocol names, as the dispatcher creates them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "drivers/DriverLife.h"
#include "drivers/IHttpCtrl.h"

namespace nk {

// The ten protocol names in the order the dispatcher creates their drivers:
// "SDM705", "ONVIF", "ICatchDvr", "ZTP2", "DVR", "ZTIPCam", "IPCam",
// "ZTDVR", "TKR61VV", "ValueIP".
std::vector<std::string> DriverProtocolNames();

// A new driver for `protocol` with the connect time-out and time source (no
// source: the real one); null for a name outside the ten. Every call makes a
// new, independent object, so the two names served by one driver class
// ("ZTIPCam" and "IPCam", "ZTP2" and "ZTDVR") get objects of their own.
std::unique_ptr<IHttpCtrl> MakeDriver(const std::string& protocol, std::int32_t timeoutMs,
                                      std::shared_ptr<TimeSource> time = nullptr);

}  // namespace nk
