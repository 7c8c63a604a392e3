#include "drivers/cwjson/JsonDocument.h"

#include <cstring>

#include "drivers/cwjson/JsonText.h"

namespace nk {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// True when `c` is one of the characters of `stops`. A NUL byte of the text
// is never one (strchr alone would find the terminator of `stops`).
bool IsStop(const char* stops, char c) { return c != '\0' && std::strchr(stops, c) != nullptr; }

JsonNode* MakeNode(int32_t kind, const std::string& key, const std::string& value, int32_t number)
{
    auto* node = new JsonNode;
    node->kind = kind;
    switch (kind) {
    case kJsonStringMember:
        node->key = key;
        node->value = value;
        break;
    case kJsonStringElement: node->value = value; break;
    case kJsonNumberMember:
        node->key = key;
        node->number = number;
        break;
    case kJsonNumberElement: node->number = number; break;
    case kJsonArrayMember:
    case kJsonObjectMember: node->key = key; break;
    default: break;
    }
    return node;
}

// Reads a text for the parser. Every scan stops at the end of the text.
class Scanner {
public:
    Scanner(const char* text, std::size_t size) : t_(text), n_(size) {}

    std::size_t size() const { return n_; }
    char at(std::size_t i) const { return t_[i]; }
    std::string Piece(std::size_t from, std::size_t to) const { return std::string(t_ + from, to - from); }

    // From `start` (just after an opening quote): the index of the closing
    // quote, or the end. The character after every backslash is skipped, so
    // an escaped quote or an escaped backslash never ends the string early.
    std::size_t StringEnd(std::size_t start) const
    {
        std::size_t j = start;
        while (j < n_ && t_[j] != '"')
            j += (t_[j] == '\\') ? 2 : 1;
        return j < n_ ? j : n_;
    }

    // The index of the next character from `from` that is one of `stops`.
    std::size_t SkipTo(std::size_t from, const char* stops) const
    {
        std::size_t j = from;
        while (j < n_ && !IsStop(stops, t_[j]))
            ++j;
        return j;
    }

    // Collects from `from` up to the next of `stops`, white space dropped.
    // With `quoted`, stops inside single or double quotes do not count (the
    // quotes are kept; a backslash inside quotes keeps the next character,
    // and goes with it when that is a white space, so that no backslash is
    // left to pair with a later character when the text is read again).
    std::size_t Collect(std::size_t from, const char* stops, bool quoted, std::string* out) const
    {
        std::size_t j = from;
        char quote = 0;
        while (j < n_) {
            const char c = t_[j];
            if (quote != 0) {
                if (c == '\\' && j + 1 < n_) {
                    if (!IsSpace(t_[j + 1])) {
                        *out += c;
                        *out += t_[j + 1];
                    }
                    j += 2;
                    continue;
                }
                if (c == quote)
                    quote = 0;
            } else {
                if (IsStop(stops, c))
                    break;
                if (quoted && (c == '"' || c == '\''))
                    quote = c;
            }
            if (!IsSpace(c))
                *out += c;
            ++j;
        }
        return j;
    }

private:
    const char* t_;
    std::size_t n_;
};

bool IsArray(const JsonNode& node) { return node.kind == kJsonArrayMember || node.kind == kJsonArrayElement; }

// One pass over the text after its first "{": the container whose entries are
// read, the member last created, and whether an entry (a key or an element)
// comes next rather than a member's value. Each reader is given the position
// of the first character of what it reads and returns where the scan goes on.
class TextParser {
public:
    TextParser(JsonDocument& doc, const Scanner& s) : doc_(doc), s_(s) {}

    std::size_t Item(std::size_t i);

private:
    void Punctuation(char c);
    void Open(int32_t memberKind, int32_t elementKind);
    void Close();
    std::size_t String(std::size_t i);
    std::size_t Key(std::string text, std::size_t after);
    std::size_t StringElement(std::string text, std::size_t after);
    std::size_t StringValue(std::string text, std::size_t after);
    std::size_t Number(std::size_t i);
    std::size_t Word(std::size_t i);
    JsonNode* Target(bool element, int32_t memberKind, int32_t elementKind);
    bool InArray() const { return container_ != nullptr && IsArray(*container_); }

