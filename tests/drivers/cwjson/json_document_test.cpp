/*
 * Tests JsonDocument's parser, writer and tree edits, mostly by comparing the one-line dump of
 * json_tree_dump.h with an expected tree. Table cases pin the parser's handling of escapes,
 * numbers, literals, bare words and stray text. Other tests cover refused input, NUL bytes, key
 * lookup, Parse called twice, the tab-indented write format, write-parse-write stability, and
 * Remove and Insert on the top-level chain. The last tests parse every prefix of a reply into
 * exactly sized buffers, and run a million-element array and a 100,000-level nesting on a 256 KiB
 * stack.
 */
#include "drivers/cwjson/JsonDocument.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/drivers/cwjson/json_tree_dump.h"

namespace {

using nk::JsonDocument;
using nk::JsonNode;
using nktest::Dump;

// name becomes the test name suffix, text is parsed and tree is the Dump expected from it.
struct ParseCase {
    const char* name;
    const char* text;
    const char* tree;
};

// Makes gtest print a failing case as its input text.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.text; }

class JsonParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(JsonParse, BuildsTheExpectedTree)
{
    JsonDocument doc;
    ASSERT_TRUE(doc.Parse(GetParam().text));
    EXPECT_EQ(Dump(doc), GetParam().tree);
}

// Kinds in the trees: 0 string, 1 number, 2 array, 3 object, 4 boolean, 5 bare word or null, and 6
// more for an element. Empty fields are left out, so "0 k=a" is an empty string value. Values keep
// their text as written, escapes included, while n is the leading integer clamped to int32_t, so
// 3.5 gives n=3 and 99999999999 gives n=2147483647; string elements carry their text as both key
// and value.
const ParseCase kParseCases[] = {
    {"EscapedQuoteKeptVerbatim", R"({"a":"x\"y"})", R"(0 k=a v=x\"y)"},
    {"EscapedBackslashClosesTheString", R"({"a":"a\\","b":1})", R"(0 k=a v=a\\; 1 k=b v=1 n=1)"},
    {"EscapedBackslashThenQuote", R"({"a":"\\\"","b":"c"})", R"(0 k=a v=\\\"; 0 k=b v=c)"},
    {"Numbers", R"({"a":0,"b":-12,"c":3.5})", "1 k=a v=0; 1 k=b v=-12 n=-12; 1 k=c v=3.5 n=3"},
    {"PlusAndPointReadFromFirstDigit", R"({"a":+5,"b":.5})", "1 k=a v=5 n=5; 1 k=b v=5 n=5"},
    {"OutOfRangeNumbersClamp", R"({"a":99999999999,"b":-99999999999})",
     "1 k=a v=99999999999 n=2147483647; 1 k=b v=-99999999999 n=-2147483648"},
    {"TrueAndNull", R"({"t":true,"z":null})", "4 k=t l=true; 5 k=z l=null"},
    {"StringArrayElementsKeepKeyAndValue", R"({"s":["x","y"]})", "2 k=s {6 k=x v=x; 6 k=y v=y}"},
    {"ElementLiterals", R"({"b":[true, false ,null, -3]})", "2 k=b {10 l=true; 10 l=false; 11 l=null; 7 v=-3 n=-3}"},
    {"ObjectMember", R"({"o":{"n":7}})", "3 k=o {1 k=n v=7 n=7}"},
    {"ArrayOfObjectsAndArrays", R"({"l":[{"x":1},[2,"z"],{}]})",
     "2 k=l {9 {1 k=x v=1 n=1}; 8 {7 v=2 n=2; 6 k=z v=z}; 9}"},
    {"TextBeforeBraceIgnored", R"(CWP12@ junk [1] {"a":1})", "1 k=a v=1 n=1"},
    {"BareWordWithQuotedComma", R"({"w":[ab"c,d"e, 2]})", R"(2 k=w {11 l=ab"c,d"e; 7 v=2 n=2})"},
    {"BareWordDropsEscapedBlankWithItsBackslash", R"({"w":x"\ ","n":1})", R"(5 k=w l=x""; 1 k=n v=1 n=1)"},
    {"WhiteSpaceInsideNumberDropped", "{\"a\": 1 2 }", "1 k=a v=12 n=12"},
    {"EmptyStringValue", R"({"a":"","b":[]})", "0 k=a; 2 k=b"},
    {"UnterminatedStringRunsToTheEnd", R"({"a":"abc)", "0 k=a v=abc"},
    {"ValueWithoutMemberSkipped", R"({:"x",5,"k":1})", "1 k=k v=1 n=1"},
};

