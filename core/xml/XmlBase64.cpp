// Whole-text Base64 coding and the stored form of binary values.
#include "core/xml/XmlBase64.h"

#include <iterator>

#include "core/xml/XmlText.h"

using nk::XmlCutAtNul;

std::string XmlBase64Encode(const void* data, size_t count)
{
    std::string text;
    if (!data || count == 0)
        return text;
    // 54 input bytes make one 72-character line. For 100 bytes, the reserve is 136 characters plus
    // (1+1)*2 for line breaks.
    text.reserve((count + 2) / 3 * 4 + (count / 54 + 1) * 2);
    const auto* bytes = static_cast<const unsigned char*>(data);
    Base64Encoder<const unsigned char*, std::back_insert_iterator<std::string>> encoder;
    // Finish writes the last group of one or two bytes with padding. With 4 bytes, Filter emits
    // one group and Finish emits two characters plus "==".
    encoder.Finish(encoder.Filter(bytes, bytes + count, std::back_inserter(text)));
    return text;
}

std::string XmlBase64Decode(std::string_view text)
{
    // Bytes after an embedded NUL are ignored. Characters the decoder passes over as errors are
    // not reported here.
    text = XmlCutAtNul(text);
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3 + 3);
    Base64Decoder<const char*, std::back_insert_iterator<std::string>> decoder;
    decoder.Finish(decoder.Filter(text.data(), text.data() + text.size(), std::back_inserter(bytes)));
    return bytes;
}

namespace nk {

std::string XmlBinaryText(const void* data, size_t count)
{
    const std::string text = XmlBase64Encode(data, count);
    std::string stored;
    stored.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // '_' is outside the Base64 alphabet, so "__" cannot be mistaken for data. 54 bytes are
        // stored as 72 characters followed by "__".
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            stored += "__";
            ++i;
        } else {
            stored += text[i];
        }
    }
    return stored;
}

std::string XmlBinaryBytes(std::string_view text)
{
    text = XmlCutAtNul(text);
    std::string base64;
    base64.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A lone '_' is copied as it is, and the decoder passes over it as an error. "___" becomes
        // CR LF followed by '_'.
        if (text[i] == '_' && i + 1 < text.size() && text[i + 1] == '_') {
            base64 += "\r\n";
            ++i;
        } else {
            base64 += text[i];
        }
    }
    return XmlBase64Decode(base64);
}

}  // namespace nk
