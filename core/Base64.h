// Base64 (RFC 4648, standard alphabet, "=" padding).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Exactly 4 characters for every started group of 3 bytes; nothing else.
std::string Base64Encode(std::string_view data);

// Writes the 4 characters of the group at `in`; `remaining` is the number of
// input bytes left from there (bytes past it count as 0 and become "=").
void Base64EncodeBlock(const unsigned char* in, char* out, std::size_t remaining);

// Decodes length / 4 whole groups (trailing characters are ignored; a negative
// length counts as 0). The result needs (length / 4) * 3 + 1 bytes: when
// `capacity` is smaller it returns 0 and writes nothing; otherwise it
// zero-fills that many bytes, decodes into them and returns their number (the
// decoded bytes, a zero for each "=" and a final zero). Characters outside the
// alphabet decode as the bits of 255; nothing is rejected.
int Base64Decode(const char* in, int length, unsigned char* out, std::size_t capacity);

// Writes the 3 bytes of the 4 characters at `in`.
void Base64DecodeBlock(const char* in, unsigned char* out);