// The fourth argument names each instance after the case's name field.
INSTANTIATE_TEST_SUITE_P(Cases, JsonParse, ::testing::ValuesIn(kParseCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A null pointer, an empty text and a text with no '{' all give false, and no node is created.
TEST(JsonParseRefusal, NoBraceEmptyOrMissingTextGivesFalse)
{
    JsonDocument doc;
    EXPECT_FALSE(doc.Parse(static_cast<const char*>(nullptr)));
    EXPECT_FALSE(doc.Parse(""));
    EXPECT_FALSE(doc.Parse("[1,2] \"a\":1"));
    EXPECT_EQ(doc.First(), nullptr);
}

// A NUL byte is an ordinary character: it ends neither a word nor a number,
// and the scan after a key does not stop at it.
TEST(JsonParseNul, NulByteEndsNothing)
{
    using namespace std::string_literals;
    JsonDocument doc;
    // The s suffix keeps the embedded NULs, which a plain const char* literal would stop at. The
    // NUL after "w" is passed over on the way to ':', the word keeps ab\0cd whole, and "1\0 2"
    // gives the value 1, NUL, 2 with the blank dropped, while n stops at the NUL and reads 1.
    ASSERT_TRUE(doc.Parse("{\"w\"\0:[ab\0cd,1],\"n\":1\0 2}"s));
    EXPECT_EQ(Dump(doc), "2 k=w {11 l=ab\0cd; 7 v=1 n=1}; 1 k=n v=1\0002 n=1"s);
}

// Find searches the top-level chain and FindChild a node's children; both match whole keys case
// for case, so "cod" and "Head" miss, and a child's Parent is the node that holds it.
TEST(JsonParseFind, FindAndFindChildMatchKeysExactly)
{
    JsonDocument doc;
    ASSERT_TRUE(doc.Parse(R"({"head":{"code":200,"Code":1},"body":{}})"));
    const JsonNode* head = doc.Find("head");
    ASSERT_NE(head, nullptr);
    ASSERT_NE(head->FindChild("code"), nullptr);
    EXPECT_EQ(head->FindChild("code")->number, 200);
    EXPECT_EQ(head->FindChild("cod"), nullptr);
    EXPECT_EQ(doc.Find("Head"), nullptr);
    EXPECT_EQ(head->FindChild("code")->Parent(), head);
}

// A second Parse appends its nodes after those already held instead of clearing them, while Text
// returns only the latest input.
TEST(JsonParseTwice, EarlierNodesStayInFrontAndTheTextIsReplaced)
{
    JsonDocument doc;
    ASSERT_TRUE(doc.Parse(R"({"a":1})"));
    ASSERT_TRUE(doc.Parse(R"({"b":2})"));
    EXPECT_EQ(Dump(doc), "1 k=a v=1 n=1; 1 k=b v=2 n=2");
    EXPECT_EQ(doc.Text(), R"({"b":2})");
}

// An empty document writes its braces around one empty line, the same form the writer uses later
// for empty arrays and objects.
TEST(JsonWrite, EmptyDocument)
{
    JsonDocument doc;
    EXPECT_EQ(doc.Write(), "{\n\n}");
    EXPECT_EQ(doc.Output(), "{\n\n}");
}

TEST(JsonWrite, ObjectMemberWithThreeStringMembers)
{
    JsonDocument doc;
    // The value text "ignored" and number 9 of an object member never appear in the output: only
    // its children are written, one tab deeper, with the opening brace on its own line after the
    // key line and no comma after the last member.
    JsonNode* o = doc.AddMember(nk::kJsonObjectMember, "o", "ignored", 9);
    o->AddMember(nk::kJsonStringMember, "a", "1", 0);
    o->AddMember(nk::kJsonStringMember, "b", "2", 0);
    o->AddMember(nk::kJsonStringMember, "c", "3", 0);
    EXPECT_EQ(doc.Write(), "{\n\t\"o\":\n\t{\n\t\t\"a\":\"1\",\n\t\t\"b\":\"2\",\n\t\t\"c\":\"3\"\n\t}\n}");
}

TEST(JsonWrite, EveryKindAndItsNumberText)
{
    JsonDocument doc;
    // The number member 3.5 is written as its number, 3, while the bare word nul is written as
    // given; the member added below with empty value text is written as -7.
    ASSERT_TRUE(doc.Parse(R"({"s":"x\"y","n":3.5,"t":true,"w":nul,"a":[3.5,"e",false,zz,[],{"k":-1}],"o":{}})"));
    doc.AddMember(nk::kJsonNumberMember, "m", "", -7);
    // A number element whose text no longer reads as its number gets the number's text.
    doc.Find("a")->FirstChild()->number = 4;
    EXPECT_EQ(doc.Write(),
              "{\n"
              "\t\"s\":\"x\\\"y\",\n"
              "\t\"n\":3,\n"
              "\t\"t\":true,\n"
              "\t\"w\":nul,\n"
              "\t\"a\":\n\t[\n"
              "\t\t4,\n"
              "\t\t\"e\",\n"
              "\t\tfalse,\n"
              "\t\tzz,\n"
              "\t\t[\n\n\t\t],\n"
              "\t\t{\n\t\t\t\"k\":-1\n\t\t}\n"
              "\t],\n"
              "\t\"o\":\n\t{\n\n\t},\n"
              "\t\"m\":-7\n"
              "}");
    // Write replaces the number member's value field as well as its output text.
    EXPECT_EQ(doc.Find("n")->value, "3");
}

// The element's text is kept because its leading integer, 3, still equals its number.
TEST(JsonWrite, NumberElementTextKeptWhileItReadsAsTheNumber)
{
    JsonDocument doc;
    ASSERT_TRUE(doc.Parse(R"({"a":[3.5]})"));
    EXPECT_EQ(doc.Write(), "{\n\t\"a\":\n\t[\n\t\t3.5\n\t]\n}");
}

class JsonRoundTrip : public ::testing::TestWithParam<const char*> {};

// The written form must be a fixed point: parsing and writing it again gives the same bytes and
// the same tree as the first document after its Write.
TEST_P(JsonRoundTrip, WriteOfParsedWriteIsStable)
{
    JsonDocument first;
    ASSERT_TRUE(first.Parse(GetParam()));
    const std::string written = first.Write();
    JsonDocument second;
    ASSERT_TRUE(second.Parse(written));
    EXPECT_EQ(second.Write(), written);
    EXPECT_EQ(Dump(second), Dump(first));
}

INSTANTIATE_TEST_SUITE_P(
    Documents, JsonRoundTrip,
    ::testing::Values(R"({})", R"({"a":"x\"y\\","b":-12,"c":true,"d":null})",
                      R"({"head":{"version":"1.0","token":"","message_id":7},"body":{"UserName":"a b"}})",
                      R"({"l":[[1,[2,[3]]],{"x":{"y":[]}},"s,t",ab"c,d"e,-5]})",
                      R"({"e":[],"o":{},"z":[{},{}],"u":"\u00e9 水"})"),
    [](const auto& info) { return "Document" + std::to_string(info.index); });

