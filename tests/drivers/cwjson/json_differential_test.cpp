// The JSON document against nlohmann-json on generated valid objects: both
// must see the same members in the same order, of the same kinds, with equal
// numbers and, once escapes are resolved, equal strings; and what the document
// writes must read back as the same object.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <string>

#include "drivers/cwjson/JsonDocument.h"
#include "drivers/cwjson/JsonText.h"

namespace {

using Json = nlohmann::ordered_json;

// Builds random nlohmann objects from a seeded mt19937, so a fixed seed gives the same documents
// on every run; Object and Value call each other, and the depth passed down grows by one per
// nesting level.
class Generator {
public:
    explicit Generator(uint32_t seed) : rng_(seed) {}

    Json Object(int depth)
    {
        Json obj = Json::object();
        std::set<std::string> keys;
        // Up to five keys are drawn; a repeated key is skipped, not redrawn, because obj[key] on
        // an existing key would replace its value rather than add a member.
        const int count = Pick(0, 5);
        for (int i = 0; i < count; ++i) {
            std::string key = String();
            if (!keys.insert(key).second)
                continue;
            obj[key] = Value(depth);
        }
        return obj;
    }

private:
    int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

    std::string String()
    {
        // Mixes plain characters, characters JSON must escape (quote, backslash, control bytes),
        // structural characters, multi-byte UTF-8 and texts that look like literals or numbers, so
        // string contents can be confused with syntax.
        static const char* const kPieces[] = {
            "a",    "Z",  "9", " ", "\"", "\\", "/", "\t", "\n",       "\x01",         "\x1f",
            "\x7f", "{",  "}", "[", "]",  ",",  ":", "'",  "\xc3\xa9", "\xe6\xb0\xb4", "\xf0\x9f\x98\x80",
            "true", "-1",
        };
        std::string s;
        // Zero to eight pieces, so the empty string is among the outputs.
        const int n = Pick(0, 8);
        for (int i = 0; i < n; ++i)
            s += kPieces[Pick(0, static_cast<int>(std::size(kPieces)) - 1)];
        return s;
    }

    // Values stay inside int32_t because ExpectSame compares node->number with get<int32_t>();
    // each extreme is forced in a quarter of draws.
    Json Number()
    {
        switch (Pick(0, 3)) {
        case 0: return std::numeric_limits<int32_t>::min();
        case 1: return std::numeric_limits<int32_t>::max();
        case 2: return Pick(-10, 10);
        default:
            return std::uniform_int_distribution<int32_t>(std::numeric_limits<int32_t>::min(),
                                                          std::numeric_limits<int32_t>::max())(rng_);
        }
    }

    Json Value(int depth)
    {
        // At depth 4 or more the range stops at 5, ruling out objects (6) and arrays (7), so
        // nesting ends; kinds 1 and 2 both give numbers, making numbers twice as likely as any
        // other kind.
        const int kind = Pick(0, depth >= 4 ? 5 : 7);
        switch (kind) {
        case 0: return String();
        case 1:
        case 2: return Number();
        case 3: return true;
        case 4: return false;
        case 5: return nullptr;
        case 6: return Object(depth + 1);
        // Kind 7: an array of zero to five values, each one level deeper.
        default: {
            Json arr = Json::array();
            const int n = Pick(0, 5);
            for (int i = 0; i < n; ++i)
                arr.push_back(Value(depth + 1));
            return arr;
        }
        }
    }

    // A single engine serves every draw, so the sequence depends on the order of calls as well as
    // the seed.
    std::mt19937 rng_;
};

// The kind a value has as an object member; elements add 6.
int MemberKind(const Json& j)
{
    // The order of the checks decides the kind: null passes every check and falls through to the
    // word kind, matching the parser's "11 l=null" for a null element.
    if (j.is_string())
        return nk::kJsonStringMember;
    if (j.is_number())
        return nk::kJsonNumberMember;
    if (j.is_array())
        return nk::kJsonArrayMember;
    if (j.is_object())
        return nk::kJsonObjectMember;
    if (j.is_boolean())
        return nk::kJsonBoolMember;
    return nk::kJsonWordMember;
}

// Compares a node with the value it should hold; `where` names the path.
void ExpectSame(const nk::JsonNode* node, const Json& j, bool element, const std::string& where);

// Walks the sibling chain from first in step with the members of an object, in ordered_json's
// insertion order, or the elements of an array; an ASSERT returns only from this function, and the
// final check reports nodes left over once the value is used up.
void ExpectSameChildren(const nk::JsonNode* first, const Json& j, const std::string& where)
{
    const nk::JsonNode* node = first;
    std::size_t index = 0;
    if (j.is_object()) {
        for (const auto& [key, value] : j.items()) {
            ASSERT_NE(node, nullptr) << where << " ends before member " << key;
            // The node keeps the key as it appeared in the text, so it is unescaped before being
            // compared with nlohmann's decoded key.
            EXPECT_EQ(nk::UnescapeJsonString(node->key), key) << where;
            ExpectSame(node, value, false, where + "/" + key);
            node = node->Next();
        }
    } else {
        for (const auto& value : j) {
            ASSERT_NE(node, nullptr) << where << " ends before element " << index;
            // element is true here, so ExpectSame expects the member kind plus 6.
            ExpectSame(node, value, true, where + "/" + std::to_string(index++));
            node = node->Next();
        }
    }
    EXPECT_EQ(node, nullptr) << where << " has more entries";
}

void ExpectSame(const nk::JsonNode* node, const Json& j, bool element, const std::string& where)
{
    // The kind is asserted first, since comparing the payload of a node of another kind would mean
    // nothing; true, false and null are then compared as their dump() text, and objects and arrays
    // recurse through ExpectSameChildren.
    ASSERT_EQ(node->kind, MemberKind(j) + (element ? 6 : 0)) << where;
    if (j.is_string())
        EXPECT_EQ(nk::UnescapeJsonString(node->value), j.get<std::string>()) << where;
    else if (j.is_number())
        EXPECT_EQ(node->number, j.get<int32_t>()) << where;
    else if (j.is_boolean() || j.is_null())
        EXPECT_EQ(node->literal, j.dump()) << where;
    else
        ExpectSameChildren(node->FirstChild(), j, where);
}

TEST(JsonDifferential, GeneratedObjectsReadAndWriteLikeAFullParser)
{
    // A fixed seed makes all 400 rounds the same on every run, so a failure can be reproduced.
    Generator gen(20240611);
    for (int round = 0; round < 400; ++round) {
        const Json original = gen.Object(0);
        // Half the texts keep UTF-8 as it is, half escape it as \u sequences.
        const std::string text = original.dump(round % 3 == 0 ? 2 : -1, ' ', round % 2 == 0);
        // Adds the JSON text of this round to every failure reported below it.
        SCOPED_TRACE(text);
        nk::JsonDocument doc;
        ASSERT_TRUE(doc.Parse(text));
        ExpectSameChildren(doc.First(), original, "");
        // With no callback and exceptions off, invalid output gives a discarded value instead of
        // throwing, and that is checked before the equality.
        const Json reread = Json::parse(doc.Write(), nullptr, false);
        ASSERT_FALSE(reread.is_discarded()) << doc.Output();
        EXPECT_EQ(reread, original);
        // Stops at the first failing round, so a single fault does not print up to 400 reports.
        if (HasFailure())
            break;
    }
}

}  // namespace
