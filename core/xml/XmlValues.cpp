// Typed and binary attribute values, binary contents, the library version.
#include <cerrno>
#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "core/xml/XmlBase64.h"
#include "core/xml/XmlDocument.h"
#include "core/xml/XmlElement.h"

using nk::XmlBinaryBytes;
using nk::XmlBinaryText;
using nk::XmlVersionInfo;

namespace {

// Whether the number in the text starts with "-" (after leading blanks).
bool IsNegative(const std::string& text)
{
    // These are the blanks strtoll and strtoull skip; the NUL test is needed because strchr also
    // matches the terminator of its set, so a NUL byte would otherwise count as a blank.
    size_t i = 0;
    while (i < text.size() && std::strchr(" \t\n\v\f\r", text[i]) && text[i] != '\0')
        ++i;
    return i < text.size() && text[i] == '-';
}

uint64_t ReadUnsigned(const std::string& text, uint64_t limit)
{
    // strtoull would accept "-5" and negate it into a huge value; a leading "-" makes the result 0
    // instead.
    if (IsNegative(text))
        return 0;
    const unsigned long long n = std::strtoull(text.c_str(), nullptr, 10);
    // Out-of-range text makes strtoull return its maximum, which is then clamped: "5000000000"
    // gives 4294967295 from GetUInt. Text without digits gives 0.
    return n > limit ? limit : n;
}

int64_t ReadSigned(const std::string& text, int64_t low, int64_t high)
{
    const long long n = std::strtoll(text.c_str(), nullptr, 10);
    // strtoll saturates at its own limits and the result is clamped to [low, high], so
    // "-3000000000" gives INT32_MIN from GetInt.
    return n < low ? low : n > high ? high : n;
}

// Whether the format holds exactly one floating-point conversion (flags,
// width and precision allowed, no length modifier) and otherwise only "%%".
bool IsFloatFormat(const char* format)
{
    // "%.2f" and "%5.1e%%" pass; "%d", "%lf", "%*f" and "%f %f" fail, so the one double SetFloat
    // passes meets exactly one conversion.
    if (!format)
        return false;
    int conversions = 0;
    for (const char* p = format; *p; ++p) {
        if (*p != '%')
            continue;
        ++p;
        if (*p == '%')
            continue;
        while (*p && std::strchr("-+ #0", *p))
            ++p;
        while (*p >= '0' && *p <= '9')
            ++p;
        if (*p == '.') {
            ++p;
            while (*p >= '0' && *p <= '9')
                ++p;
        }
        if (!*p || !std::strchr("fFeEgGaA", *p))
            return false;
        ++conversions;
    }
    return conversions == 1;
}

std::string FormatList(const char* format, va_list args)
{
    va_list copy;
    // The first vsnprintf consumes its list, so a copy measures the length and the original is
    // used for writing.
    va_copy(copy, args);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // A format error or an empty result gives an empty string.
    if (n <= 0)
        return std::string();
    // One byte more for the NUL vsnprintf writes, which the resize removes.
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
#pragma GCC diagnostic pop
    text.resize(static_cast<size_t>(n));
    return text;
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = FormatList(format, args);
    va_end(args);
    return text;
}

}  // namespace

// ---- XmlAttribute: typed values ---------------------------------------------

int32_t XmlAttribute::GetInt() const
{
    return static_cast<int32_t>(
        ReadSigned(GetValue(), std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

uint32_t XmlAttribute::GetUInt() const
{
    return static_cast<uint32_t>(ReadUnsigned(GetValue(), std::numeric_limits<uint32_t>::max()));
}

int64_t XmlAttribute::GetInt64() const
{
    return ReadSigned(GetValue(), std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
}

uint64_t XmlAttribute::GetUInt64() const { return ReadUnsigned(GetValue(), std::numeric_limits<uint64_t>::max()); }

float XmlAttribute::GetFloat() const { return std::strtof(GetValue().c_str(), nullptr); }

void XmlAttribute::SetInt(int32_t value) { SetValue(Format("%" PRId32, value)); }
void XmlAttribute::SetUInt(uint32_t value) { SetValue(Format("%" PRIu32, value)); }
void XmlAttribute::SetInt64(int64_t value) { SetValue(Format("%" PRId64, value)); }
void XmlAttribute::SetUInt64(uint64_t value) { SetValue(Format("%" PRIu64, value)); }

void XmlAttribute::SetFloat(float value, const char* format)
{
    // A null or unsuitable format falls back to "%f".
    if (!IsFloatFormat(format))
        format = "%f";
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    SetValue(Format(format, static_cast<double>(value)));
#pragma GCC diagnostic pop
}

void XmlAttribute::SetFormatted(const char* format, ...)
{
    // A null format clears the value.
    if (!format) {
        SetValue(std::string_view());
        return;
    }
    va_list args;
    va_start(args, format);
    SetValue(FormatList(format, args));
    va_end(args);
}

// ---- Binary values -------------------------------------------------------------

void XmlAttribute::SetBinary(const void* data, size_t count) { SetValue(XmlBinaryText(data, count)); }

std::string XmlAttribute::GetBinary() const { return XmlBinaryBytes(GetValue()); }

size_t XmlElement::AddBinaryAttribute(std::string_view name, const void* data, size_t count)
{
    // The attribute starts empty and receives the encoded text through SetBinary.
    auto attribute = std::make_unique<XmlAttribute>(name, std::string_view());
    attribute->SetBinary(data, count);
    return AddAttribute(std::move(attribute));
}

void XmlContent::SetValue(std::string_view text, bool raw, size_t byteLength)
{
    // A byteLength of 0 stores the text as given; otherwise the first min(byteLength, text size)
    // bytes are Base64-encoded and stored with raw true.
    if (byteLength == 0) {
        SetValue(text, raw);
        return;
    }
    const std::string encoded = XmlBase64Encode(text.data(), std::min(byteLength, text.size()));
    SetValue(encoded, true);
}

void XmlContent::SetBytes(std::string bytes)
{
    // The text is cleared and the bytes kept as they are; binary_ tells GetBinary which of the two
    // to read.
    text_.clear();
    bytes_ = std::move(bytes);
    binary_ = true;
}

bool XmlContent::GetBinary(std::string& bytes) const
{
    // Bytes stored by SetBytes come back unchanged; an empty text returns false with bytes
    // cleared, and any other text is Base64-decoded from GetValue.
    if (binary_) {
        bytes = bytes_;
        return true;
    }
    if (text_.empty()) {
        bytes.clear();
        return false;
    }
    bytes = XmlBase64Decode(GetValue());
    return true;
}

// ---- Version -------------------------------------------------------------------

XmlVersionInfo XmlVersion() { return XmlVersionInfo{1, 107, "16-11-2012"}; }
