/*
 * Encodes bytes into Base64 text and decodes whole four-character groups back, each direction
 * working one group at a time through its Block function. Decoding looks characters up in a
 * 256-entry table built at compile time from the same alphabet the encoder indexes, so the two
 * directions stay in step.
 */
#include "core/Base64.h"

#include <array>
#include <cstring>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// 6-bit value of each byte; "=" is 0, a byte outside the alphabet 255.
constexpr std::array<unsigned char, 256> MakeDecodeTable()
{
    std::array<unsigned char, 256> table{};
    for (auto& v : table)
        v = 255;
    for (unsigned char i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = i;
    // Mapping '=' to 0 lets a padded group decode with zero bits where the padding stands.
    table['='] = 0;
    return table;
}

constexpr std::array<unsigned char, 256> kDecode = MakeDecodeTable();

}  // namespace

void Base64EncodeBlock(const unsigned char* in, char* out, std::size_t remaining)
{
    const unsigned b0 = in[0];
    const unsigned b1 = remaining > 1 ? in[1] : 0;
    const unsigned b2 = remaining > 2 ? in[2] : 0;
    out[0] = kAlphabet[b0 >> 2];
    out[1] = kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
    // With one byte left, "M" (77) gives indices 19 and 16 and then two pads: "TQ==".
    out[2] = remaining < 2 ? '=' : kAlphabet[((b1 & 15) << 2) | (b2 >> 6)];
    out[3] = remaining < 3 ? '=' : kAlphabet[b2 & 63];
}

std::string Base64Encode(std::string_view data)
{
    // Four characters per started group of three: 4 input bytes give (4+2)/3 = 2 groups, 8
    // characters.
    std::string out((data.size() + 2) / 3 * 4, '\0');
    const auto* in = reinterpret_cast<const unsigned char*>(data.data());
    // i advances by 3 and o by 4 in lockstep; only the last block can see remaining below 3 and
    // pad.
    for (std::size_t i = 0, o = 0; i < data.size(); i += 3, o += 4)
        Base64EncodeBlock(in + i, &out[o], data.size() - i);
    return out;
}

void Base64DecodeBlock(const char* in, unsigned char* out)
{
    const unsigned t0 = kDecode[static_cast<unsigned char>(in[0])];
    const unsigned t1 = kDecode[static_cast<unsigned char>(in[1])];
    const unsigned t2 = kDecode[static_cast<unsigned char>(in[2])];
    const unsigned t3 = kDecode[static_cast<unsigned char>(in[3])];
    out[0] = static_cast<unsigned char>((t0 << 2) | (t1 >> 4));
    out[1] = static_cast<unsigned char>((t1 << 4) | (t2 >> 2));
    out[2] = static_cast<unsigned char>((t2 << 6) | t3);
}

int Base64Decode(const char* in, int length, unsigned char* out, std::size_t capacity)
{
    const std::size_t groups = length > 0 ? static_cast<std::size_t>(length) / 4 : 0;
    // The extra byte holds the final zero; a length of 8 gives 2 groups and 7 bytes.
    const std::size_t required = groups * 3 + 1;
    if (capacity < required)
        return 0;
    std::memset(out, 0, required);
    for (std::size_t g = 0; g < groups; ++g)
        Base64DecodeBlock(in + g * 4, out + g * 3);
    return static_cast<int>(required);
}
