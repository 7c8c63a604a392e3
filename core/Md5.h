// MD5 (RFC 1321) and its lowercase hexadecimal text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace nk {

struct MD5_CTX {
    std::uint32_t state[4];
    std::uint32_t count[2];  // bits processed, low word first
    unsigned char buffer[64];
};

}  // namespace nk

void MD5Init(nk::MD5_CTX* context);
void MD5Update(nk::MD5_CTX* context, const unsigned char* input, std::size_t length);
void MD5Final(unsigned char digest[16], nk::MD5_CTX* context);
void MD5Transform(std::uint32_t state[4], const unsigned char block[64]);

// 32 lowercase hexadecimal digits of the MD5 of the texts joined together,
// for example MD5Hex({user, ":", realm, ":", password}).
std::string MD5Hex(std::initializer_list<std::string_view> texts);

// Two lowercase digits per byte, high nibble first.
std::string HexEncode(const unsigned char* bytes, std::size_t count);