    JsonDocument& doc_;
    const Scanner& s_;
    JsonNode* container_ = nullptr;  // the array or object whose children are read
    JsonNode* current_ = nullptr;    // the member last created
    bool expectEntry_ = true;
};

std::size_t TextParser::Item(std::size_t i)
{
    const char c = s_.at(i);
    if (c == '"')
        return String(i);
    if (IsDigit(c))
        return Number(i);
    if (IsLetter(c))
        return Word(i);
    Punctuation(c);
    return i + 1;
}

// Commas, colons, brackets and braces; white space and any other character
// are passed over.
void TextParser::Punctuation(char c)
{
    if (c == ',' || c == ':')
        expectEntry_ = c == ',';
    else if (c == '[')
        Open(kJsonArrayMember, kJsonArrayElement);
    else if (c == '{')
        Open(kJsonObjectMember, kJsonObjectElement);
    else if (c == ']' || c == '}')
        Close();
}

// "[" or "{" after a ":" makes the member last created the container; in
// place of an entry it opens an element of the container (none at the top
// level).
void TextParser::Open(int32_t memberKind, int32_t elementKind)
{
    if (!expectEntry_) {
        if (current_ != nullptr) {
            current_->kind = memberKind;
            container_ = current_;
        }
    } else if (container_ != nullptr) {
        container_ = container_->AddMember(elementKind, std::string(), std::string(), 0);
    }
    expectEntry_ = true;
}

void TextParser::Close()
{
    if (container_ != nullptr)
        container_ = container_->Parent();
    expectEntry_ = true;
}

std::size_t TextParser::String(std::size_t i)
{
    const std::size_t end = s_.StringEnd(i + 1);
    std::string text = s_.Piece(i + 1, end);
    const std::size_t after = end < s_.size() ? end + 1 : s_.size();
    if (!expectEntry_)
        return StringValue(std::move(text), after);
    if (InArray())
        return StringElement(std::move(text), after);
    return Key(std::move(text), after);
}

// A key starts a member of the container, or of the top level; its value
// gives it its kind.
std::size_t TextParser::Key(std::string text, std::size_t after)
{
    JsonNode* owner = container_;
    current_ = owner != nullptr ? owner->AddMember(kJsonStringMember, text, std::string(), 0)
                                : doc_.AddMember(kJsonStringMember, text, std::string(), 0);
    return s_.SkipTo(after, ":");
}

// A string element keeps its text as its key as well.
std::size_t TextParser::StringElement(std::string text, std::size_t after)
{
    JsonNode* element = container_->AddMember(kJsonStringElement, std::string(), text, 0);
    element->key = std::move(text);
    return s_.SkipTo(after, ",]");
}

std::size_t TextParser::StringValue(std::string text, std::size_t after)
{
    if (current_ != nullptr) {
        current_->kind = kJsonStringMember;
        current_->value = std::move(text);
    }
    return s_.SkipTo(after, ",]}");
}

// The digits (and a "-" just before them) up to the end of the entry, white
// space dropped: the text and its leading 32-bit integer.
std::size_t TextParser::Number(std::size_t i)
{
    std::string text = (s_.at(i - 1) == '-') ? "-" : "";
    const bool element = InArray();
    i = s_.Collect(i, element ? ",]" : ",]}", false, &text);
    if (JsonNode* node = Target(element, kJsonNumberMember, kJsonNumberElement)) {
        node->number = LeadingInt32(text);
        node->value = std::move(text);
    }
    return i;
}

// A bare word up to the end of the entry (quoted parts kept whole): true and
// false are booleans, anything else a word.
std::size_t TextParser::Word(std::size_t i)
{
    std::string word;
    const bool element = InArray();
    i = s_.Collect(i, element ? ",]" : ",]}", true, &word);
    const bool boolean = word == "true" || word == "false";
    if (JsonNode* node = Target(element, boolean ? kJsonBoolMember : kJsonWordMember,
                                boolean ? kJsonBoolElement : kJsonWordElement))
        node->literal = std::move(word);
    return i;
}

// Where a number or word goes: a new element of the array being read, or the
// member last created, which takes the member kind (none before the first
// key).
JsonNode* TextParser::Target(bool element, int32_t memberKind, int32_t elementKind)
{
    if (element)
        return container_->AddMember(elementKind, std::string(), std::string(), 0);
    if (current_ != nullptr)
        current_->kind = memberKind;
    return current_;
}

// Writes a tree depth first along the links: down into the children of a
// container, along the siblings, and back up through the parents to close
// what was opened. Members are written with their key, elements without.
class TreeWriter {
public:
    explicit TreeWriter(std::string& out) : out_(out) {}

