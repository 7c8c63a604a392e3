// A strict XML reader for tests and fuzz checks: libxml2 with no recovery, no
// network and no external entities. The program's own parser is lenient (it
// takes a "]]>" that ends a CDATA section early, for one), so whether a text
// the program writes is well-formed XML is judged here.
#pragma once

#include <string>

namespace nktest {

// True when `text` is one well-formed XML document; otherwise `error` (when
// given) gets the parser's first message.
bool StrictWellFormed(const std::string& text, std::string* error = nullptr);

// The text content of the first element named `name` in document order:
// its character data and CDATA sections joined, as a reader sees them. False
// when the document is not well-formed or holds no such element.
bool StrictElementText(const std::string& document, const std::string& name, std::string* text);

// The value of `attribute` of the first element named `element`, entities
// resolved. False when the document is not well-formed or either is missing.
bool StrictAttribute(const std::string& document, const std::string& element, const std::string& attribute,
                     std::string* value);

}  // namespace nktest
