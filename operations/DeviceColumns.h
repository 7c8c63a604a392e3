// The device table's column keys and the texts its cells are written with or
// compared to, never translated. The table itself (GUI/components) is built
// from these keys; rules below the window name cells by them.
#pragma once

namespace nk {

extern const char kColumnKeyCheck[];
extern const char kColumnKeyMachineName[];
extern const char kColumnKeyMacAddr[];
extern const char kColumnKeyModelName[];
extern const char kColumnKeyIpAddr[];
extern const char kColumnKeyIpType[];
extern const char kColumnKeyPort[];
extern const char kColumnKeyStatus[];
extern const char kColumnKeyMask[];
extern const char kColumnKeyGateway[];
extern const char kColumnKeyDns1[];
extern const char kColumnKeyDns2[];
extern const char kColumnKeyMcu[];
extern const char kColumnKeyFwVersion[];
extern const char kColumnKeySerialNum[];
extern const char kColumnKeyCategory[];
extern const char kColumnKeyIpv6Addr[];
extern const char kColumnKeyIpv6Gateway[];
extern const char kColumnKeyIpv6Dns[];
extern const char kColumnKeyProtocol[];
extern const char kColumnKeyNameEncType[];
extern const char kColumnKeyUserName[];
extern const char kColumnKeyPassword[];
extern const char kColumnKeyOldMacAddr[];
extern const char kColumnKeyOldIpAddr[];

// CATEGORY texts by job category; NAMEENCTYPE texts; IPTYPE texts (DHCP,
// static); PROTOCOL texts of the vendors.
extern const char* const kCategoryNames[9];
extern const char* const kNameEncodingNames[3];
extern const char* const kIpModeNames[2];
extern const char* const kProtocolVendorNames[6];

}  // namespace nk
