/*
 * Base64 and MD5 built directly from the RFCs, plus the byte escaping used by the config and
 * control lines, '*' glob matching, ASCII case folding, JSON string literals and query lookup in a
 * request target. Every function is independent and works on byte strings held in std::string; the
 * helpers in the anonymous namespace serve only the Base64 and MD5 functions. Decoders write their
 * output only once the whole input has been accepted, so a false return leaves the caller's string
 * as it was.
 */
#include "tests/sim/codec.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace nksim {

namespace {

// Index i gives the character for the 6-bit value i; B64Value is its inverse.
const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Returns -1 for any byte outside the alphabet, including '=' and blanks, which Base64Decode
// handles before calling this.
int B64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// RFC 1321 constants.
const uint32_t kMd5K[64] = {0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
                            0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193,
                            0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d,
                            0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
                            0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122,
                            0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
                            0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244,
                            0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
                            0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb,
                            0xeb86d391};
// Left-rotation count for each of the 64 steps, indexed the same way as kMd5K.
const int kMd5S[64] = {7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
                       14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
                       4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21};

// Every count passed in comes from kMd5S and lies between 4 and 23, so neither shift reaches 32
// bits, which would be undefined.
uint32_t Rotl(uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }

// Folds one 64-byte block into the state `h`; message words are read little-endian, so bytes 01 02
// 03 04 give 0x04030201.
void Md5Block(uint32_t h[4], const unsigned char* p)
{
    uint32_t m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = uint32_t(p[i * 4]) | uint32_t(p[i * 4 + 1]) << 8 | uint32_t(p[i * 4 + 2]) << 16 |
               uint32_t(p[i * 4 + 3]) << 24;
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
    // Each 16-step round has its own mixing function and its own order of message words; step 17,
    // for example, reads m[(5 * 17 + 1) % 16] = m[6].
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        // Rotates the four registers one place; only `b` takes the new value.
        const uint32_t t = d;
        d = c;
        c = b;
        b = b + Rotl(a + f + kMd5K[i] + m[g], kMd5S[i]);
        a = t;
    }
    // Adding to the state, rather than replacing it, is what chains one block to the next.
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
}

}  // namespace

std::string Base64Encode(const std::string& bytes)
{
    std::string out;
    // Four characters for every started group of three bytes: 4 input bytes reserve 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    // Writing the test as i + 2 < size keeps it from wrapping around for inputs shorter than two
    // bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        const uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 |
                           uint8_t(bytes[i + 2]);
        out += kB64[v >> 18];
        out += kB64[(v >> 12) & 63];
        out += kB64[(v >> 6) & 63];
        out += kB64[v & 63];
    }
    // A leftover byte gives two characters and "==", two leftover bytes give three and "=".
    const size_t rest = bytes.size() - i;
    if (rest == 1) {
        const uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
        out += kB64[v >> 18];
        out += kB64[(v >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        const uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8;
        out += kB64[v >> 18];
        out += kB64[(v >> 12) & 63];
        out += kB64[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// Collects 6 bits per character and emits a byte whenever 8 are ready; fewer than 8 bits left over
// at the end are dropped. Any number of '=' is accepted, but an alphabet character after one
// fails. Empty text yields empty bytes and true.
bool Base64Decode(const std::string& text, std::string* bytes)
{
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    bool padding = false;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        if (c == '=') {
            padding = true;
            continue;
        }
        const int v = B64Value(c);
        if (v < 0 || padding)
            return false;
        acc = (acc << 6) | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            // Only the low `bits` + 8 bits of `acc` still matter (13 at most), so older bits
            // shifted out of the 32-bit word lose nothing.
            out += char((acc >> bits) & 0xff);
        }
    }
    *bytes = out;
    return true;
}

std::string Md5Hex(const std::string& bytes)
{
    uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t i = 0;
    for (; i + 64 <= n; i += 64)
        Md5Block(h, data + i);
    // Padding is 0x80, zeros, then the bit length little-endian in the last 8 bytes. A remainder
    // under 56 bytes fits in one block; a 60-byte remainder needs two, with the length at bytes
    // 120 to 127.
    unsigned char tail[128] = {};
    const size_t rest = n - i;
    std::memcpy(tail, data + i, rest);
    tail[rest] = 0x80;
    const size_t tail_len = rest < 56 ? 64 : 128;
    const uint64_t bit_len = uint64_t(n) * 8;
    for (int k = 0; k < 8; ++k)
        tail[tail_len - 8 + k] = uint8_t(bit_len >> (8 * k));
    Md5Block(h, tail);
    if (tail_len == 128)
        Md5Block(h, tail + 64);
    std::string out;
    char hex[3];
    // Each state word is printed low byte first, giving 32 hex digits in all.
    for (uint32_t w : h)
        for (int k = 0; k < 4; ++k) {
            std::snprintf(hex, sizeof hex, "%02x", unsigned((w >> (8 * k)) & 0xff));
            out += hex;
        }
    return out;
}

// Upper-case hex: "a b%" becomes "a%20b%25".
std::string Escape(const std::string& bytes)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (c < 0x21 || c >= 0x7f || c == '%') {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += char(c);
        }
    }
    return out;
}

// Accepts hex digits of either case; every other byte is copied as is. A '%' with fewer than two
// bytes after it, such as a trailing "%4", fails.
bool Unescape(const std::string& token, std::string* bytes)
{
    std::string out;
    for (size_t i = 0; i < token.size(); ++i) {
        if (token[i] != '%') {
            out += token[i];
            continue;
        }
        if (i + 2 >= token.size())
            return false;
        int v = 0;
        for (int k = 1; k <= 2; ++k) {
            const char c = token[i + k];
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= c - '0';
            else if (c >= 'A' && c <= 'F')
                v |= c - 'A' + 10;
            else if (c >= 'a' && c <= 'f')
                v |= c - 'a' + 10;
            else
                return false;
        }
        out += char(v);
        i += 2;
    }
    *bytes = out;
    return true;
}

// On a mismatch the last '*' seen takes one more text byte and matching resumes just after it;
// "a*c" against "abbc" retries until the '*' covers "bb". There is no way to match a literal '*'.
// An empty pattern matches only empty text.
bool GlobMatch(const std::string& pattern, const std::string& text)
{
    size_t p = 0, t = 0, star = std::string::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    // Trailing stars match the empty rest of the text.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

std::string Lower(std::string text)
{
    for (auto& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Comparing sizes first avoids folding both strings when they cannot match.
bool EqualsNoCase(const std::string& a, const std::string& b) { return a.size() == b.size() && Lower(a) == Lower(b); }

std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c >= 0x7f) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(c));
                out += buf;
            } else {
                out += char(c);
            }
        }
    }
    out += '"';
    return out;
}

// Because the marker starts with '&', key "b" never matches inside "&ab=". Only the first
// occurrence counts. When there is no later '&', the length passed to substr is past the end, and
// substr clamps it, so the value runs to the end of the target.
std::string QueryValue(const std::string& target, const std::string& key)
{
    const std::string marker = "&" + key + "=";
    const size_t at = target.find(marker);
    if (at == std::string::npos)
        return "";
    const size_t start = at + marker.size();
    return target.substr(start, target.find('&', start) - start);
}

}  // namespace nksim