// Key order of the top-level chain.
std::string Keys(const JsonDocument& doc)
{
    // Keys are single letters here, so the concatenation reads as the chain's order.
    std::string out;
    for (const JsonNode* n = doc.First(); n != nullptr; n = n->Next())
        out += n->key;
    return out;
}

// Remove returns the node after the removed one and keeps the chain's end right: after the last
// node is removed, AddMember appends "e" after "c". A null pointer, a node of another document and
// a nested node all give nullptr and change neither tree.
TEST(JsonRemove, UnlinksAnyTopLevelNodeAndReturnsItsSuccessor)
{
    JsonDocument doc;
    ASSERT_TRUE(doc.Parse(R"({"a":1,"b":{"x":[1,2]},"c":3,"d":4})"));
    EXPECT_EQ(doc.Remove(doc.Find("b")), doc.Find("c"));
    EXPECT_EQ(Keys(doc), "acd");
    EXPECT_EQ(doc.Remove(doc.First()), doc.Find("c"));
    EXPECT_EQ(Keys(doc), "cd");
    EXPECT_EQ(doc.Remove(doc.Find("d")), nullptr);
    doc.AddMember(nk::kJsonNumberMember, "e", "", 5);
    EXPECT_EQ(Keys(doc), "ce");

    EXPECT_EQ(doc.Remove(nullptr), nullptr);
    JsonDocument other;
    ASSERT_TRUE(other.Parse(R"({"o":{"inner":1}})"));
    EXPECT_EQ(doc.Remove(other.First()), nullptr);
    EXPECT_EQ(other.Remove(other.First()->FirstChild()), nullptr);
    EXPECT_EQ(Keys(doc), "ce");
    EXPECT_EQ(Dump(other), "3 k=o {1 k=inner v=1 n=1}");
}

