/*
 * Builds a device record with every field set to N/A, and reads single values back out of a record
 * through the program's XmlElement parser. BlankDeviceRecord puts each piece after its count of
 * tab characters and adds no newlines, so the whole record comes out as one line.
 */
#include "tests/support/device_record.h"

#include <utility>

#include "core/xml/XmlElement.h"

namespace nktest {

std::string BlankDeviceRecord(const std::string& version)
{
    const std::pair<int, std::string> pieces[] = {
        {0, "<DeviceInfo  version=\"" + version + "\">"},
        {3, "<Protocol>N/A</Protocol>"},
        {3, "<IpType>N/A</IpType>"},
        {3, "<Ipv4>"},
        {4, "<Addr>N/A</Addr>"},
        {4, "<Mask>N/A</Mask>"},
        {4, "<Gateway>N/A</Gateway>"},
        {4, "<DNS1>N/A</DNS1>"},
        {4, "<DNS2>N/A</DNS2>"},
        {3, "</Ipv4>"},
        {3, "<Ipv6>"},
        {4, "<Addr>N/A</Addr>"},
        {4, "<Gateway>N/A</Gateway>"},
        {4, "<DNS>N/A</DNS>"},
        {3, "</Ipv6>"},
        {3, "<DeviceName encoding=\"us-ascii\"></DeviceName>"},
        {3, "<HttpPort>N/A</HttpPort>"},
        {3, "<MacAddr>N/A</MacAddr>"},
        {3, "<ModelName>N/A</ModelName>"},
        {3, "<FwVer>N/A</FwVer>"},
        {3, "<Category>N/A</Category>"},
        {3, "<Property>N/A</Property>"},
        {3, "<MCU>N/A</MCU>"},
        {2, "</DeviceInfo>"},
    };
    std::string text;
    // Each pair gives the number of tabs that go before its piece: {4, "<Addr>N/A</Addr>"} adds
    // four tabs and then the element.
    for (const auto& [tabs, piece] : pieces)
        text += std::string(static_cast<size_t>(tabs), '\t') + piece;
    return text;
}

std::string RecordLeaf(const std::string& record, const char* path, const std::string& missing)
{
    XmlElement r;
    // The fallback starts as the result, so a record that does not parse yields it. GetText is
    // only asked when Parse returns 0.
    std::string v = missing;
    if (r.Parse(record) == 0)
        r.GetText(path, v);
    return v;
}

}  // namespace nktest
