// Fuzz entry point of the ValueIP driver's reply reading: the input is one
// reply body as the device sends it.
//
// A reply is accepted only as a JSON object nested at most kMaxJsonDepth
// levels without a NUL byte, and the bracket count agrees with the text: an
// accepted reply's brackets nest exactly as deep as a plain scan of its text
// finds (its document no deeper: a repeated name keeps only its last value),
// a refused one that still parses as an object nests deeper than the limit. The integer and text readers take
// exactly what they promise from "result" and the "data" members. Writing
// the name, the HTTP port and the DHCP flag back into "data" keeps each
// member's JSON type or leaves the document unchanged, and the request
// document built from it is written so that it parses again: equal to the
// document when every text is UTF-8, and written the same way again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "core/DebugLog.h"
#include "drivers/ValueIPHttpCtrl.h"
#include "fuzz/quiet_log.h"

namespace {

using Json = ValueIPHttpCtrl::Json;

[[noreturn]] void Fail(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "%s\n%s\n", what, detail.c_str());
    std::abort();
}

// How deep the objects and arrays of `value` nest, counted up to `cap`.
std::size_t Depth(const Json& value, std::size_t cap)
{
    if (!value.is_structured() || cap == 0)
        return 0;
    std::size_t deepest = 0;
    for (const auto& item : value) {
        const std::size_t depth = Depth(item, cap - 1);
        if (depth > deepest)
            deepest = depth;
    }
    return deepest + 1;
}

// How deep the brackets of a well-formed JSON text nest, outside strings.
std::size_t TextDepth(const std::string& text)
{
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

bool IsUtf8(const std::string& text)
{
    try {
        (void)Json(text).dump();
        return true;
    } catch (...) {
        return false;
    }
}

// `text` as the integer an optional '-' and digits spell; false for any
// other text or a value beyond int32.
bool Int32Text(const std::string& text, std::int32_t& value)
{
    const bool negative = !text.empty() && text[0] == '-';
    std::size_t i = negative ? 1 : 0;
    if (i == text.size())
        return false;
    long long magnitude = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        if (magnitude <= 1LL << 32)
            magnitude = magnitude * 10 + (text[i] - '0');
    }
    const long long signedValue = negative ? -magnitude : magnitude;
    if (signedValue < std::numeric_limits<std::int32_t>::min() ||
        signedValue > std::numeric_limits<std::int32_t>::max())
        return false;
    value = static_cast<std::int32_t>(signedValue);
    return true;
}

// read_integer and read_text of `name` in `object` against what the member
// holds.
void CheckReaders(const Json& object, const char* name)
{
    std::int32_t value = 0;
    const bool isInteger = ValueIPHttpCtrl::read_integer(object, name, value);
    std::string text;
    const bool isText = ValueIPHttpCtrl::read_text(object, name, text);
    const auto it = object.is_object() ? object.find(name) : object.end();
    if (!object.is_object() || it == object.end()) {
        if (isInteger || isText)
            Fail("a member read that is not there", name);
        return;
    }
    std::int32_t expected = 0;
    bool expectInteger = false;
    if (it->is_number_unsigned()) {
        expectInteger = it->get<std::uint64_t>() <=
                        static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
        expected = static_cast<std::int32_t>(it->get<std::uint64_t>());
    } else if (it->is_number_integer()) {
        const std::int64_t number = it->get<std::int64_t>();
        expectInteger = number >= std::numeric_limits<std::int32_t>::min() &&
                        number <= std::numeric_limits<std::int32_t>::max();
        expected = static_cast<std::int32_t>(number);
    } else if (it->is_string()) {
        expectInteger = Int32Text(it->get<std::string>(), expected);
    }
    if (isInteger != expectInteger || (isInteger && value != expected))
        Fail("read_integer disagrees with the member", it->dump(-1, ' ', false, Json::error_handler_t::replace));

    if (isText != (it->is_string() || it->is_number_integer()))
        Fail("read_text disagrees with the member's type", it->dump(-1, ' ', false, Json::error_handler_t::replace));
    if (it->is_string() && text != it->get<std::string>())
        Fail("read_text changed a string", text);
    if (it->is_number_unsigned() && text != std::to_string(it->get<std::uint64_t>()))
        Fail("read_text wrote an integer other than decimal", text);
    if (!it->is_number_unsigned() && it->is_number_integer() && text != std::to_string(it->get<std::int64_t>()))
        Fail("read_text wrote an integer other than decimal", text);
}