// position is passed to Insert; keys is the top-level order expected after "z" is appended.
struct InsertCase {
    int position;
    const char* keys;
};

void PrintTo(const InsertCase& c, std::ostream* os) { *os << "position " << c.position; }

class JsonInsert : public ::testing::TestWithParam<InsertCase> {};

// With nodes a, b and c, any position up to 1 (-4, 0, 1) puts N after a, 2 after b, and 3 or more
// after c; appending "z" then shows the end of the chain moved to N where it was inserted last.
TEST_P(JsonInsert, PlacesTheNodeAfterIndexPositionMinusOne)
{
    JsonDocument doc;
    ASSERT_TRUE(doc.Parse(R"({"a":1,"b":2,"c":3})"));
    auto node = std::make_unique<JsonNode>();
    node->key = "N";
    node->AddMember(nk::kJsonNumberMember, "child", "", 1);
    JsonNode* raw = node.get();
    EXPECT_EQ(doc.Insert(std::move(node), GetParam().position), raw);
    EXPECT_EQ(raw->Parent(), nullptr);
    doc.AddMember(nk::kJsonNumberMember, "z", "", 0);
    EXPECT_EQ(Keys(doc), GetParam().keys);
}

INSTANTIATE_TEST_SUITE_P(Positions, JsonInsert,
                         ::testing::Values(InsertCase{-4, "aNbcz"}, InsertCase{0, "aNbcz"}, InsertCase{1, "aNbcz"},
                                           InsertCase{2, "abNcz"}, InsertCase{3, "abcNz"}, InsertCase{99, "abcNz"}),
                         [](const auto& info) {
                             // gtest test names take no '-', so a negative position is spelled
                             // with "Minus".
                             const int p = info.param.position;
                             return (p < 0 ? "Minus" : "") + std::to_string(p < 0 ? -p : p);
                         });

// Insert with no node gives nullptr; into an empty document any position makes the node the first,
// and later members follow it.
TEST(JsonInsertEdges, EmptyDocumentAndNoNode)
{
    JsonDocument doc;
    EXPECT_EQ(doc.Insert(nullptr, 1), nullptr);
    auto node = std::make_unique<JsonNode>();
    node->key = "only";
    JsonNode* raw = doc.Insert(std::move(node), 5);
    EXPECT_EQ(doc.First(), raw);
    doc.AddMember(nk::kJsonNumberMember, "next", "", 0);
    EXPECT_EQ(Keys(doc), "onlynext");
}

// A reply with every construct, ending inside an escape, so that the prefixes
// stop in the middle of each of them.
const char kReply[] =
    "CWP999@{\"head\":{\"version\":\"1.0\",\"code\":-200,\"reason\":\"a\\\"b\\\\\"},"
    "\"body\":{\"list\":[{\"n\":12,\"t\":tru},[1,-2,[\"x\",y'z,w']]],\"e\":{},\"f\":fal, \"g\":\"\\";

TEST(JsonParseBounds, EveryPrefixParsesAndWritesInsideTheText)
{
    const std::string reply(kReply);
    for (std::size_t len = 0; len <= reply.size(); ++len) {
        // An exactly sized heap copy: a read past its end is a sanitizer error.
        std::unique_ptr<char[]> copy(new char[len == 0 ? 1 : len]);
        std::memcpy(copy.get(), reply.data(), len);
        JsonDocument doc;
        const bool parsed = doc.Parse(std::string_view(copy.get(), len));
        // The reply starts with the seven characters "CWP999@" before its first '{', so lengths 0
        // to 7 must fail and every longer prefix must parse.
        EXPECT_EQ(parsed, reply.find('{') < len) << len;
        const std::string& written = doc.Write();
        // Write starts its output with "{\n" even when the parse failed.
        EXPECT_EQ(written.substr(0, 2), "{\n") << len;
    }
}

