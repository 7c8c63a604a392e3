// Test helper: a one-line description of a JSON tree, so parse cases can be
// written as a table of text -> expected tree.
#pragma once

#include <string>

#include "drivers/cwjson/JsonDocument.h"

namespace nktest {

// "kind k=key v=value n=number l=literal {children}" per node (empty fields
// left out), siblings joined by "; ". Recursive: for small trees only.
inline std::string DumpChain(const nk::JsonNode* node)
{
    std::string out;
    for (; node != nullptr; node = node->Next()) {
        if (!out.empty())
            out += "; ";
        out += std::to_string(node->kind);
        if (!node->key.empty())
            out += " k=" + node->key;
        if (!node->value.empty())
            out += " v=" + node->value;
        if (node->number != 0)
            out += " n=" + std::to_string(node->number);
        if (!node->literal.empty())
            out += " l=" + node->literal;
        if (node->FirstChild() != nullptr)
            out += " {" + DumpChain(node->FirstChild()) + "}";
    }
    return out;
}

inline std::string Dump(const nk::JsonDocument& doc) { return DumpChain(doc.First()); }

}  // namespace nktest
