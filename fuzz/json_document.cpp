// Fuzz entry point of the JSON document and the CW_JSON reply readers: the
// input is taken as a device's reply. Whatever it holds, parsing, writing and
// reading must not crash; a text parses exactly when it holds a "{"; what the
// document writes must parse again and write the same text (unless the
// tree holds something that text cannot express); the readers keep every
// text and list within its capacity; and escaping a text then resolving the
// escapes gives the text back.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/DebugLog.h"
#include "drivers/cwjson/CwJsonCatalogue.h"
#include "drivers/cwjson/CwJsonMessage.h"
#include "drivers/cwjson/JsonDocument.h"
#include "drivers/cwjson/JsonText.h"
#include "fuzz/quiet_log.h"

namespace {

using namespace nk;

// The text with control bytes (line feeds aside), backslashes and bytes
// above 0x7E shown as \xNN.
std::string Shown(const std::string& text)
{
    std::string out;
    char hex[5];
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b == '\n' || (b >= 0x20 && b < 0x7F && b != '\\')) {
            out += c;
        } else {
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            out += hex;
        }
    }
    return out;
}

void Fail(const char* what, const std::string& a, const std::string& b)
{
    std::fprintf(stderr, "%s\n first: %s\nsecond: %s\n", what, Shown(a).c_str(), Shown(b).c_str());
    std::abort();
}

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "%s\n", what);
        std::abort();
    }
}

// True when the text ends in an odd run of backslashes: written back between
// quotes, its last backslash would escape the closing quote.
bool EndsInsideEscape(const std::string& text)
{
    std::size_t run = 0;
    while (run < text.size() && text[text.size() - 1 - run] == '\\')
        ++run;
    return run % 2 == 1;
}

// True when a bare word, read again, leaves a single or double quote open
// (a backslash inside quotes keeps the next character): it would then run
// on over what the writer puts after it.
bool LeavesQuoteOpen(const std::string& word)
{
    char quote = 0;
    for (std::size_t i = 0; i < word.size(); ++i) {
        const char c = word[i];
        if (quote != 0 && c == '\\')
            ++i;
        else if (quote != 0 && c == quote)
            quote = 0;
        else if (quote == 0 && (c == '"' || c == '\''))
            quote = c;
    }
    return quote != 0;
}

// True when the text has no form for where the node stands: a member inside
// an array, or a string, number or word element outside one (the scan makes
// such trees when a container changes kind after its first entries).
bool OutOfPlace(const JsonNode& n)
{
    const JsonNode* parent = n.Parent();
    const bool inArray = parent != nullptr && (parent->kind == kJsonArrayMember || parent->kind == kJsonArrayElement);
    if (inArray)
        return n.kind < kJsonStringElement;
    return n.kind == kJsonStringElement || n.kind == kJsonNumberElement || n.kind == kJsonBoolElement ||
           n.kind == kJsonWordElement;
}

// Trees whose written text cannot read back the same: a string or a word cut
// off by the end of the input is kept as it stands (a key or a string value
// ending inside an escape, a word leaving a quote open), and a node out of
// its place is written in a form that reads as something else.
bool HasUnwritableItem(const JsonDocument& doc)
{
    std::vector<const JsonNode*> pending;
    for (const JsonNode* n = doc.First(); n != nullptr; n = n->Next())
        pending.push_back(n);
    while (!pending.empty()) {
        const JsonNode* n = pending.back();
        pending.pop_back();
        if (EndsInsideEscape(n->key) || EndsInsideEscape(n->value) || LeavesQuoteOpen(n->literal) || OutOfPlace(*n))
            return true;
        for (const JsonNode* c = n->FirstChild(); c != nullptr; c = c->Next())
            pending.push_back(c);
    }
    return false;
}

// Walks a record the way its reader fills it and checks every capacity.
struct CapacityCheck {
    void Flag(const char*, uint8_t) {}
    template <class T>
    void Number(const char*, const T&)
    {
    }
    void Text(const char* name, const std::string& field, std::size_t capacity)
    {
        if (field.size() > capacity)
            Fail("text over its capacity", name, field);
    }
    template <class Entry>
    void List(const char* name, const std::vector<Entry>& entries, std::size_t capacity)
    {
        if (entries.size() > capacity)
            Fail("list over its capacity", name, std::to_string(entries.size()));
        for (const Entry& e : entries)
            Entry::Fields(e, *this);
    }
};

