// The JSON import: objects become elements, scalar members attributes, read
// in one pass from left to right.
#include "core/xml/XmlDocument.h"
#include "core/xml/XmlElement.h"

#include <memory>

namespace {

// The position of the double quote that closes the string opened at
// `open`, passing over backslash escapes; npos when there is none.
size_t ClosingQuote(std::string_view text, size_t open)
{
    for (size_t i = open + 1; i < text.size(); ++i) {
        if (text[i] == '\\')
            ++i;
        else if (text[i] == '"')
            return i;
    }
    return std::string_view::npos;
}

// The scalar's text without blanks, TABs, line breaks and double quotes.
std::string ScalarText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (!XmlIsSpace(c) && c != '"')
            out += c;
    }
    return out;
}

size_t SkipSpace(std::string_view text, size_t pos)
{
    while (pos < text.size() && XmlIsSpace(text[pos]))
        ++pos;
    return pos;
}

}  // namespace

int XmlImportJson(XmlElement* element, std::string_view text)
{
    if (!element)
        return 0;
    text = XmlCutAtNul(text);
    XmlElement* current = element;
    size_t depth = 0;
    // The key read last: it names the next object and every scalar member.
    std::string key;
    bool haveKey = false;
    // Set by "[" until the array's first object opens (or the array ends).
    bool arrayOpen = false;

    size_t pos = 0;
    while (pos < text.size()) {
        const char c = text[pos];
        if (c == '{') {
            if (depth >= kXmlMaxDepth)
                return 0;
            auto child = std::make_unique<XmlElement>(current, haveKey ? std::string_view(key) : "json");
            if (arrayOpen) {
                // An array's first object: when it closes, its name is the
                // key again, so the next object gets the same name.
                child->SetUserValue(1);
                arrayOpen = false;
            }
            current = current->AddChild(std::move(child));
            ++depth;
            ++pos;
        } else if (c == '}' || c == ']') {
            arrayOpen = false;
            if (current == element)
                return 1;
            if (c == '}' && current->UserValue() == 1) {
                key = current->GetName(false);
                haveKey = true;
            }
            current = current->Parent();
            --depth;
            ++pos;
        } else if (c == '[') {
            arrayOpen = true;
            ++pos;
        } else if (c == '"') {
            const size_t close = ClosingQuote(text, pos);
            if (close == std::string_view::npos)
                return 1;
            const size_t colon = SkipSpace(text, close + 1);
            if (colon >= text.size() || text[colon] != ':') {
                // A string that is no key (a value of an array) is passed over.
                pos = close + 1;
                continue;
            }
            key.assign(text.substr(pos + 1, close - pos - 1));
            haveKey = true;
            pos = SkipSpace(text, colon + 1);
            if (pos >= text.size() || text[pos] == '{' || text[pos] == '[')
                continue;
            if (text[pos] == '"') {
                const size_t end = ClosingQuote(text, pos);
                if (end == std::string_view::npos)
                    return 1;
                current->AddAttribute(key, ScalarText(text.substr(pos + 1, end - pos - 1)));
                pos = end + 1;
            } else {
                // An unquoted scalar is taken only when a "," ends it.
                const size_t end = text.find_first_of(",}]", pos);
                if (end == std::string_view::npos)
                    return 1;
                if (text[end] == ',')
                    current->AddAttribute(key, ScalarText(text.substr(pos, end - pos)));
                pos = end;
            }
        } else {
            ++pos;
        }
    }
    return 1;
}
