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

// What a record carries in a field its device gives only after a login (a
// name, an address mode, a firmware version): no text of the device's own.
constexpr char kLoginRequiredText[] = "Login required";

// The most bytes a text read from a discovery reply keeps. The longest field
// a family's reply lays out is 158 bytes (TKR61VV's firmware text); names
// take at most 78 bytes on the maker's binary road and 64 on SDM705's; a
// 64-byte ONVIF name percent-encoded throughout, as ONVIF rows show it, is
// 192 bytes; and a maker's XML record goes back to its device only within
// 960 bytes as a whole. 512 keeps every such field whole, keeps a log line
// that quotes one within the log's 1,024 characters, and lists a reply
// padded to a datagram's 64 KB as a row of ordinary size.
constexpr std::size_t kDiscoveredTextMax = 512;

// `text` cut to at most kDiscoveredTextMax bytes, and never inside a UTF-8
// character: a cut that would split one moves back to the character's first
// byte (over at most three continuation bytes, so a text in another encoding
// loses at most three bytes more). Every text a device's reply gives the
// device table passes through here: the discovery parsers', and those the
// drivers and the vendors' jobs read from their HTTP replies.
std::string DiscoveredText(std::string text);

// The text of a fixed field of `size` bytes at `data`: up to its first zero
// byte, at most `size` characters, cut as DiscoveredText cuts. The caller
// checked that the field lies inside the datagram.
std::string FieldText(const unsigned char* data, std::size_t size);

}  // namespace nk

// Decimal text of a signed 32-bit value: "-5", "0".
std::string IntToString(std::int32_t value);
