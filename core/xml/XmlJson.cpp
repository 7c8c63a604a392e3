// The JSON import: objects become elements, scalar members attributes, read
// in one pass from left to right.
#include "core/xml/XmlDocument.h"
#include "core/xml/XmlElement.h"

#include <memory>

using nk::kXmlMaxDepth;
using nk::XmlCutAtNul;
using nk::XmlIsSpace;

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

// Where the import stands in the element tree.
struct JsonImport {
    XmlElement* root = nullptr;
    XmlElement* current = nullptr;
    size_t depth = 0;
    // The key read last: it names the next object and every scalar member.
    std::string key;
    bool haveKey = false;
    // Set by "[" until the array's first object opens (or the array ends).
    bool arrayOpen = false;
};

// What the import does after a step: read on, end with 1, or end with 0.
enum class ImportStep { Continue, Done, Refused };

// "{": a child of the current element, named by the key ("json" without
// one); refused past the deepest nesting.
ImportStep OpenObject(JsonImport& import)
{
    if (import.depth >= kXmlMaxDepth)
        return ImportStep::Refused;
    auto child = std::make_unique<XmlElement>(import.current, import.haveKey ? std::string_view(import.key) : "json");
    if (import.arrayOpen) {
        // An array's first object: when it closes, its name is the key
        // again, so the next object gets the same name.
        child->SetUserValue(1);
        import.arrayOpen = false;
    }
    import.current = import.current->AddChild(std::move(child));
    ++import.depth;
    return ImportStep::Continue;
}

// "}" or "]": back to the parent; the end of the import at the root.
ImportStep CloseObject(JsonImport& import, char c)
{
    import.arrayOpen = false;
    if (import.current == import.root)
        return ImportStep::Done;
    if (c == '}' && import.current->UserValue() == 1) {
        import.key = import.current->GetName(false);
        import.haveKey = true;
    }
    import.current = import.current->Parent();
    --import.depth;
    return ImportStep::Continue;
}

// The scalar value at `pos` of the member named by the key: an attribute of
// the current element; `pos` moves past it. The end of the import when the
// text ends inside it.
ImportStep ReadScalar(JsonImport& import, std::string_view text, size_t& pos)
{
    if (text[pos] == '"') {
        const size_t end = ClosingQuote(text, pos);
        if (end == std::string_view::npos)
            return ImportStep::Done;
        import.current->AddAttribute(import.key, ScalarText(text.substr(pos + 1, end - pos - 1)));
        pos = end + 1;
        return ImportStep::Continue;
    }
    // An unquoted scalar is taken only when a "," ends it.
    const size_t end = text.find_first_of(",}]", pos);
    if (end == std::string_view::npos)
        return ImportStep::Done;
    if (text[end] == ',')
        import.current->AddAttribute(import.key, ScalarText(text.substr(pos, end - pos)));
    pos = end;
    return ImportStep::Continue;
}

// The string at `pos`: a key with its value when a ":" follows it, passed
// over otherwise (a value of an array). `pos` moves past what was read.
ImportStep ReadString(JsonImport& import, std::string_view text, size_t& pos)
{
    const size_t close = ClosingQuote(text, pos);
    if (close == std::string_view::npos)
        return ImportStep::Done;
    const size_t colon = SkipSpace(text, close + 1);
    if (colon >= text.size() || text[colon] != ':') {
        pos = close + 1;
        return ImportStep::Continue;
    }
    import.key.assign(text.substr(pos + 1, close - pos - 1));
    import.haveKey = true;
    pos = SkipSpace(text, colon + 1);
    if (pos >= text.size() || text[pos] == '{' || text[pos] == '[')
        return ImportStep::Continue;
    return ReadScalar(import, text, pos);
}

}  // namespace

int XmlImportJson(XmlElement* element, std::string_view text)
{
    if (!element)
        return 0;
    text = XmlCutAtNul(text);
    JsonImport import;
    import.root = element;
    import.current = element;
    ImportStep step = ImportStep::Continue;
    size_t pos = 0;
    while (step == ImportStep::Continue && pos < text.size()) {
        switch (text[pos]) {
        case '{':
            step = OpenObject(import);
            ++pos;
            break;
        case '}':
        case ']':
            step = CloseObject(import, text[pos]);
            ++pos;
            break;
        case '[':
            import.arrayOpen = true;
            ++pos;
            break;
        case '"': step = ReadString(import, text, pos); break;
        default: ++pos; break;
        }
    }
    return step == ImportStep::Refused ? 0 : 1;
}