    void Write(JsonNode* first);

private:
    bool Node(JsonNode& node);
    void Start(const JsonNode& node);
    void String(const JsonNode& node);
    void Number(JsonNode& node);
    void Literal(const JsonNode& node);
    void Open(const JsonNode& node);
    void Close(const JsonNode& node);
    JsonNode* Next(JsonNode* node);

    std::string& out_;
    int depth_ = 1;
};

void TreeWriter::Write(JsonNode* node)
{
    bool firstInChain = true;
    while (node != nullptr) {
        if (!firstInChain)
            out_ += ",\n";
        firstInChain = false;
        if (Node(*node)) {
            if (node->FirstChild() != nullptr) {
                node = node->FirstChild();
                ++depth_;
                firstInChain = true;
                continue;
            }
            Close(*node);
        }
        node = Next(node);
    }
}

// Writes a node; true for a container, whose children come next. A node of
// an unknown kind writes nothing.
bool TreeWriter::Node(JsonNode& node)
{
    switch (node.kind) {
    case kJsonStringMember:
    case kJsonStringElement: String(node); return false;
    case kJsonNumberMember:
    case kJsonNumberElement: Number(node); return false;
    case kJsonBoolMember:
    case kJsonWordMember:
    case kJsonBoolElement:
    case kJsonWordElement: Literal(node); return false;
    case kJsonArrayMember:
    case kJsonObjectMember:
    case kJsonArrayElement:
    case kJsonObjectElement: Open(node); return true;
    default: return false;
    }
}

// The indentation, then the key of a member.
void TreeWriter::Start(const JsonNode& node)
{
    out_.append(static_cast<std::size_t>(depth_), '\t');
    if (node.kind < kJsonStringElement) {
        out_ += '"';
        out_ += node.key;
        out_ += "\":";
    }
}

void TreeWriter::String(const JsonNode& node)
{
    Start(node);
    out_ += '"';
    out_ += node.value;
    out_ += '"';
}

// A member always gets the decimal text of its number; an element keeps its
// text while that reads as the number.
void TreeWriter::Number(JsonNode& node)
{
    int32_t read = 0;
    if (node.kind == kJsonNumberMember || node.value.empty() || !ReadLeadingInt32(node.value, &read) ||
        read != node.number)
        node.value = std::to_string(node.number);
    Start(node);
    out_ += node.value;
}

void TreeWriter::Literal(const JsonNode& node)
{
    Start(node);
    out_ += node.literal;
}

// A member's key stands on a line of its own, above the bracket.
void TreeWriter::Open(const JsonNode& node)
{
    if (node.kind < kJsonStringElement) {
        Start(node);
        out_ += '\n';
    }
    out_.append(static_cast<std::size_t>(depth_), '\t');
    out_ += IsArray(node) ? "[\n" : "{\n";
}

void TreeWriter::Close(const JsonNode& node)
{
    out_ += '\n';
    out_.append(static_cast<std::size_t>(depth_), '\t');
    out_ += IsArray(node) ? ']' : '}';
}

// The next node of the walk: the next sibling of the node or of its nearest
// ancestor that has one; every container left on the way up is closed.
JsonNode* TreeWriter::Next(JsonNode* node)
{
    while (node != nullptr && node->Next() == nullptr) {
        node = node->Parent();
        if (node != nullptr) {
            --depth_;
            Close(*node);
        }
    }
    return node != nullptr ? node->Next() : nullptr;
}

}  // namespace

// Operations on sibling chains.
struct JsonNodeChain {
    static void Append(JsonNode*& first, JsonNode*& last, JsonNode* node, JsonNode* parent);
    static JsonNode* Find(JsonNode* first, std::string_view key);

    // Frees a chain with everything below it without recursion: the children
    // of each node are spliced in front of its successors before the node
    // itself is deleted, so every node is visited once.
    static void Free(JsonNode* node)
    {
        while (node != nullptr) {
            if (node->firstChild_ != nullptr) {
                node->lastChild_->next_ = node->next_;
                node->next_ = node->firstChild_;
                node->firstChild_ = nullptr;
                node->lastChild_ = nullptr;
            }
            JsonNode* next = node->next_;
            delete node;
            node = next;
        }
    }
};

