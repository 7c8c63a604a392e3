#include "core/Ipv4Text.h"

#include <cstdlib>

namespace nk {

std::uint32_t Ipv4TextToNumber(const std::string& text)
{
    std::uint32_t number = 0;
    std::string rest = text;
    for (int k = 3; k >= 0; --k) {
        const std::size_t dot = rest.find('.');
        const std::string part = dot == std::string::npos ? rest : rest.substr(0, dot);
        // A minus sign negates, so "-1" reads as a very large number.
        const auto value = static_cast<std::uint32_t>(std::strtoul(part.c_str(), nullptr, 10));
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

}  // namespace nk
