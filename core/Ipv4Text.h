// Dotted IPv4 address texts as the device table reads and checks them.
#pragma once

#include <cstdint>
#include <string>

namespace nk {

// Four parts read as unsigned decimal numbers (leading blanks, an optional
// sign, digits up to the first other character), part k shifted left by
// 8 x k bits and added (wrapping at 32 bits); a missing part repeats the
// last one. "N/A" and "" give 0.
std::uint32_t Ipv4TextToNumber(const std::string& text);
// "%u.%u.%u.%u", most significant byte first.
std::string Ipv4NumberToText(std::uint32_t number);
// The text survives Ipv4TextToNumber and Ipv4NumberToText unchanged: four
// decimal numbers 0..255 without leading zeros, signs or blanks.
bool IsIpv4AddressText(const std::string& text);

// A subnet mask a device can be given: an address text whose bits are ones
// from the top and then zeros, with at least one of each (0.0.0.0 and
// 255.255.255.255 leave a device no network; 255.0.255.0 is no mask).
bool IsSubnetMaskText(const std::string& mask);

// The address is the network address (host bits all zero) or the broadcast
// address (host bits all one) of its subnet under `mask`. Only a mask that
// IsSubnetMaskText accepts and that leaves two host bits or more has them;
// anything else gives false.
bool IsSubnetEdgeAddress(const std::string& address, const std::string& mask);

// An address a device can be given as its own, with the subnet mask it has:
// an address text outside "this network" (0.0.0.0/8), loopback (127.0.0.0/8),
// multicast (224.0.0.0/4) and the reserved block (240.0.0.0/4, which holds
// 255.255.255.255), and no subnet edge under `mask`. A gateway or DNS server
// needs IsIpv4AddressText alone (0.0.0.0 there means none).
bool IsDeviceAddressText(const std::string& address, const std::string& mask);

// The address cells of a device row, by the rule their texts follow.
enum class AddressCellKind {
    DeviceAddress,  // the device's own address
    Mask,           // its subnet mask
    Other,          // a gateway or DNS server
};

// `text` can stand in a cell of that kind of a row whose device address and
// mask are `rowAddress` and `rowMask`: a device address by
// IsDeviceAddressText under the row's mask; a mask by IsSubnetMaskText, and
// only when it leaves the row's address, if that is a device's address, a
// host of the subnet; any other cell by IsIpv4AddressText.
bool AddressCellFits(AddressCellKind kind, const std::string& text, const std::string& rowAddress,
                     const std::string& rowMask);

}  // namespace nk
