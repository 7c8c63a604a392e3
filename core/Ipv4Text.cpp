/*
 * Converts between dotted IPv4 text and 32-bit numbers, and judges address, mask and cell texts by
 * a round trip through both conversions, so only canonical dotted quads pass any check.
 */
#include "core/Ipv4Text.h"

#include <cstdlib>

namespace nk {

std::uint32_t Ipv4TextToNumber(const std::string& text)
{
    std::uint32_t number = 0;
    std::string rest = text;
    // Parts fill from the top byte down; once no dot remains the last part repeats, so "10.1"
    // reads as 10.1.1.1.
    for (int k = 3; k >= 0; --k) {
        const std::size_t dot = rest.find('.');
        const std::string part = dot == std::string::npos ? rest : rest.substr(0, dot);
        // A minus sign negates, so "-1" reads as a very large number.
        const auto value = static_cast<std::uint32_t>(std::strtoul(part.c_str(), nullptr, 10));
        // A part above 255 spills into the next higher byte instead of failing; the round trip
        // then refuses such text.
        number += static_cast<std::uint32_t>(value << (8 * k));
        if (dot != std::string::npos)
            rest = rest.substr(dot + 1);
    }
    return number;
}

std::string Ipv4NumberToText(std::uint32_t number)
{
    return std::to_string((number >> 24) & 0xFF) + "." + std::to_string((number >> 16) & 0xFF) + "." +
           std::to_string((number >> 8) & 0xFF) + "." + std::to_string(number & 0xFF);
}

bool IsIpv4AddressText(const std::string& text) { return Ipv4NumberToText(Ipv4TextToNumber(text)) == text; }

bool IsSubnetMaskText(const std::string& mask)
{
    if (!IsIpv4AddressText(mask))
        return false;
    const std::uint32_t bits = Ipv4TextToNumber(mask);
    const std::uint32_t hostBits = ~bits;
    // Contiguous: the host bits are a run of ones from the bottom.
    return bits != 0 && hostBits != 0 && (hostBits & (hostBits + 1)) == 0;
}

bool IsSubnetEdgeAddress(const std::string& address, const std::string& mask)
{
    if (!IsIpv4AddressText(address) || !IsSubnetMaskText(mask))
        return false;
    const std::uint32_t hostBits = ~Ipv4TextToNumber(mask);
    if (hostBits < 3)
        return false;  // a /31 subnet: both its addresses are hosts'
    const std::uint32_t host = Ipv4TextToNumber(address) & hostBits;
    return host == 0 || host == hostBits;
}

bool IsDeviceAddressText(const std::string& address, const std::string& mask)
{
    if (!IsIpv4AddressText(address))
        return false;
    const std::uint32_t first = Ipv4TextToNumber(address) >> 24;
    if (first == 0 || first == 127 || first >= 224)
        return false;
    return !IsSubnetEdgeAddress(address, mask);
}

bool AddressCellFits(AddressCellKind kind, const std::string& text, const std::string& rowAddress,
                     const std::string& rowMask)
{
    switch (kind) {
    case AddressCellKind::DeviceAddress: return IsDeviceAddressText(text, rowMask);
    case AddressCellKind::Mask:
        // A mask cell is refused only when the row's address is usable on its own but would be the
        // network or broadcast address under this mask.
        return IsSubnetMaskText(text) &&
               (!IsDeviceAddressText(rowAddress, std::string()) || !IsSubnetEdgeAddress(rowAddress, text));
    case AddressCellKind::Other: break;
    }
    return IsIpv4AddressText(text);
}

}  // namespace nk
