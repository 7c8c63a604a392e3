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

}  // namespace nk
