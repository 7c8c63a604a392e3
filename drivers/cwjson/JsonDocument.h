// A small, lenient JSON tree for the CW_JSON command messages. Strings are
// kept verbatim (escapes are neither resolved when parsing nor added when
// writing), numbers keep their text and their leading 32-bit integer, and the
// twelve node kinds tell object members from array elements.
//
// No operation recurses along sibling chains or by depth: long arrays and
// deeply nested replies parse, write and free in bounded stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace nk {

// Node kinds: members of an object (0-5) and elements of an array (6-11).
enum JsonKind : int32_t {
    kJsonStringMember = 0,
    kJsonNumberMember = 1,
    kJsonArrayMember = 2,
    kJsonObjectMember = 3,
    kJsonBoolMember = 4,
    kJsonWordMember = 5,
    kJsonStringElement = 6,
    kJsonNumberElement = 7,
    kJsonArrayElement = 8,
    kJsonObjectElement = 9,
    kJsonBoolElement = 10,
    kJsonWordElement = 11,
};

class JsonDocument;
struct JsonNodeChain;

class JsonNode {
public:
    JsonNode() = default;
    ~JsonNode();  // frees the children, iteratively
    JsonNode(const JsonNode&) = delete;
    JsonNode& operator=(const JsonNode&) = delete;

    std::string key;      // member name; a string element also keeps its text here
    int32_t kind = 0;     // one of JsonKind
    std::string value;    // string contents (0, 6) or number text (1, 7)
    int32_t number = 0;   // the number of kinds 1 and 7
    std::string literal;  // the bare word of kinds 4, 5, 10, 11

    JsonNode* FirstChild() const { return firstChild_; }
    JsonNode* Next() const { return next_; }
    JsonNode* Parent() const { return parent_; }

    // Appends a child with this node as its parent. Sets by kind: 0 key and
    // value; 6 value; 1 key and number; 7 number; 2 and 3 key; else nothing.
    JsonNode* AddMember(int32_t kind, const std::string& key, const std::string& value, int32_t number);

    // The first child whose key equals `key`, or none.
    JsonNode* FindChild(std::string_view key) const;

    // True for the kinds that hold children (2, 3, 8, 9).
    bool IsContainer() const;

private:
    friend class JsonDocument;
    friend struct JsonNodeChain;
    void AppendChild(JsonNode* child);

    JsonNode* firstChild_ = nullptr;
    JsonNode* lastChild_ = nullptr;
    JsonNode* next_ = nullptr;
    JsonNode* parent_ = nullptr;
};

class JsonDocument {
public:
    JsonDocument() = default;
    ~JsonDocument();
    JsonDocument(const JsonDocument&) = delete;
    JsonDocument& operator=(const JsonDocument&) = delete;

    // Builds the tree from the text after its first "{". False for a missing
    // or empty text and for a text without "{" (the document is unchanged);
    // true otherwise, whatever the text held. Nodes already in the document
    // stay in front of the new ones; the text copy is replaced.
    bool Parse(const char* text);
    bool Parse(std::string_view text);

    // The whole document as tab-indented text, also kept in Output(). Writes
    // the decimal text of the number into kinds 1 (always) and 7 (when its
    // text does not read as the number).
    const std::string& Write();
    const std::string& Output() const { return output_; }

    // The document's copy of the last parsed text.
    std::string_view Text() const { return std::string_view(text_.get(), textSize_); }

    JsonNode* First() const { return first_; }
    JsonNode* Find(std::string_view key) const;
    JsonNode* AddMember(int32_t kind, const std::string& key, const std::string& value, int32_t number);

    // Unlinks a top-level node (the first one included), frees it with its
    // children and returns its successor. None, or a node that is not in the
    // top-level chain, leaves the document unchanged and returns none.
    JsonNode* Remove(JsonNode* node);

    // Links a node into the top-level chain (parent none): first into an empty
    // document, else after the node at index position-1, last when the chain
    // is shorter; a position of 1 or less places it second. Returns the node.
    JsonNode* Insert(std::unique_ptr<JsonNode> node, int position);

private:
    void AppendTop(JsonNode* node);

    std::unique_ptr<char[]> text_;
    std::size_t textSize_ = 0;
    JsonNode* first_ = nullptr;
    JsonNode* last_ = nullptr;
    std::string output_;
};

}  // namespace nk