template <class Record>
void CheckRecord(const Record& record)
{
    CapacityCheck check;
    Record::Fields(record, check);
}

void CheckGeneric(const CwJsonGenericRecord& record, bool entry)
{
    for (const CwJsonGenericMember& m : record.members) {
        Check(m.text.size() <= kCwJsonTextCapacity, "generic text over its capacity");
        Check(m.entries.size() <= kCwJsonGenericListCapacity, "generic list over its capacity");
        Check(!entry || m.kind != CwJsonGenericMember::Kind::List, "list read inside a list entry");
        for (const CwJsonGenericRecord& e : m.entries)
            CheckGeneric(e, true);
    }
}

template <CwJsonAction A>
void ReadReply(std::string_view text, bool parses)
{
    typename CwJsonRecords<A>::Reply record{};
    const bool read = ParseCwJsonActionReply<A>(text, &record);
    Check(parses || !read, "a reply read from a text that does not parse");
    if constexpr (std::is_same_v<typename CwJsonRecords<A>::Reply, CwJsonGenericRecord>)
        CheckGeneric(record, false);
    else
        CheckRecord(record);
}

void CheckHead(const CwJsonHead& head)
{
    Check(head.version.size() <= kCwJsonTextCapacity && head.token.size() <= kCwJsonTextCapacity &&
              head.type.size() <= kCwJsonTextCapacity && head.action.size() <= kCwJsonTextCapacity &&
              head.reason.size() <= kCwJsonReasonCapacity && head.event.size() <= kCwJsonEventCapacity,
          "head text over its capacity");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    nkfuzz::QuietLog();

    const std::string text(reinterpret_cast<const char*>(data), size);
    const bool parses = text.find('{') != std::string::npos;

    JsonDocument doc;
    Check(doc.Parse(text) == parses, "Parse disagrees with the presence of a brace");
    const std::string first = doc.Write();

    if (!HasUnwritableItem(doc)) {
        JsonDocument again;
        if (!again.Parse(first))
            Fail("written text does not parse again", text, first);
        const std::string second = again.Write();
        if (second != first)
            Fail("second writing differs", first, second);
    }

    CwJsonHead head;
    Check(ParseCwJsonReply(text, &head) == parses, "ParseCwJsonReply disagrees with Parse");
    CheckHead(head);
    if (parses) {
        constexpr auto kMax = static_cast<std::size_t>(std::numeric_limits<int32_t>::max());
        Check(head.length == static_cast<int32_t>(size < kMax ? size : kMax), "reply length is not the text's");
    }
    std::string token;
    CwJsonHead authHead;
    Check(ParseCwJsonAuthReply(text, &authHead, &token) == parses, "ParseCwJsonAuthReply disagrees with Parse");
    CheckHead(authHead);
    Check(token.size() <= kCwJsonTextCapacity, "token over its capacity");

    std::vector<CwJsonAlarmMessage> alarms;
    const int count = ParseCwJsonAlarmMessages(text, &alarms);
    Check(count >= 0 && static_cast<std::size_t>(count) == alarms.size(), "alarm count differs from the list");
    CapacityCheck check;
    check.List("Msg", alarms, kCwJsonAlarmCapacity);

    ReadReply<CwJsonAction::GetDeviceInfo>(text, parses);
    ReadReply<CwJsonAction::SetDeviceInfo>(text, parses);
    ReadReply<CwJsonAction::GetNetwork>(text, parses);
    ReadReply<CwJsonAction::GetNetworkProtocol>(text, parses);
    ReadReply<CwJsonAction::GetVideoEncode>(text, parses);
    ReadReply<CwJsonAction::GetTimeZoneList>(text, parses);
    ReadReply<CwJsonAction::SearchFile>(text, parses);
    ReadReply<CwJsonAction::GetUpdateDeviceState>(text, parses);
    ReadReply<CwJsonAction::GetDevStatus>(text, parses);  // a generic record

    if (UnescapeJsonString(EscapeJsonString(text)) != text)
        Fail("escaping then resolving changes the text", text, EscapeJsonString(text));
    (void)UnescapeJsonString(text);
    return 0;
}
