// Queries over an element's descendants and the wildcard match they use.
#include "core/xml/XmlDocument.h"
#include "core/xml/XmlElement.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <utility>
#include <vector>

using nk::XmlCutAtNul;

namespace {

// Only ASCII letters are folded; other bytes, such as UTF-8 sequences, compare exactly.
char FoldCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameChar(char a, char b, bool matchCase) { return matchCase ? a == b : FoldCase(a) == FoldCase(b); }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// One condition of an expression.
struct Condition {
    std::string left;
    std::string op;
    std::string right;
    // Set when the right item was in quotes; this selects the wildcard text compare instead of the
    // numeric one.
    bool quoted = false;
};

// The conditions of an expression: three blank-separated items each, the
// right one a number or a text in double quotes (which may hold blanks; an
// unclosed quote runs to the end). Reading stops at the first missing item.
std::vector<Condition> ReadConditions(std::string_view expression)
{
    std::vector<Condition> conditions;
    size_t pos = 0;
    auto word = [&](std::string& out) {
        while (pos < expression.size() && IsBlank(expression[pos]))
            ++pos;
        const size_t start = pos;
        while (pos < expression.size() && !IsBlank(expression[pos]))
            ++pos;
        out.assign(expression.substr(start, pos - start));
        return pos > start;
    };
    for (;;) {
        Condition c;
        // There is no joining word: conditions are consecutive triples. `? == "a b" size > 3`
        // gives ("?", "==", "a b", quoted) and ("size", ">", "3"). A trailing incomplete triple is
        // dropped silently.
        if (!word(c.left) || !word(c.op))
            break;
        while (pos < expression.size() && IsBlank(expression[pos]))
            ++pos;
        if (pos < expression.size() && expression[pos] == '"') {
            const size_t close = expression.find('"', pos + 1);
            const size_t end = close == std::string_view::npos ? expression.size() : close;
            c.right.assign(expression.substr(pos + 1, end - pos - 1));
            c.quoted = true;
            // An unclosed quote takes the rest of the expression.
            pos = close == std::string_view::npos ? end : close + 1;
        } else if (!word(c.right)) {
            break;
        }
        conditions.push_back(std::move(c));
    }
    return conditions;
}

// The text read as a 32-bit number (leading blanks, a sign, leading digits;
// out-of-range values saturate); none when it reads as 0 without beginning
// with "0".
bool ReadNumber(const std::string& text, int32_t& value)
{
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    // strtoll gives 0 for text that is not a number. Some traces: "abc" gives none, "-7x" gives
    // -7, and "9999999999" is clamped to 2147483647.
    if (v == 0 && (text.empty() || text[0] != '0'))
        return false;
    value = static_cast<int32_t>(
        std::clamp<long long>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    return true;
}

std::string LeftSide(const XmlElement& e, const std::string& left)
{
    // "?" is the name and "!" the key path below the root. "~n" is the n-th content's value: empty
    // when out of range, and a non-numeric n reads as 0. Any other item is an attribute's value,
    // or empty when missing.
    if (left == "?")
        return e.GetName(false);
    if (left == "!")
        return e.GetFullName(false);
    if (!left.empty() && left[0] == '~') {
        const unsigned long n = std::strtoul(left.c_str() + 1, nullptr, 10);
        const XmlContent* content = n < e.ContentCount() ? e.Content(n) : nullptr;
        return content ? content->GetValue(false) : std::string();
    }
    const XmlAttribute* a = e.FindAttribute(left);
    return a ? a->GetValue(false) : std::string();
}

bool Holds(const XmlElement& e, const Condition& c)
{
    const std::string left = LeftSide(e, c.left);
    if (c.quoted) {
        // Quoted conditions compare case-insensitively with wildcards. Only "==" and "!=" test
        // anything; every other operator holds.
        if (c.op == "==")
            return XmlWildcardMatch(left, c.right, false);
        if (c.op == "!=")
            return !XmlWildcardMatch(left, c.right, false);
        return true;
    }
    int32_t a = 0;
    int32_t b = 0;
    // A side that is not a number fails the condition, even with "!=". So a missing attribute,
    // which reads as empty, never passes a numeric test.
    if (!ReadNumber(left, a) || !ReadNumber(c.right, b))
        return false;
    if (c.op == "==")
        return a == b;
    if (c.op == "!=")
        return a != b;
    if (c.op == ">=")
        return a >= b;
    if (c.op == "<=")
        return a <= b;
    if (c.op == "<")
        return a < b;
    if (c.op == ">")
        return a > b;
    // An unknown numeric operator holds.
    return true;
}

}  // namespace

bool XmlWildcardMatch(std::string_view text, std::string_view pattern, bool matchCase)
{
    text = XmlCutAtNul(text);
    pattern = XmlCutAtNul(pattern);
    // Greedy two-pointer walk: on a mismatch only the last "*" seen takes
    // one more character, so no earlier choice is ever revisited.
    size_t t = 0;
    size_t p = 0;
    size_t starP = std::string_view::npos;
    size_t starT = 0;
    // Tracing "a*c" against "abbc": "a" matches, and "*" records t=1. "c" fails on both "b"s, and
    // each failure moves the star's start on by one. Then "c" matches the last character, and the
    // pattern is used up.
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starT = t;
        } else if (p < pattern.size() && (pattern[p] == '?' || SameChar(pattern[p], text[t], matchCase))) {
            ++p;
            ++t;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    // Trailing stars match nothing, so "ab*" matches "ab", and a pattern of only stars matches
    // empty text.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

int XmlElement::Query(std::string_view expression, std::vector<XmlElement*>* out, int depth)
{
    const std::vector<Condition> conditions = ReadConditions(XmlCutAtNul(expression));
    std::vector<XmlElement*> candidates;
    CollectDescendants(candidates, depth);
    int count = 0;
    for (XmlElement* candidate : candidates) {
        bool match = true;
        // Every condition must hold, checked in order and stopping at the first failure. An empty
        // expression matches every candidate.
        for (const Condition& c : conditions) {
            if (!Holds(*candidate, c)) {
                match = false;
                break;
            }
        }
        if (!match)
            continue;
        ++count;
        // A null `out` only counts. Matches are appended and earlier entries are kept.
        if (out)
            out->push_back(candidate);
    }
    return count;
}

int XmlDocument::Query(std::string_view keyPath, std::string_view expression, std::vector<XmlElement*>* out, int depth)
{
    // The key path selects direct children below the root; an empty key path queries from the
    // root. With no root or a missing element, 0 is returned and `out` is untouched.
    XmlElement* e = root_ ? root_->FindByKeyPath(keyPath) : nullptr;
    return e ? e->Query(expression, out, depth) : 0;
}
