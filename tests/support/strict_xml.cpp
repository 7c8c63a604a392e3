/*
 * Parses text with libxml2 into a document held by a unique_ptr whose deleter frees it, then
 * answers the three header queries from that tree. Read is the only path into the parser: it
 * builds a fresh parser context for each call, reads with network access off and error printing
 * silenced, and reports failure through an optional error string. Find searches depth-first in
 * document order, and Taken copies a libxml2-allocated string and then frees it. Each public
 * function parses its input again, so calls share no state.
 */
#include "tests/support/strict_xml.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>

namespace nktest {

namespace {

struct DocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
struct ContextFree {
    void operator()(xmlParserCtxt* context) const { xmlFreeParserCtxt(context); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;

Doc Read(const std::string& text, std::string* error)
{
    std::unique_ptr<xmlParserCtxt, ContextFree> context(xmlNewParserCtxt());
    if (!context) {
        if (error)
            *error = "no parser context";
        return nullptr;
    }
    // NOERROR and NOWARNING stop libxml2 from printing to stderr, but the messages are still
    // recorded on the context for xmlCtxtGetLastError below.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    Doc doc(
        xmlCtxtReadMemory(context.get(), text.data(), static_cast<int>(text.size()), "strict.xml", nullptr, options));
    // A null document and a cleared wellFormed flag both count as failure.
    if (!doc || !context->wellFormed) {
        if (error) {
            const xmlError* e = xmlCtxtGetLastError(context.get());
            *error = e && e->message ? e->message : "not well-formed";
            while (!error->empty() && error->back() == '\n')
                error->pop_back();
            if (e)
                *error += " (line " + std::to_string(e->line) + ", column " + std::to_string(e->int2) + ")";
        }
        return nullptr;
    }
    return doc;
}

xmlNode* Find(xmlNode* node, const std::string& name)
{
    for (; node; node = node->next) {
        // The node itself is checked before its children and its children before its next sibling,
        // so the first match is the first in document order.
        if (node->type == XML_ELEMENT_NODE && name == reinterpret_cast<const char*>(node->name))
            return node;
        if (xmlNode* inner = Find(node->children, name))
            return inner;
    }
    return nullptr;
}

// Takes a string libxml2 allocated.
std::string Taken(xmlChar* text)
{
    std::string out = text ? reinterpret_cast<const char*>(text) : "";
    xmlFree(text);
    return out;
}

}  // namespace

bool StrictWellFormed(const std::string& text, std::string* error) { return Read(text, error) != nullptr; }

bool StrictElementText(const std::string& document, const std::string& name, std::string* text)
{
    const Doc doc = Read(document, nullptr);
    // Read gets no error pointer here, so a parse failure simply becomes the false result.
    xmlNode* node = doc ? Find(xmlDocGetRootElement(doc.get()), name) : nullptr;
    if (!node)
        return false;
    *text = Taken(xmlNodeGetContent(node));
    return true;
}

bool StrictAttribute(const std::string& document, const std::string& element, const std::string& attribute,
                     std::string* value)
{
    const Doc doc = Read(document, nullptr);
    xmlNode* node = doc ? Find(xmlDocGetRootElement(doc.get()), element) : nullptr;
    // xmlHasProp is checked first, so a missing attribute returns false instead of an empty value
    // built from a null xmlGetProp result.
    if (!node || !xmlHasProp(node, reinterpret_cast<const xmlChar*>(attribute.c_str())))
        return false;
    *value = Taken(xmlGetProp(node, reinterpret_cast<const xmlChar*>(attribute.c_str())));
    return true;
}

}  // namespace nktest
