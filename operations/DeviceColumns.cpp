/*
 * Defines the column keys and fixed cell texts that the header declares. Each key is an upper-case
 * text that a table column is named by. The four text tables are read by index, so their order and
 * sizes must match the header's declarations.
 */
#include "operations/DeviceColumns.h"

namespace nk {

const char kColumnKeyCheck[] = "CHECK";
const char kColumnKeyMachineName[] = "MACHINENAME";
const char kColumnKeyMacAddr[] = "MACADDR";
const char kColumnKeyModelName[] = "MODELNAME";
const char kColumnKeyIpAddr[] = "IPADDR";
const char kColumnKeyIpType[] = "IPTYPE";
const char kColumnKeyPort[] = "PORT";
const char kColumnKeyStatus[] = "STATUS";
const char kColumnKeyMask[] = "MASK";
const char kColumnKeyGateway[] = "GATEWAY";
const char kColumnKeyDns1[] = "DNS1";
const char kColumnKeyDns2[] = "DNS2";
const char kColumnKeyMcu[] = "MCU";
const char kColumnKeyFwVersion[] = "FWVERSION";
const char kColumnKeySerialNum[] = "SERIALNUM";
const char kColumnKeyCategory[] = "CATEGORY";
const char kColumnKeyIpv6Addr[] = "IPV6ADDR";
const char kColumnKeyIpv6Gateway[] = "IPV6GATEWAY";
const char kColumnKeyIpv6Dns[] = "IPV6DNS";
const char kColumnKeyProtocol[] = "PROTOCOL";
const char kColumnKeyNameEncType[] = "NAMEENCTYPE";
const char kColumnKeyUserName[] = "USERNAME";
const char kColumnKeyPassword[] = "PASSWORD";
const char kColumnKeyOldMacAddr[] = "OLDMACADDR";
const char kColumnKeyOldIpAddr[] = "OLDIPADDR";

// Several indices share one text: 1, 5 and 6 all read "IPCAM", and 0 and 8 read "N/A". A CATEGORY
// cell's text therefore cannot be mapped back to a single index.
const char* const kCategoryNames[9] = {"N/A", "IPCAM", "DVR", "MDVR", "NVR", "IPCAM", "IPCAM", "DVR", "N/A"};
const char* const kNameEncodingNames[3] = {"ASCII", "UTF8", "Unknown"};
const char* const kIpModeNames[2] = {"DHCP", "Static IP"};
// Index 0 is the empty text, so a row with that protocol shows a blank PROTOCOL cell.
const char* const kProtocolVendorNames[6] = {"", "Nuuo", "Afreey", "DynaColor", "I-Catch", "ONVIF"};

}  // namespace nk
