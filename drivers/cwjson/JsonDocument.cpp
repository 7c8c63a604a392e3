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
    case kJsonStringElement:
        node->value = value;
        break;
    case kJsonNumberMember:
        node->key = key;
        node->number = number;
        break;
    case kJsonNumberElement:
        node->number = number;
        break;
    case kJsonArrayMember:
    case kJsonObjectMember:
        node->key = key;
        break;
    default:
        break;
    }
    return node;
}

// Reads a text for the parser. Every scan stops at the end of the text.
class Scanner {
public:
    Scanner(const char* text, std::size_t size) : t_(text), n_(size) {}

    std::size_t size() const { return n_; }
    char at(std::size_t i) const { return t_[i]; }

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

void AppendTabs(std::string& out, int depth) { out.append(static_cast<std::size_t>(depth), '\t'); }

void AppendKey(std::string& out, const JsonNode& node)
{
    out += '"';
    out += node.key;
    out += "\":";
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
    const std::size_t n = s.size();

    JsonNode* container = nullptr;  // the array or object whose children are read
    JsonNode* current = nullptr;    // the member last created
    bool expectEntry = true;

    const auto inArray = [&] {
        return container != nullptr && (container->kind == kJsonArrayMember || container->kind == kJsonArrayElement);
    };
    const auto open = [&](int32_t memberKind, int32_t elementKind) {
        if (!expectEntry) {
            if (current != nullptr) {
                current->kind = memberKind;
                container = current;
            }
        } else if (container != nullptr) {
            container = container->AddMember(elementKind, std::string(), std::string(), 0);
        }
        expectEntry = true;
    };

    std::size_t i = brace + 1;
    while (i < n) {
        const char c = s.at(i);
        if (IsSpace(c)) {
            ++i;
        } else if (c == ',') {
            expectEntry = true;
            ++i;
        } else if (c == ':') {
            expectEntry = false;
            ++i;
        } else if (c == '[') {
            open(kJsonArrayMember, kJsonArrayElement);
            ++i;
        } else if (c == '{') {
            open(kJsonObjectMember, kJsonObjectElement);
            ++i;
        } else if (c == ']' || c == '}') {
            if (container != nullptr)
                container = container->Parent();
            expectEntry = true;
            ++i;
        } else if (c == '"') {
            const std::size_t end = s.StringEnd(i + 1);
            std::string collected(text_.get() + i + 1, end - (i + 1));
            const std::size_t after = end < n ? end + 1 : n;
            if (expectEntry && inArray()) {
                JsonNode* element = container->AddMember(kJsonStringElement, std::string(), collected, 0);
                element->key = std::move(collected);
                i = s.SkipTo(after, ",]");
            } else if (expectEntry) {
                current = MakeNode(kJsonStringMember, collected, std::string(), 0);
                if (container != nullptr)
                    container->AppendChild(current);
                else
                    AppendTop(current);
                i = s.SkipTo(after, ":");
            } else {
                if (current != nullptr) {
                    current->kind = kJsonStringMember;
                    current->value = std::move(collected);
                }
                i = s.SkipTo(after, ",]}");
            }
        } else if (IsDigit(c)) {
            std::string collected = (s.at(i - 1) == '-') ? "-" : "";
            if (inArray()) {
                i = s.Collect(i, ",]", false, &collected);
                JsonNode* element = container->AddMember(kJsonNumberElement, std::string(), std::string(), 0);
                element->number = LeadingInt32(collected);
                element->value = std::move(collected);
            } else {
                i = s.Collect(i, ",]}", false, &collected);
                if (current != nullptr) {
                    current->kind = kJsonNumberMember;
                    current->number = LeadingInt32(collected);
                    current->value = std::move(collected);
                }
            }
        } else if (IsLetter(c)) {
            std::string word;
            const bool element = inArray();
            i = s.Collect(i, element ? ",]" : ",]}", true, &word);
            const bool boolean = word == "true" || word == "false";
            if (element) {
                JsonNode* node = container->AddMember(boolean ? kJsonBoolElement : kJsonWordElement, std::string(),
                                                      std::string(), 0);
                node->literal = std::move(word);
            } else if (current != nullptr) {
                current->kind = boolean ? kJsonBoolMember : kJsonWordMember;
                current->literal = std::move(word);
            }
        } else {
            ++i;
        }
    }
    return true;
}

const std::string& JsonDocument::Write()
{
    std::string& out = output_;
    out.assign("{\n");

    // Depth-first walk over the links: down into the children of a container,
    // along `next`, and back up through `parent` to close what was opened.
    JsonNode* node = first_;
    int depth = 1;
    bool firstInChain = true;
    while (node != nullptr) {
        if (!firstInChain)
            out += ",\n";
        firstInChain = false;
        bool descend = false;
        switch (node->kind) {
        case kJsonStringMember:
            AppendTabs(out, depth);
            AppendKey(out, *node);
            out += '"';
            out += node->value;
            out += '"';
            break;
        case kJsonNumberMember:
            node->value = std::to_string(node->number);
            AppendTabs(out, depth);
            AppendKey(out, *node);
            out += node->value;
            break;
        case kJsonBoolMember:
        case kJsonWordMember:
            AppendTabs(out, depth);
            AppendKey(out, *node);
            out += node->literal;
            break;
        case kJsonArrayMember:
        case kJsonObjectMember:
            AppendTabs(out, depth);
            AppendKey(out, *node);
            out += '\n';
            descend = true;
            break;
        case kJsonArrayElement:
        case kJsonObjectElement:
            descend = true;
            break;
        case kJsonStringElement:
            AppendTabs(out, depth);
            out += '"';
            out += node->value;
            out += '"';
            break;
        case kJsonNumberElement: {
            int32_t read = 0;
            if (node->value.empty() || !ReadLeadingInt32(node->value, &read) || read != node->number)
                node->value = std::to_string(node->number);
            AppendTabs(out, depth);
            out += node->value;
            break;
        }
        case kJsonBoolElement:
        case kJsonWordElement:
            AppendTabs(out, depth);
            out += node->literal;
            break;
        default:
            break;
        }

        const auto close = [&](const JsonNode* n, int d) {
            out += '\n';
            AppendTabs(out, d);
            out += (n->kind == kJsonArrayMember || n->kind == kJsonArrayElement) ? ']' : '}';
        };
        if (descend) {
            AppendTabs(out, depth);
            out += (node->kind == kJsonArrayMember || node->kind == kJsonArrayElement) ? "[\n" : "{\n";
            if (node->firstChild_ != nullptr) {
                node = node->firstChild_;
                ++depth;
                firstInChain = true;
                continue;
            }
            close(node, depth);
        }
        while (node != nullptr && node->next_ == nullptr) {
            node = node->parent_;
            if (node != nullptr) {
                --depth;
                close(node, depth);
            }
        }
        if (node != nullptr)
            node = node->next_;
    }
    out += "\n}";
    return out;
}

}  // namespace nk
