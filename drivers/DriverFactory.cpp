/*
 * Turns a protocol name into a new driver object of the class that serves it, and lists the names
 * that have one. MakeDriver tests the name against each protocol-name function in turn and returns
 * at the first match. It hands the connect time-out and time source to the constructor unchanged,
 * so a null source reaches the driver, which then takes the real one.
 */
#include "drivers/DriverFactory.h"

#include "discovery/ProtocolNames.h"
#include "drivers/ICatchDvrHttpCtrl.h"
#include "drivers/ONVIFHttpCtrl.h"
#include "drivers/SDM705HttpCtrl.h"
#include "drivers/TKR61VVHttpCtrl.h"
#include "drivers/ValueIPHttpCtrl.h"
#include "drivers/ZentarionIPCamHttpCtrl.h"
#include "drivers/ZentarionP2HttpCtrl.h"
#include "drivers/ZentarionP3HttpCtrl.h"

namespace nk {

std::vector<std::string> DriverProtocolNames()
{
    return {PROTOCOL_SDM705(),  PROTOCOL_ONVIF(), PROTOCOL_ICATCHDVR(), PROTOCOL_ZTP2(),    PROTOCOL_DVR(),
            PROTOCOL_ZTIPCAM(), PROTOCOL_IPCAM(), PROTOCOL_ZTDVR(),     PROTOCOL_TKR61VV(), PROTOCOL_VALUEIP()};
}

std::unique_ptr<IHttpCtrl> MakeDriver(const std::string& protocol, std::int32_t timeoutMs,
                                      std::shared_ptr<TimeSource> time)
{
    // Each branch returns, so `time` is moved at most once. Two names map to this class, as two
    // more map to the class for ZTP2 and ZTDVR below.
    if (protocol == PROTOCOL_ZTIPCAM() || protocol == PROTOCOL_IPCAM())
        return std::make_unique<ZentarionIPCamHttpCtrl>(timeoutMs, std::move(time));
    if (protocol == PROTOCOL_TKR61VV())
        return std::make_unique<TKR61VVHttpCtrl>(timeoutMs, std::move(time));
    if (protocol == PROTOCOL_SDM705())
        return std::make_unique<SDM705HttpCtrl>(timeoutMs, std::move(time));
    if (protocol == PROTOCOL_ZTP2() || protocol == PROTOCOL_ZTDVR())
        return std::make_unique<ZentarionP2HttpCtrl>(timeoutMs, std::move(time));
    if (protocol == PROTOCOL_DVR())
        return std::make_unique<ZentarionP3HttpCtrl>(timeoutMs, std::move(time));
    if (protocol == PROTOCOL_ONVIF())
        return std::make_unique<ONVIFHttpCtrl>(timeoutMs, std::move(time));
    if (protocol == PROTOCOL_ICATCHDVR())
        return std::make_unique<ICatchDvrHttpCtrl>(timeoutMs, std::move(time));
    if (protocol == PROTOCOL_VALUEIP())
        return std::make_unique<ValueIPHttpCtrl>(timeoutMs, std::move(time));
    // A name outside the ten selects no driver.
    return nullptr;
}

}  // namespace nk
