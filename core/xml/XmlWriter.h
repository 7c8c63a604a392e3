// The writer behind XmlElement::Export and XmlDocument::Save.
#pragma once

#include <string>

#include "core/xml/XmlDocument.h"

namespace nk {

class XmlWriter {
public:
    // Header items for a place: 0 before the root (declaration, prolog item,
    // comments of position 0), 1 after it (comments of position 1).
    static void Header(const XmlHeader& header, int place, std::string& out);
    // The element at an indent depth. The memory form ends every start tag
    // with a line end; the file form keeps inline elements on one line. The
    // one-line form is the memory form without any TAB, CR or LF.
    static void Element(const XmlElement& e, std::string& out, size_t depth, bool children, bool raw, bool memoryForm,
                        bool oneLine = false);
    // About the size of the element's memory form (without indentation: of
    // its one-line form), to reserve room.
    static size_t SizeHint(const XmlElement& root, bool indented = true);
    // The element and its subtree in the one-line form.
    static std::string OneLine(const XmlElement& e, bool raw);
    // Header place 0, the element (when given), header place 1.
    static std::string Text(const XmlElement* e, bool children, bool raw, bool memoryForm, const XmlHeader* header);
    // The cipher's output for a whole text (at most 100 bytes longer).
    static std::string Encrypt(XmlCipher& cipher, const std::string& text);
    // UTF-8 text as UTF-16LE bytes.
    static std::string Utf16Bytes(const std::string& text);
    // The bytes a file of that kind gets (without the FF FE of the UTF-16
    // kind): the text, its UTF-16 form, or the cipher's output of the memory
    // form. Empty for a kind or combination that writes nothing.
    static std::string FileBytes(const XmlElement* e, bool children, bool raw, int kind, const XmlHeader* header,
                                 XmlCipher* cipher);

private:
    struct ElementWriter;
};

}  // namespace nk
