// An XML document: the header (declaration, one prolog item, comments before
// and after the root) and the root element; loading from memory or a file,
// saving to a file or to memory.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/xml/XmlElement.h"

namespace nk {

// "<?xml version="1.0" encoding="UTF-8" standalone="yes" ?>"
extern const char* const kXmlDefaultDeclaration;

// Deepest element nesting the parser accepts; deeper input gives status 2.
constexpr size_t kXmlMaxDepth = 256;

}  // namespace nk

// What stands outside the root element.
class XmlHeader {
public:
    explicit XmlHeader(std::string_view declaration = nk::kXmlDefaultDeclaration);
    XmlHeader(const XmlHeader& other);
    XmlHeader& operator=(const XmlHeader& other);

    // The declaration becomes '<?xml version="1.0" encoding="NAME" standalone="yes" ?>'.
    void SetEncoding(std::string_view name);
    const std::string& Declaration() const { return declaration_; }
    void SetDeclaration(std::string_view declaration);
    // The inside of one "<!...>" item (a document type declaration), or "".
    const std::string& PrologItem() const { return prolog_; }
    void SetPrologItem(std::string_view item);

    // Position 0: before the root; 1: after it.
    size_t AddComment(std::string_view text, int position);
    void RemoveComment(size_t index);
    void RemoveAllComments();
    size_t CommentCount() const { return comments_.size(); }
    XmlComment* Comment(size_t i) const { return i < comments_.size() ? comments_[i].get() : nullptr; }

    // ---- Binary image, inspection
    // The header's record (type 1): declaration, prolog item as a 32-bit
    // length and its bytes, comment records. FromBinary replaces them, or
    // returns false and keeps them when the record is malformed.
    std::string ToBinary() const;
    bool FromBinary(std::string_view image);
    // 0 when the declarations, the prolog items (when both have one) and
    // the comments are equal, else 1.
    int Compare(const XmlHeader* other) const;
    // True when every comment has a text.
    bool IntegrityTest() const;
    size_t MemoryUsage() const;
    void Compact();

private:
    std::string declaration_;
    std::string prolog_;
    std::vector<std::unique_ptr<XmlComment>> comments_;
};

class XmlDocument {
public:
    XmlDocument();
    // Loads from a file name (kXmlKindFile, kXmlKindWideFile; a regular
    // file of at most 64 MiB, else as if missing) or a memory text
    // (kXmlKindMemory).
    XmlDocument(std::string_view source, int kind, nk::XmlCipher* cipher = nullptr);
    XmlDocument(std::u16string_view source, int kind, nk::XmlCipher* cipher = nullptr);
    // A copy: deep copies of the header and root, no file name, status 0,
    // save-on-close cleared.
    XmlDocument(const XmlDocument& other);
    XmlDocument& operator=(const XmlDocument& other);
    // Saves first when the save-on-close flag is set.
    ~XmlDocument();

    // Clears the document and parses the source; always returns 1. The outcome
    // is Status(): 0 parsed (also an empty memory text and a file that cannot
    // be opened, both giving an empty root "root"); 1 no declaration, or no
    // element at all (root "root"); 2 an end tag is missing or the nesting is
    // too deep.
    int Load(std::string_view source, int kind, nk::XmlCipher* cipher = nullptr);
    int Load(std::u16string_view source, int kind, nk::XmlCipher* cipher = nullptr);

    // Writes the header and root to a file: the given name, or else the name
    // kept at loading. Kinds kXmlKindFile and kXmlKindFileUtf16 (which
    // starts with FF FE). The file is replaced whole through a temporary file
    // in its folder; a new one gets the mode of any new plain file. 1 when
    // everything was written, else 0 (no name, a name that is not a regular
    // file, a failed write: the old file is then untouched; other kinds).
    int Save(std::string_view fileName = {}, bool raw = true, int kind = nk::kXmlKindFile,
             nk::XmlCipher* cipher = nullptr);
    // Appends the header and root to a memory text; returns 1.
    int SaveToMemory(std::string& target, bool raw = true, nk::XmlCipher* cipher = nullptr);

    // Saves first when the save-on-close flag is set, then drops root, header
    // items and the kept file name.
    void Clear();

    int Status() const { return status_; }
    void SetWideName(bool wide) { wideName_ = wide; }
    bool WideName() const { return wideName_; }
    void SetSaveOnClose(bool save) { saveOnClose_ = save; }
    bool SaveOnClose() const { return saveOnClose_; }
    const std::string& FileName() const { return fileName_; }

    XmlHeader* Header() const { return header_.get(); }
    void SetHeader(std::unique_ptr<XmlHeader> header);
    XmlElement* Root() const { return root_.get(); }
    void SetRoot(std::unique_ptr<XmlElement> root);
    // Hands the root to the caller and puts an empty "root" in its place.
    std::unique_ptr<XmlElement> DetachRoot();

    // ---- Binary image, inspection
    // The document's record (type 0): the header's record, then the root's.
    // FromBinary replaces both, or returns false and keeps them.
    std::string ToBinary() const;
    bool FromBinary(std::string_view image);
    // 0 when headers and roots compare equal, else 1.
    int Compare(const XmlDocument* other) const;
    // True when the header has a declaration and the header and the root
    // pass their tests.
    bool IntegrityTest() const;
    size_t MemoryUsage() const;
    void Compact();

    // ---- Key paths, queries and the clipboard ---------------------------

    // XmlElement::Query on the element the key path selects below the root;
    // 0 when it selects nothing.
    int Query(std::string_view keyPath, std::string_view expression, std::vector<XmlElement*>* out = nullptr,
              int depth = -1);

    // ---- Profile values --------------------------------------------------

    // The decoded value of attribute `key` of the element the section (a
    // backslash path of direct children below the root, "" the root) selects;
    // "" when the section or the key is missing.
    std::string GetValue(std::string_view section, std::string_view key) const;
    // Walks the section, appending every missing segment as a new child made
    // from the segment as tag text. Without a key the section's element is
    // destroyed (the root is replaced by an empty "root"); without a value
    // the attribute is destroyed; else the attribute (added when missing)
    // takes the value. False, and nothing changed, when the section has
    // kXmlMaxDepth segments or more.
    bool SetValue(std::string_view section, std::optional<std::string_view> key, std::optional<std::string_view> value);

    // Temporary children and attributes of the root, removed as by
    // XmlElement::RemoveTemporaryChildren/Attributes; returns how many.
    size_t RemoveTemporary(bool recursive = true);

private:
    void LoadText(std::string_view text);
    void ParseBody(std::string_view text, size_t pos);

    int status_ = 0;
    bool wideName_ = false;
    bool saveOnClose_ = false;
    std::string fileName_;
    std::unique_ptr<XmlHeader> header_;
    std::unique_ptr<XmlElement> root_;
};

// The whole file (decrypted when a cipher is given; UTF-16LE content that
// starts with FF FE converted to UTF-8), or nothing when it cannot be read.
std::optional<std::string> XmlReadFile(const std::string& fileName, nk::XmlCipher* cipher = nullptr);

namespace nk {

// ---- Library version
struct XmlVersionInfo {
    uint32_t major = 0;
    uint32_t minor = 0;
    std::string date;
};

}  // namespace nk
// 1, 107 and "16-11-2012".
nk::XmlVersionInfo XmlVersion();
