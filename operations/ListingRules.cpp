/*
 * Protocol and driver-kind texts are compared exactly, so letter case matters: "onvif" is not
 * ONVIF here.
 */
#include "operations/ListingRules.h"

namespace nk {

bool IsOnvifProtocol(const std::string& protocol) { return protocol == "ONVIF"; }

bool HasInformationThread(const std::string& kind)
{
    return kind == "ZTP2" || kind == "ZTDVR" || kind == "ICatchDvr" || kind == "TKR61VV";
}

bool IsAddressOnlyRecord(const std::string& mac, const std::string& protocol)
{
    return IsOnvifProtocol(protocol) && (mac.empty() || mac == "0");
}

}  // namespace nk
