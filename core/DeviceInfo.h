// The DeviceInfo record: the XML text by which a device travels between
// discovery, drivers, jobs and the main window. Every record starts from the
// blank template (every leaf "N/A", DeviceName empty with encoding
// "us-ascii"), is parsed with XmlElement::Parse, filled by DeviceInfoKey
// paths with XmlElement::SetText, and handed on as XmlElement::ToString().
#pragma once

#include <string>
#include <string_view>

namespace nk {

constexpr int kDeviceInfoKeyCount = 17;
constexpr int kIpTypeCount = 4;

}  // namespace nk

// Paths of the record's fields, relative to the root; one shared definition.
inline constexpr const char* DeviceInfoKey[nk::kDeviceInfoKeyCount] = {
    "Protocol",  "IpType",       "Ipv4/Addr", "Ipv4/Mask", "Ipv4/Gateway", "Ipv4/DNS1",
    "Ipv4/DNS2", "DeviceName",   "HttpPort",  "MacAddr",   "ModelName",    "FwVer",
    "Ipv6/Addr", "Ipv6/Gateway", "Ipv6/DNS",  "Category",  "Property",
};

// IP-type texts by code: 0 DHCP, 1 static, 2 PPPoE, 3 unknown.
inline constexpr const char* IpTypeName[nk::kIpTypeCount] = {"DHCP", "Static IP", "PPPoE", "Unknown"};

// The blank record of the producer family `version` ("0.0" to "1.6"), as the
// tabbed template text.
std::string MakeDeviceInfoTemplate(std::string_view version);
