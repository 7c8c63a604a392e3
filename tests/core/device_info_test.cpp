/*
 * Checks the device-information record: the tabbed template that MakeDeviceInfoTemplate returns,
 * its one-line form after XmlElement parses and reprints it, the fixed order of the DeviceInfoKey
 * field paths and the IpTypeName labels, and that writing through any one key changes only that
 * leaf. Each record starts as the template parsed into an XmlElement. The per-key test then
 * reprints the record and parses it again, the way a downstream reader would see it.
 */
#include "core/DeviceInfo.h"
#include "core/xml/XmlElement.h"

#include <gtest/gtest.h>

#include <string>

using nk::kDeviceInfoKeyCount;

namespace {

// A blank "1.6" record as every producer hands it on.
const char kBlankLine[] =
    "<DeviceInfo version=\"1.6\"><Protocol>N/A</Protocol><IpType>N/A</IpType><Ipv4><Addr>N/A</Addr>"
    "<Mask>N/A</Mask><Gateway>N/A</Gateway><DNS1>N/A</DNS1><DNS2>N/A</DNS2></Ipv4><Ipv6><Addr>N/A</Addr>"
    "<Gateway>N/A</Gateway><DNS>N/A</DNS></Ipv6><DeviceName encoding=\"us-ascii\"/><HttpPort>N/A</HttpPort>"
    "<MacAddr>N/A</MacAddr><ModelName>N/A</ModelName><FwVer>N/A</FwVer><Category>N/A</Category>"
    "<Property>N/A</Property><MCU>N/A</MCU></DeviceInfo>";

TEST(DeviceInfo, TemplateKeepsItsTabbedForm)
{
    const std::string t = MakeDeviceInfoTemplate("1.6");
    // 521 bytes, with tabs between the tags and two spaces before the version attribute. Parsing
    // and reprinting drops both, giving the 432-byte kBlankLine.
    EXPECT_EQ(t.size(), 521u);
    EXPECT_EQ(t.rfind("<DeviceInfo  version=\"1.6\">\t\t\t<Protocol>", 0), 0u) << t;
    const std::string tail = "<MCU>N/A</MCU>\t\t</DeviceInfo>";
    ASSERT_GE(t.size(), tail.size());
    EXPECT_EQ(t.substr(t.size() - tail.size()), tail);
}

TEST(DeviceInfo, BlankRecordSerialisesToTheOneLine)
{
    // Checks the literal itself, so a changed kBlankLine fails here on its own rather than as a
    // serialisation mismatch.
    ASSERT_EQ(sizeof kBlankLine - 1, 432u);
    XmlElement record;
    ASSERT_EQ(record.Parse(MakeDeviceInfoTemplate("1.6")), 0);
    EXPECT_EQ(record.ToString(), kBlankLine);
}

TEST(DeviceInfo, KeysAreTheFieldPathsInTheirFixedOrder)
{
    std::string joined;
    for (const char* key : DeviceInfoKey)
        joined += std::string(key) + ",";
    // This is not the XML order: the three Ipv6 paths come after FwVer, MCU has no key, and index
    // 7 is DeviceName.
    EXPECT_EQ(joined,
              "Protocol,IpType,Ipv4/Addr,Ipv4/Mask,Ipv4/Gateway,Ipv4/DNS1,Ipv4/DNS2,DeviceName,HttpPort,MacAddr,"
              "ModelName,FwVer,Ipv6/Addr,Ipv6/Gateway,Ipv6/DNS,Category,Property,");
    EXPECT_STREQ(IpTypeName[0], "DHCP");
    EXPECT_STREQ(IpTypeName[1], "Static IP");
    EXPECT_STREQ(IpTypeName[2], "PPPoE");
    EXPECT_STREQ(IpTypeName[3], "Unknown");
}

// Every key addresses its own leaf: setting one changes nothing else.
class DeviceInfoKeyLeaf : public ::testing::TestWithParam<int> {};

TEST_P(DeviceInfoKeyLeaf, SetTextChangesOnlyThatLeaf)
{
    const int k = GetParam();
    XmlElement record;
    // Built from the 1.0 template, so the version attribute checked at the end shows the record's
    // own version carries through.
    ASSERT_EQ(record.Parse(MakeDeviceInfoTemplate("1.0")), 0);
    ASSERT_EQ(record.SetText(DeviceInfoKey[k], "sentinel"), 0);

    XmlElement reread;  // the record as the next component sees it
    ASSERT_EQ(reread.Parse(record.ToString()), 0);
    for (int j = 0; j < kDeviceInfoKeyCount; ++j) {
        std::string value;
        ASSERT_EQ(reread.GetText(DeviceInfoKey[j], value), 0) << DeviceInfoKey[j];
        // DeviceName, index 7, is an empty element in the template, so its blank text is an empty
        // string rather than N/A.
        const std::string blank = j == 7 ? "" : "N/A";
        EXPECT_EQ(value, j == k ? "sentinel" : blank) << DeviceInfoKey[j];
    }
    // MCU has no key and the two attributes are not leaves, so all three must come through the
    // SetText untouched.
    std::string mcu, version, encoding;
    EXPECT_EQ(reread.GetText("MCU", mcu), 0);
    EXPECT_EQ(mcu, "N/A");
    EXPECT_EQ(reread.GetAttribute("DeviceInfo", "version", version), 0);
    EXPECT_EQ(version, "1.0");
    EXPECT_EQ(reread.GetAttribute("DeviceName", "encoding", encoding), 0);
    EXPECT_EQ(encoding, "us-ascii");
}

// One instance per key index, from 0 up to but not including kDeviceInfoKeyCount.
INSTANTIATE_TEST_SUITE_P(AllKeys, DeviceInfoKeyLeaf, ::testing::Range(0, kDeviceInfoKeyCount));

}  // namespace
