// Text helpers of the CW_JSON message library: JSON string escaping and its
// inverse, leading-integer reading with clamping, and cutting a UTF-8 text to
// a byte capacity without splitting a character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace nk {

// Escapes a text for use between the quotes of a JSON string: a backslash
// before every double quote and backslash, bytes below 0x20 as \u00xx
// (lower-case hexadecimal). Every other byte, UTF-8 included, is unchanged.
std::string EscapeJsonString(std::string_view text);

// Resolves the escapes of a JSON string's contents: \" \\ \/ \b \f \n \r \t
// and \uXXXX (surrogate pairs joined) to UTF-8. A lone surrogate becomes
// U+FFFD; an unknown or incomplete escape is kept as it stands.
std::string UnescapeJsonString(std::string_view text);

// Reads the leading integer of a text: optional white space, an optional
// sign, then decimal digits. Returns false when no digit follows. Values out
// of range clamp to the type's limits.
bool ReadLeadingInt32(std::string_view text, int32_t* value);
bool ReadLeadingInt64(std::string_view text, int64_t* value);

// The leading integer, 0 when the text has none.
int32_t LeadingInt32(std::string_view text);
int64_t LeadingInt64(std::string_view text);

// The longest prefix of at most `capacity` bytes that does not end inside a
// UTF-8 character.
std::string CutUtf8(std::string_view text, std::size_t capacity);

}  // namespace nk
