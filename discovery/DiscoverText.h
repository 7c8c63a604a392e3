// Text helpers shared by the discovery protocols.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Splits at every ":", gives each part shorter than two characters one
// leading "0", joins again with ":" and upper-cases the whole:
// "0:1b:a9:5:3c:e0" -> "00:1B:A9:05:3C:E0", "aa:" -> "AA:0", "" -> "0".
std::string NormalizeMac(const std::string& text);

// The value in lower-case hexadecimal without leading zeros: 10 -> "a".
std::string ByteToHexString(int value);

namespace nk {

// Six bytes, each with ByteToHexString, joined by ":": "2:4e:4b:0:0:1".
std::string ShortMacText(const unsigned char* mac);

}  // namespace nk

// Reads a hexadecimal int as a formatted input stream does (leading blanks,
// optional sign, digits up to the first other character); 0 without digits.
int HexStringToInt(const std::string& text);

namespace nk {

// The text of a fixed field of `size` bytes at `data`: up to its first zero
// byte, at most `size` characters. The caller checked that the field lies
// inside the datagram.
std::string FieldText(const unsigned char* data, std::size_t size);

}  // namespace nk

// Decimal text of a signed 32-bit value: "-5", "0".
std::string IntToString(std::int32_t value);
