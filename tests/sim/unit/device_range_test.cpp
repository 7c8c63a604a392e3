// A config of several devices: each gets one address, the MAC counted up as
// a 48-bit number and a name of its own; a config of one device stays as it
// is, and the count survives a round trip through the file format.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/sim/config.h"

namespace {

nksim::Config Range(int count, const std::string& mac, size_t addresses)
{
    nksim::Config c;
    c.name = "d3";
    c.personality = "nuuo";
    c.mac = mac;
    for (size_t i = 0; i < addresses; ++i)
        c.addresses.push_back("10.77.1." + std::to_string(11 + i));
    c.udp_ports = {5566};
    c.faults = {{"delay", "100"}};
    c.options = {{"port", "8080"}};
    c.count = count;
    return c;
}

TEST(SimDeviceRange, EachDeviceHasItsAddressMacAndName)
{
    struct Case {
        std::string mac;
        int index;
        std::string address, expectedMac, name;
    } cases[] = {
        {"02:4e:4b:10:00:01", 0, "10.77.1.11", "02:4e:4b:10:00:01", "d3"},
        {"02:4e:4b:10:00:01", 2, "10.77.1.13", "02:4e:4b:10:00:03", "d3-2"},
        // The count carries into the bytes before the last ones.
        {"02:4E:4B:10:00:FF", 1, "10.77.1.12", "02:4e:4b:10:01:00", "d3-1"},
        {"02:4e:4b:ff:ff:ff", 2, "10.77.1.13", "02:4e:4c:00:00:01", "d3-2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mac + " #" + std::to_string(c.index));
        const nksim::Config range = Range(3, c.mac, 3);
        nksim::Config device;
        std::string error;
        ASSERT_TRUE(nksim::DeviceConfig(range, c.index, &device, &error)) << error;
        EXPECT_EQ(device.addresses, std::vector<std::string>{c.address});
        EXPECT_EQ(device.mac, c.expectedMac);
        EXPECT_EQ(device.name, c.name);
        EXPECT_EQ(device.count, 1);
        // What the devices share.
        EXPECT_EQ(device.personality, "nuuo");
        EXPECT_EQ(device.udp_ports, range.udp_ports);
        EXPECT_EQ(device.faults, range.faults);
        EXPECT_EQ(device.options, range.options);
    }
}

TEST(SimDeviceRange, OneDeviceKeepsEveryAddressAndItsMacText)
{
    const nksim::Config one = Range(1, "02:4E:4B:00:00:01", 2);
    nksim::Config device;
    std::string error;
    ASSERT_TRUE(nksim::DeviceConfig(one, 0, &device, &error)) << error;
    EXPECT_EQ(device.addresses, one.addresses);
    EXPECT_EQ(device.mac, "02:4E:4B:00:00:01");
    EXPECT_EQ(device.name, "d3");
}

TEST(SimDeviceRange, RefusesWhatCannotBeARange)
{
    struct Case {
        const char* why;
        nksim::Config config;
        int index;
    } cases[] = {
        {"fewer addresses than devices", Range(3, "02:4e:4b:10:00:01", 2), 0},
        {"index past the count", Range(3, "02:4e:4b:10:00:01", 3), 3},
        {"no MAC text", Range(2, "02-4e-4b-10-00-01", 2), 1},
        {"short MAC", Range(2, "02:4e:4b:10:00", 2), 1},
        {"past the last MAC", Range(2, "ff:ff:ff:ff:ff:ff", 2), 1},
    };
    for (const Case& c : cases) {
        nksim::Config device;
        std::string error;
        EXPECT_FALSE(nksim::DeviceConfig(c.config, c.index, &device, &error)) << c.why;
        EXPECT_FALSE(error.empty()) << c.why;
    }
}

TEST(SimDeviceRange, CountSurvivesTheConfigFile)
{
    nksim::Config back;
    std::string error;
    ASSERT_TRUE(nksim::Parse(nksim::Serialize(Range(3, "02:4e:4b:10:00:01", 3)), &back, &error)) << error;
    EXPECT_EQ(back.count, 3);
    // One device writes no count line: its file is as it always was.
    EXPECT_EQ(nksim::Serialize(Range(1, "02:4e:4b:10:00:01", 1)).find("count"), std::string::npos);
    EXPECT_FALSE(nksim::Parse("count 0\n", &back, &error));
    EXPECT_FALSE(nksim::Parse("count many\n", &back, &error));
}

}  // namespace
