// The rules an address must pass to become a device's own address or subnet
// mask: addresses that would take a device off the network are refused.
#include "core/Ipv4Text.h"

#include <gtest/gtest.h>

namespace {

TEST(Ipv4AddressRules, DeviceAddressesWithinTheRowsSubnet)
{
    const struct {
        const char* address;
        const char* mask;
        bool accepted;
    } cases[] = {
        {"192.168.1.40", "255.255.255.0", true},
        {"10.0.0.1", "255.0.0.0", true},
        {"172.16.5.255", "255.255.0.0", true},  // .255 inside a larger subnet is a host
        {"192.168.1.40", "N/A", true},          // no mask: nothing to say about the subnet
        {"0.0.0.0", "255.255.255.0", false},
        {"255.255.255.255", "255.255.255.0", false},
        {"127.0.0.1", "255.0.0.0", false},
        {"224.0.0.1", "255.255.255.0", false},
        {"239.255.255.250", "N/A", false},
        {"240.0.0.1", "255.255.255.0", false},
        {"0.1.2.3", "N/A", false},
        {"192.168.1.255", "255.255.255.0", false},  // the subnet's broadcast address
        {"192.168.1.0", "255.255.255.0", false},    // its network address
        {"172.16.255.255", "255.255.0.0", false},
        {"10.0.0.7", "255.255.255.248", false},
        {"10.0.0.6", "255.255.255.248", true},
        {"10.0.0.0", "255.255.255.254", true},  // a two-address link has no broadcast
        {"10.0.0.1", "255.255.255.254", true},
        {"192.168.1.255", "255.0.255.0", true},  // no mask, no subnet check; the mask is refused itself
        {"192.168.001.10", "255.255.255.0", false},
        {"", "255.255.255.0", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nk::IsDeviceAddressText(c.address, c.mask), c.accepted) << c.address << " / " << c.mask;
}

TEST(Ipv4AddressRules, MasksAreContiguous)
{
    for (const char* mask : {"255.255.255.0", "255.255.0.0", "255.0.0.0", "128.0.0.0", "255.255.255.252",
                             "255.255.255.254", "255.255.240.0"})
        EXPECT_TRUE(nk::IsSubnetMaskText(mask)) << mask;
    for (const char* mask : {"255.0.255.0", "0.255.255.255", "255.255.255.253", "255.255.0.255", "0.0.0.0",
                             "255.255.255.255", "255.255.255", "N/A", "255.255.255.00"})
        EXPECT_FALSE(nk::IsSubnetMaskText(mask)) << mask;
}

TEST(Ipv4AddressRules, CellsByTheirKind)
{
    using nk::AddressCellKind;
    const struct {
        AddressCellKind kind;
        const char* text;
        const char* rowAddress;
        const char* rowMask;
        bool accepted;
    } cases[] = {
        {AddressCellKind::DeviceAddress, "10.1.0.255", "10.1.0.9", "255.255.255.0", false},
        {AddressCellKind::DeviceAddress, "10.1.0.255", "10.1.0.9", "255.255.0.0", true},
        {AddressCellKind::Mask, "255.255.0.0", "10.1.0.9", "255.255.255.0", true},
        {AddressCellKind::Mask, "255.0.255.0", "10.1.0.9", "255.255.255.0", false},
        // A mask that would make the row's own address its subnet's edge.
        {AddressCellKind::Mask, "255.255.0.0", "10.1.0.0", "255.0.0.0", false},
        {AddressCellKind::Mask, "255.255.255.0", "10.1.0.255", "255.255.0.0", false},
        {AddressCellKind::Mask, "255.0.0.0", "10.1.0.0", "255.255.0.0", true},
        // A row address that is no device's leaves the mask to its own rule.
        {AddressCellKind::Mask, "255.255.255.0", "0.0.0.0", "N/A", true},
        {AddressCellKind::Mask, "255.255.255.0", "N/A", "N/A", true},
        {AddressCellKind::Other, "0.0.0.0", "10.1.0.9", "255.255.255.0", true},
        {AddressCellKind::Other, "255.255.255.255", "10.1.0.9", "255.255.255.0", true},
        {AddressCellKind::Other, "10.1.0.0", "10.1.0.9", "255.255.255.0", true},
        {AddressCellKind::Other, "10.1.0", "10.1.0.9", "255.255.255.0", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nk::AddressCellFits(c.kind, c.text, c.rowAddress, c.rowMask), c.accepted)
            << static_cast<int>(c.kind) << " " << c.text << " in " << c.rowAddress << " / " << c.rowMask;
}

}  // namespace
