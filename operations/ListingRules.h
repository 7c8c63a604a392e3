// Which devices a search lists how: the records of the devices' own
// protocols before ONVIF ones, the driver kinds whose record an information
// query completes first, and the ONVIF records that carry no MAC.
#pragma once

#include <string>

namespace nk {

// The record's protocol is ONVIF (listed after the devices' own protocols).
bool IsOnvifProtocol(const std::string& protocol);

// A record of this driver kind is completed by an information query through
// a dispatcher of its own before it is listed.
bool HasInformationThread(const std::string& kind);

// An ONVIF record of a device without an ARP entry carries no MAC: it is
// known by its IPv4 address instead.
bool IsAddressOnlyRecord(const std::string& mac, const std::string& protocol);

}  // namespace nk
