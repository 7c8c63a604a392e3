// The simulator's own Base64 and MD5. They are written here from the RFCs and
// never borrowed from the product, so a fault in the product's codecs cannot
// hide behind an identical fault in the simulator.
#pragma once

#include <string>

namespace nksim {

std::string Base64Encode(const std::string& bytes);
// Standard alphabet, padding optional, blanks ignored. False on any other byte.
bool Base64Decode(const std::string& text, std::string* bytes);

// Lower-case hex MD5 of `bytes`.
std::string Md5Hex(const std::string& bytes);

// Escaping used by the config and control lines: every byte below 0x21, at or
// above 0x7f, and '%' becomes %XX, so an escaped token never holds a blank.
std::string Escape(const std::string& bytes);
bool Unescape(const std::string& token, std::string* bytes);

// Matches `text` against a pattern where '*' stands for any run of bytes.
bool GlobMatch(const std::string& pattern, const std::string& text);

// ASCII case folding, for header names and protocol words.
std::string Lower(std::string text);
bool EqualsNoCase(const std::string& a, const std::string& b);

// The value of `key` in a request target's query ("...&key=value&..."), as
// sent (not decoded); "" when the target has no "&key=".
std::string QueryValue(const std::string& target, const std::string& key);

// JSON string literal (with quotes). Bytes >= 0x80 are written as \u00XX, so a
// reader sees them as Latin-1; exact bytes travel Base64-encoded instead.
std::string JsonString(const std::string& text);

}  // namespace nksim
