#include "core/DeviceInfo.h"

using nk::kDeviceInfoKeyCount;
using nk::kIpTypeCount;

namespace {

// The template after the version: each piece with its leading tabs.
const char kTemplateBody[] =
    "\t\t\t<Protocol>N/A</Protocol>"
    "\t\t\t<IpType>N/A</IpType>"
    "\t\t\t<Ipv4>"
    "\t\t\t\t<Addr>N/A</Addr>"
    "\t\t\t\t<Mask>N/A</Mask>"
    "\t\t\t\t<Gateway>N/A</Gateway>"
    "\t\t\t\t<DNS1>N/A</DNS1>"
    "\t\t\t\t<DNS2>N/A</DNS2>"
    "\t\t\t</Ipv4>"
    "\t\t\t<Ipv6>"
    "\t\t\t\t<Addr>N/A</Addr>"
    "\t\t\t\t<Gateway>N/A</Gateway>"
    "\t\t\t\t<DNS>N/A</DNS>"
    "\t\t\t</Ipv6>"
    "\t\t\t<DeviceName encoding=\"us-ascii\"></DeviceName>"
    "\t\t\t<HttpPort>N/A</HttpPort>"
    "\t\t\t<MacAddr>N/A</MacAddr>"
    "\t\t\t<ModelName>N/A</ModelName>"
    "\t\t\t<FwVer>N/A</FwVer>"
    "\t\t\t<Category>N/A</Category>"
    "\t\t\t<Property>N/A</Property>"
    "\t\t\t<MCU>N/A</MCU>"
    "\t\t</DeviceInfo>";

}  // namespace

std::string MakeDeviceInfoTemplate(std::string_view version)
{
    // Two blanks between the element name and the attribute, as the template has.
    std::string record = "<DeviceInfo  version=\"";
    record.append(version);
    record += "\">";
    record += kTemplateBody;
    return record;
}