TEST(JsonLarge, MillionElementArrayParsesWritesAndFrees)
{
    constexpr int kCount = 1000000;
    std::string text = "{\"a\":[";
    for (int i = 0; i < kCount; ++i) {
        if (i != 0)
            text += ',';
        // Each element is the single digit i % 10, so every written element line is "\t\t" plus
        // one character, as the size count below needs.
        text += std::to_string(i % 10);
    }
    text += "],\"after\":1}";
    auto doc = std::make_unique<JsonDocument>();
    ASSERT_TRUE(doc->Parse(text));
    int count = 0;
    const JsonNode* last = nullptr;
    for (const JsonNode* e = doc->Find("a")->FirstChild(); e != nullptr; e = e->Next()) {
        ++count;
        last = e;
    }
    EXPECT_EQ(count, kCount);
    // The last element is 999999 % 10, which is 9.
    EXPECT_EQ(last->number, (kCount - 1) % 10);
    ASSERT_NE(doc->Find("after"), nullptr);
    const std::string& written = doc->Write();
    // "{\n", "\t\"a\":\n", "\t[\n", the elements "\t\td" joined by ",\n", "\n\t]",
    // ",\n", "\t\"after\":1", "\n}".
    const std::size_t expected = 2 + 6 + 3 + kCount * 3u + (kCount - 1) * 2u + 3 + 2 + 10 + 2;
    EXPECT_EQ(written.size(), expected);
    // Destroys the document inside the test body, so tearing down the million-node chain is part
    // of what this test runs.
    doc.reset();
}

// Runs `fn` on a thread with a small stack: an operation that recursed by
// depth would overflow it.
void RunOnSmallStack(void (*fn)(void*), void* arg)
{
    // Packs fn and arg behind the single void* pthread passes; call stays valid because
    // pthread_join waits for the thread, and the captureless lambda converts to the C start
    // routine.
    struct Call {
        void (*fn)(void*);
        void* arg;
    } call{fn, arg};
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attr,
                  [](void* p) -> void* {
                      auto* c = static_cast<Call*>(p);
                      c->fn(c->arg);
                      return nullptr;
                  },
                  &call),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

// Filled on the small-stack thread and read only after it has been joined.
struct DeepResult {
    int parseDepth = 0;
    bool parsed = false;
    std::string written;
};

// Nested(3) is {"a":[[[7]]],"b":1}: the first '[' is the value of "a" and each further '[' is an
// array element.
std::string Nested(int depth)
{
    return "{\"a\":" + std::string(static_cast<std::size_t>(depth), '[') + "7" +
           std::string(static_cast<std::size_t>(depth), ']') + ",\"b\":1}";
}

TEST(JsonLarge, DeeplyNestedArraysParseWriteAndFreeOnASmallStack)
{
    // Parsing and freeing at 100,000 levels. Writing is checked at 2,000
    // levels: each level indents its two lines by its depth, so the text of
    // 100,000 levels would be about ten gigabytes of tabs.
    DeepResult result;
    RunOnSmallStack(
        [](void* p) {
            auto* r = static_cast<DeepResult*>(p);
            {
                JsonDocument doc;
                r->parsed = doc.Parse(Nested(100000));
                // Counts "a" and the 99,999 arrays below it by following first children down to
                // the number element 7, so parseDepth comes to 100,000.
                for (const JsonNode* n = doc.First(); n != nullptr && n->kind != nk::kJsonNumberElement;
                     n = n->FirstChild())
                    ++r->parseDepth;
            }
            JsonDocument small;
            small.Parse(Nested(2000));
            r->written = small.Write();
        },
        &result);
    EXPECT_TRUE(result.parsed);
    EXPECT_EQ(result.parseDepth, 100000);
    // Member "a": its key line, "[" and "]" at depth 1; elements at depths 2 to
    // 2000 open and close one line each; the 7 at depth 2001; "b" at depth 1.
    long tabs = 3 + 2001 + 1;
    for (long d = 2; d <= 2000; ++d)
        tabs += 2 * d;
    EXPECT_EQ(std::count(result.written.begin(), result.written.end(), '\t'), tabs);
    // The 7 of Nested(2000) sits at depth 2001, under member "a" and 2,000 levels of arrays.
    EXPECT_NE(result.written.find(std::string(2001, '\t') + "7\n"), std::string::npos);
    const std::string tail = "\n\t],\n\t\"b\":1\n}";
    ASSERT_GE(result.written.size(), tail.size());
    EXPECT_EQ(result.written.substr(result.written.size() - tail.size()), tail);
}

}  // namespace
