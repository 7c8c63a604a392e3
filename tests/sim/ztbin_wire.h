// The maker's binary discovery protocol as the simulated devices speak it,
// written from the protocol description (never from the product's code).
// Header, 22 bytes, big-endian: magic 26 98 23 34, command, source MAC,
// destination MAC, mode byte, zero, payload length.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

namespace nksim {
namespace ztbin {

using Mac = std::array<uint8_t, 6>;

constexpr uint16_t kSearch = 0x0401;
constexpr uint16_t kSearchReply = 0x0402;
constexpr uint16_t kSetConfig = 0x0403;
constexpr uint16_t kLogin = 0x0404;
constexpr uint16_t kLoginResult = 0x0405;
constexpr uint16_t kSetMac = 0x0501;
constexpr uint16_t kSetConfigResult = 0x0602;
constexpr uint16_t kSetMacResult = 0x0603;
constexpr int kRequestPort = 31501;
constexpr size_t kHeader = 22;

inline bool IsMessage(const std::string& b)
{
    return b.size() >= 4 && uint8_t(b[0]) == 0x26 && uint8_t(b[1]) == 0x98 && uint8_t(b[2]) == 0x23 &&
           uint8_t(b[3]) == 0x34;
}

inline uint16_t U16(const std::string& b, size_t at) { return uint16_t(uint8_t(b[at]) << 8 | uint8_t(b[at + 1])); }

inline Mac MacAt(const std::string& b, size_t at)
{
    Mac m{};
    for (size_t i = 0; i < 6; ++i)
        m[i] = uint8_t(b[at + i]);
    return m;
}

// "02:4e:4b:00:00:01" (two hexadecimal digits per part).
inline bool ParseMacText(const std::string& text, Mac* mac)
{
    unsigned v[6];
    char tail;
    if (std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &tail) != 6)
        return false;
    for (size_t i = 0; i < 6; ++i)
        (*mac)[i] = uint8_t(v[i]);
    return true;
}

inline std::string MacText(const Mac& m)
{
    char b[18];
    std::snprintf(b, sizeof b, "%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
    return b;
}

// "10.1.0.11" -> four bytes; false unless four decimal parts below 256.
inline bool ParseIp(const std::string& text, std::array<uint8_t, 4>* out)
{
    unsigned v[4];
    char tail;
    if (std::sscanf(text.c_str(), "%u.%u.%u.%u%c", &v[0], &v[1], &v[2], &v[3], &tail) != 4)
        return false;
    for (size_t i = 0; i < 4; ++i) {
        if (v[i] > 255)
            return false;
        (*out)[i] = uint8_t(v[i]);
    }
    return true;
}

inline std::string IpText(const uint8_t* p)
{
    return std::to_string(p[0]) + "." + std::to_string(p[1]) + "." + std::to_string(p[2]) + "." + std::to_string(p[3]);
}

inline std::string Header(uint16_t command, const Mac& src, const Mac& dst, uint8_t mode, size_t payload)
{
    std::string h(kHeader, '\0');
    h[0] = char(0x26), h[1] = char(0x98), h[2] = char(0x23), h[3] = char(0x34);
    h[4] = char(command >> 8), h[5] = char(command & 0xff);
    for (size_t i = 0; i < 6; ++i)
        h[6 + i] = char(src[i]), h[12 + i] = char(dst[i]);
    h[18] = char(mode);
    h[20] = char((payload >> 8) & 0xff), h[21] = char(payload & 0xff);
    return h;
}

// What a device says about itself in a binary search reply.
struct Description {
    Mac mac{};
    uint8_t flags = 0x05;  // bit 0 product line, bit 1 PSIA, bit 2 ONVIF
    uint8_t mode = 2;      // 1 DHCP, 2 static, 3 PPPoE
    std::array<uint8_t, 4> address{}, mask{}, gateway{}, dns1{}, dns2{};
    std::string name;  // at most 78 bytes
    uint16_t port = 80;
};

// 169 bytes: header and a 147-byte payload (port present).
inline std::string SearchReply(const Description& d, const Mac& destination)
{
    std::string b = Header(kSearchReply, d.mac, destination, 0, 147) + std::string(147, '\0');
    b[25] = char(d.flags);
    b[26] = char(d.mode);
    const std::array<uint8_t, 4>* fields[] = {&d.address, &d.mask, &d.gateway, &d.dns1, &d.dns2};
    for (size_t f = 0; f < 5; ++f)
        for (size_t i = 0; i < 4; ++i)
            b[27 + 4 * f + i] = char((*fields[f])[i]);
    b.replace(47, d.name.size() < 78 ? d.name.size() : 78, d.name.substr(0, 78));
    b[125] = char(d.port >> 8), b[126] = char(d.port & 0xff);
    return b;
}

// 23 bytes: header and the signed result byte.
inline std::string ResultReply(uint16_t command, const Mac& device, const Mac& destination, int8_t result)
{
    return Header(command, device, destination, 0, 1) + std::string(1, char(result));
}

}  // namespace ztbin
}  // namespace nksim