// write_back of `name` with `text` into `document`, against the member's JSON
// type before.
void CheckWriteBack(Json& document, const char* name, const std::string& text)
{
    const Json before = document;
    const auto old = before.find(name);
    const bool written = ValueIPHttpCtrl::write_back(document, name, text);
    if (!written) {
        if (document != before)
            Fail("a refused write-back changed the document", name);
        if (old == before.end() || old->is_string())
            Fail("a string or missing member refused a text", text);
        std::int32_t integer = 0;
        if (old->is_number() && Int32Text(text, integer))
            Fail("a number refused an integer", text);
        return;
    }
    if (old != before.end() && !old->is_string() && !old->is_number())
        Fail("a member of another type took a text", name);
    if (document.size() != before.size() + (old == before.end() ? 1 : 0))
        Fail("a write-back changed the member count", name);
    if (old == before.end() && document.items().begin().key() != (before.empty() ? name : before.begin().key()))
        Fail("an added member moved the first one", name);
    if (old == before.end() && (--document.end()).key() != name)
        Fail("an added member is not at the end", name);
    const Json& now = document[name];
    std::string read;
    if (now.is_string()) {
        if ((old != before.end() && !old->is_string()) || now.get<std::string>() != text)
            Fail("a write-back as string lost the text or the type", text);
        return;
    }
    if (!now.is_number_integer() || (old != before.end() && !old->is_number()))
        Fail("a write-back that is neither the text nor an integer", now.dump());
    if (!ValueIPHttpCtrl::read_text(document, name, read))
        Fail("a written integer does not read back", now.dump());
    // The integer is the text without a redundant '+', leading zeros or "-0".
    std::size_t start = (!text.empty() && text[0] == '-') ? 1 : 0;
    while (start + 1 < text.size() && text[start] == '0')
        ++start;
    const std::string digits = text.substr(start);
    const std::string canonical = (text[0] == '-' && digits != "0") ? "-" + digits : digits;
    if (read != canonical)
        Fail("a written integer is not the text's", read + " for " + text);
}

// The decimal digits and signs of `input`, at most `limit` of them.
std::string DigitsOf(const std::string& input, std::size_t limit)
{
    std::string digits;
    for (const char c : input)
        if (((c >= '0' && c <= '9') || c == '-') && digits.size() < limit)
            digits += c;
    return digits;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    nkfuzz::QuietLog();
    const std::string body(reinterpret_cast<const char*>(data), size);

    Json reply;
    const bool accepted = ValueIPHttpCtrl::parse_reply(body, reply);
    const std::size_t limit = ValueIPHttpCtrl::kMaxJsonDepth;
    if (!accepted) {
        if (!reply.is_null())
            Fail("a refused reply filled the document", body);
        // The parser stops at a NUL byte, so only a text without one is an
        // object that had to be accepted.
        if (body.find('\0') != std::string::npos)
            return 0;
        const Json parsed = Json::parse(body, nullptr, false);
        if (!parsed.is_discarded() && parsed.is_object() && Depth(parsed, limit + 1) <= limit)
            Fail("an object within the nesting limit was refused", body);
        return 0;
    }
    if (body.find('\0') != std::string::npos)
        Fail("a reply with bytes after a NUL was accepted", body);
    if (!reply.is_object())
        Fail("an accepted reply is no object", body);
    const std::size_t depth = TextDepth(body);
    if (depth > limit || Depth(reply, limit + 1) > depth || !ValueIPHttpCtrl::nesting_within(body, depth) ||
        ValueIPHttpCtrl::nesting_within(body, depth - 1))
        Fail("the bracket count disagrees with the document's depth", body);

    CheckReaders(reply, "result");
    const auto found = reply.find("data");
    Json document = Json::object();
    if (found != reply.end()) {
        CheckReaders(*found, "byUseDhcp");
        CheckReaders(*found, "Progress");
        CheckReaders(*found, "sDVRName");
        if (found->is_object())
            document = *found;
    }

    std::int32_t dhcp = 0;
    const std::string name = body.substr(0, 32);
    const std::string port = DigitsOf(body, 24);
    const std::string flag = ValueIPHttpCtrl::read_integer(document, "byUseDhcp", dhcp)
                                 ? (dhcp != 0 ? "0" : "1")
                                 : body.substr(body.size() / 2, 4);
    CheckWriteBack(document, "sDVRName", name);
    CheckWriteBack(document, "wHttpPortNo", port);
    CheckWriteBack(document, "byUseDhcp", flag);

    const Json request = ValueIPHttpCtrl::request_document(1, "10.1.0.11", "admin", name, document);
    const std::string written = ValueIPHttpCtrl::write_document(request);
    Json again;
    if (written.empty() || !ValueIPHttpCtrl::parse_reply(written, again))
        Fail("a written document does not parse again", written);
    if (!again["data"].is_object())
        Fail("a written document lost its data", written);
    if (IsUtf8(name) && IsUtf8(port) && IsUtf8(flag) && again != request)
        Fail("a written document reads back different", written);
    if (ValueIPHttpCtrl::write_document(again) != written)
        Fail("a document read back is written differently", written);
    return 0;
}