JsonNode::~JsonNode()
{
    JsonNode* children = firstChild_;
    firstChild_ = nullptr;
    lastChild_ = nullptr;
    JsonNodeChain::Free(children);
}

bool JsonNode::IsContainer() const
{
    return kind == kJsonArrayMember || kind == kJsonObjectMember || kind == kJsonArrayElement ||
           kind == kJsonObjectElement;
}

// Links a node last into a chain kept as first and last node.
void JsonNodeChain::Append(JsonNode*& first, JsonNode*& last, JsonNode* node, JsonNode* parent)
{
    node->parent_ = parent;
    node->next_ = nullptr;
    if (last != nullptr)
        last->next_ = node;
    else
        first = node;
    last = node;
}

JsonNode* JsonNodeChain::Find(JsonNode* first, std::string_view key)
{
    for (JsonNode* n = first; n != nullptr; n = n->next_) {
        if (n->key == key)
            return n;
    }
    return nullptr;
}

void JsonNode::AppendChild(JsonNode* child) { JsonNodeChain::Append(firstChild_, lastChild_, child, this); }

JsonNode* JsonNode::AddMember(int32_t kind, const std::string& key, const std::string& value, int32_t number)
{
    JsonNode* node = MakeNode(kind, key, value, number);
    AppendChild(node);
    return node;
}

JsonNode* JsonNode::FindChild(std::string_view key) const { return JsonNodeChain::Find(firstChild_, key); }

JsonDocument::~JsonDocument() { JsonNodeChain::Free(first_); }

void JsonDocument::AppendTop(JsonNode* node) { JsonNodeChain::Append(first_, last_, node, nullptr); }

JsonNode* JsonDocument::AddMember(int32_t kind, const std::string& key, const std::string& value, int32_t number)
{
    JsonNode* node = MakeNode(kind, key, value, number);
    AppendTop(node);
    return node;
}

JsonNode* JsonDocument::Find(std::string_view key) const { return JsonNodeChain::Find(first_, key); }

JsonNode* JsonDocument::Remove(JsonNode* node)
{
    if (node == nullptr)
        return nullptr;
    JsonNode* prev = nullptr;
    JsonNode* cur = first_;
    while (cur != nullptr && cur != node) {
        prev = cur;
        cur = cur->next_;
    }
    if (cur == nullptr)
        return nullptr;
    JsonNode* successor = node->next_;
    if (prev != nullptr)
        prev->next_ = successor;
    else
        first_ = successor;
    if (last_ == node)
        last_ = prev;
    node->next_ = nullptr;
    delete node;
    return successor;
}

JsonNode* JsonDocument::Insert(std::unique_ptr<JsonNode> owned, int position)
{
    if (!owned)
        return nullptr;
    JsonNode* node = owned.release();
    node->parent_ = nullptr;
    node->next_ = nullptr;
    if (first_ == nullptr) {
        first_ = last_ = node;
        return node;
    }
    JsonNode* prev = first_;
    for (int i = 0; i < position - 1 && prev->next_ != nullptr; ++i)
        prev = prev->next_;
    node->next_ = prev->next_;
    prev->next_ = node;
    if (prev == last_)
        last_ = node;
    return node;
}

bool JsonDocument::Parse(const char* text)
{
    if (text == nullptr)
        return false;
    return Parse(std::string_view(text));
}

bool JsonDocument::Parse(std::string_view in)
{
    if (in.empty())
        return false;
    const std::size_t brace = in.find('{');
    if (brace == std::string_view::npos)
        return false;

    // The copy is exactly as long as the text: no terminator is relied on.
    text_ = std::make_unique<char[]>(in.size());
    std::memcpy(text_.get(), in.data(), in.size());
    textSize_ = in.size();
    const Scanner s(text_.get(), textSize_);
    TextParser parser(*this, s);
    for (std::size_t i = brace + 1; i < textSize_;)
        i = parser.Item(i);
    return true;
}

const std::string& JsonDocument::Write()
{
    output_.assign("{\n");
    TreeWriter(output_).Write(first_);
    output_ += "\n}";
    return output_;
}

}  // namespace nk
