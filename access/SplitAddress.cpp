/*
 * Splits an address into host and port. A "]:" marks a bracketed IPv6 host with a port. Otherwise
 * exactly one colon outside brackets marks host:port. Any other text is a host alone on port 80.
 */
#include "access/SplitAddress.h"

#include <algorithm>

namespace {

const std::int32_t kDefaultPort = 80;
const std::size_t kMaxPortDigits = 5;
const std::int32_t kMaxPort = 65535;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The port of a port text, or 0 when the text holds none by the rule above.
std::int32_t ParsePort(const std::string& text)
{
    // Counts the leading digits. More than five is rejected before any summing, so the value
    // always fits an int32.
    std::size_t digits = 0;
    while (digits < text.size() && IsDigit(text[digits]))
        ++digits;
    if (digits == 0 || digits > kMaxPortDigits)
        return 0;
    // Only "/" may follow the digits: "80/x" gives 80, "80x" gives 0.
    if (digits < text.size() && text[digits] != '/')
        return 0;
    std::int32_t value = 0;
    for (std::size_t i = 0; i < digits; ++i)
        value = value * 10 + (text[i] - '0');
    // "0" also yields 0 here, so 0 always means an invalid port.
    return value <= kMaxPort ? value : 0;
}

}  // namespace

bool split_address(std::string address, std::string& host, std::int32_t& port)
{
    std::size_t portStart = std::string::npos;
    const std::size_t bracket = address.find("]:");
    if (bracket != std::string::npos) {
        host = address.substr(0, bracket + 1);
        portStart = bracket + 2;
    } else {
        const bool bracketed = address.size() >= 2 && address.front() == '[' && address.back() == ']';
        // Two or more colons without brackets, as in "fe80::1", are read as an IPv6 address
        // without a port.
        const auto colons = std::count(address.begin(), address.end(), ':');
        if (!bracketed && colons == 1) {
            const std::size_t colon = address.find(':');
            host = address.substr(0, colon);
            portStart = colon + 1;
        }
    }
    if (portStart == std::string::npos) {
        // No port: a host alone, or an IPv6 address with or without brackets.
        host = address;
        port = kDefaultPort;
        return true;
    }
    port = ParsePort(address.substr(portStart));
    return port != 0;
}
