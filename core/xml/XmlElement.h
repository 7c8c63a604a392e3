// The XML element tree and its path interface.
//
// Names, attribute values and text contents are stored entity-encoded. A
// setter given plain text encodes it; one given the raw flag stores the text
// as it comes (taken to be encoded already, as the parser's texts are).
// Readers return either the stored (raw) or the decoded form.
//
// The path interface (Parse, FindByPath, GetText, GetAttribute, SetText,
// SetAttribute, ToString, CopyFrom) is what the rest of the program uses: a
// text is parsed into an element, values are read and changed by slash paths,
// and the element is written back as one line. Paths never create anything.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "core/xml/XmlText.h"

class XmlElement;
class XmlHeader;

namespace nk {

class XmlWriter;

// Target and source kinds of the reader and writer.
enum XmlKind : int {
    kXmlKindFile = 0,       // narrow file name / file stream, byte for byte
    kXmlKindMemory = 1,     // memory text
    kXmlKindRegistry = 2,   // not available on this platform; writes nothing
    kXmlKindFileUtf16 = 3,  // file stream written as UTF-16LE
    kXmlKindWideFile = 7,   // wide file name (converted to UTF-8)
};

// Optional cipher applied to a whole file: decrypt after reading, encrypt
// before writing. Both return the output length. The library passes 0 as the
// third and sixth arguments. None is shipped with the library.
class XmlCipher {
public:
    virtual ~XmlCipher() = default;
    virtual long Encrypt(const unsigned char* in, long inLength, long reserved1, unsigned char* out, long outSize,
                         long reserved2) = 0;
    virtual long Decrypt(const unsigned char* in, long inLength, long reserved1, unsigned char* out, long outSize,
                         long reserved2) = 0;
};

}  // namespace nk

// How the writer indents and breaks lines for an element.
struct XmlExportFormat {
    bool useSpaces = false;  // false: the indent unit is made of tabs
    int indentCount = 1;     // characters per indent level, at most 50
    bool inlineAll = false;
    bool inlineSingleContent = false;
};

class XmlAttribute {
public:
    XmlAttribute(std::string_view name, std::string_view value, bool raw = false, bool temporary = false);

    std::string GetName(bool raw = false) const;
    std::string GetValue(bool raw = false) const;
    // Trailing blanks are cut from the name.
    void SetName(std::string_view name, bool raw = false);
    void SetName(std::u16string_view name, bool raw = false);
    void SetValue(std::string_view value, bool raw = false);
    void SetValue(std::u16string_view value, bool raw = false);

    // Stored (encoded) forms without a copy.
    const std::string& RawName() const { return name_; }
    const std::string& RawValue() const { return value_; }

    // ---- Typed and binary values, binary image
    // The decoded value read as a number: optional blanks and sign, then the
    // leading digits (0 when there are none); a value beyond the type's range
    // gives its nearest limit (0 for a negative one read as unsigned).
    int32_t GetInt() const;
    uint32_t GetUInt() const;
    int64_t GetInt64() const;
    uint64_t GetUInt64() const;
    float GetFloat() const;
    void SetInt(int32_t value);
    void SetUInt(uint32_t value);
    void SetInt64(int64_t value);
    void SetUInt64(uint64_t value);
    // `format` holds one floating-point conversion ("%f", "%.2e", ...) and
    // otherwise only "%%"; any other format gives "%f".
    void SetFloat(float value, const char* format = "%f");
    // The value formatted as by printf, of any length.
    void SetFormatted(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Base64 text of the bytes with every CR LF replaced by "__".
    void SetBinary(const void* data, size_t count);
    // The bytes SetBinary stored: every "__" of the decoded value back to
    // CR LF, then Base64-decoded.
    std::string GetBinary() const;
    // The attribute's record (type 3); FromBinary replaces name and value, or
    // returns false and keeps them when the record is malformed.
    std::string ToBinary() const;
    bool FromBinary(std::string_view image);

    XmlElement* Owner() const { return owner_; }
    void SetOwner(XmlElement* owner) { owner_ = owner; }
    bool IsTemporary() const { return temporary_; }
    void SetTemporary(bool temporary) { temporary_ = temporary; }

private:
    // Reading tag text hands over the values it builds instead of copying them.
    friend class XmlElement;

    std::string name_;
    std::string value_;
    XmlElement* owner_ = nullptr;
    bool temporary_ = false;
};

namespace nk {

// What contents, comments and CDATA sections share: the owning element, the
// stored text and the position among the owner's children.
class XmlPlacedItem {
public:
    int Position() const { return position_; }
    void SetPosition(int position) { position_ = position; }
    XmlElement* Owner() const { return owner_; }
    void SetOwner(XmlElement* owner) { owner_ = owner; }

protected:
    XmlPlacedItem(XmlElement* owner, int position, std::string text)
        : owner_(owner), text_(std::move(text)), position_(position)
    {
    }

    XmlElement* owner_;
    std::string text_;
    int position_;
};

}  // namespace nk

// A text content of an element. Its position is the number of the element's
// children that precede it.
class XmlContent : public nk::XmlPlacedItem {
public:
    XmlContent(XmlElement* owner, int position, std::string_view text, bool raw = false);

    std::string GetValue(bool raw = false) const;
    void SetValue(std::string_view text, bool raw = false);
    const std::string& RawValue() const { return text_; }

    // ---- Binary contents, binary image
    // With a byte length other than 0: the Base64 text of the first
    // `byteLength` bytes of `text` (NULs included, at most its size), lines
    // and all, becomes the stored text. With 0 as SetValue above.
    void SetValue(std::string_view text, bool raw, size_t byteLength);
    // A binary content holds bytes instead of a text (the binary image and
    // copies make such contents); its text is empty.
    bool IsBinary() const { return binary_; }
    const std::string& Bytes() const { return bytes_; }
    void SetBytes(std::string bytes);
    // The bytes of a binary content, or the Base64 decoding of the text;
    // false (`bytes` emptied) when the content has neither.
    bool GetBinary(std::string& bytes) const;
    // The content's record (type 6); FromBinary replaces position, text and
    // bytes, or returns false and keeps them when the record is malformed.
    std::string ToBinary() const;
    bool FromBinary(std::string_view image);

private:
    std::string bytes_;
    bool binary_ = false;
};

namespace nk {

// A text kept exactly as given (up to its first NUL).
class XmlVerbatimItem : public XmlPlacedItem {
public:
    XmlVerbatimItem(XmlElement* owner, int position, std::string_view text)
        : XmlPlacedItem(owner, position, std::string(XmlCutAtNul(text)))
    {
    }

    const std::string& Text() const { return text_; }
    void SetText(std::string_view text) { text_ = std::string(XmlCutAtNul(text)); }
};

}  // namespace nk

// A comment (also of the header, then without owner); a comment made without
// text holds a single blank.
class XmlComment : public nk::XmlVerbatimItem {
public:
    using XmlVerbatimItem::XmlVerbatimItem;

    // ---- Binary image
    // The comment's record (type 4); FromBinary replaces position and text,
    // or returns false and keeps them when the record is malformed.
    std::string ToBinary() const;
    bool FromBinary(std::string_view image);
};

// A CDATA section.
class XmlCData : public nk::XmlVerbatimItem {
public:
    using XmlVerbatimItem::XmlVerbatimItem;

    // ---- Binary image
    // The section's record (type 5), as for XmlComment.
    std::string ToBinary() const;
    bool FromBinary(std::string_view image);
};

class XmlElement {
public:
    // An element named "root" without attributes, children or contents.
    XmlElement();
    // An element made from tag text ('<a x="1">', 'a x="1"/'); with rawName 1
    // the whole tag text is the name. Without tag text the element is "root".
    explicit XmlElement(XmlElement* parent, std::string_view tag = {}, int rawName = 0, bool temporary = false);
    XmlElement(XmlElement* parent, std::u16string_view tag, int rawName = 0, bool temporary = false);
    ~XmlElement();

    XmlElement(const XmlElement&) = delete;
    XmlElement& operator=(const XmlElement&) = delete;

    // ---- Path interface -------------------------------------------------

    // Parses a whole text. 0: this element became a copy of the document's
    // root (an empty "root" when the text holds no "<"); -1: no root element
    // was found or an end tag is missing, and this element is unchanged.
    int Parse(const char* text);
    int Parse(std::string_view text);
    int Parse(std::u16string_view text);

    // The element and its subtree as one line, names, values and texts
    // entity-encoded, without declaration, TAB, CR or LF.
    std::string ToString() const;
    // The same line with names, values and texts decoded (for writers of
    // texts that are read back by this library only).
    std::string ToDecodedString() const;

    // The element a slash path selects (see FindChild for each segment); a
    // path equal to this element's name selects this element. Null when the
    // path is empty or selects nothing.
    XmlElement* FindByPath(std::string_view path);
    const XmlElement* FindByPath(std::string_view path) const;

    // 0 and the first text content, decoded ("" when none); -1 when the path
    // selects nothing, `out` then unchanged.
    int GetText(std::string_view path, std::string& out) const;
    // `out` is emptied first; 0 and the decoded value; -1 when the path or the
    // attribute is missing.
    int GetAttribute(std::string_view path, std::string_view name, std::string& out) const;
    // Replaces the first text content (or adds one when there is none); -1
    // when the path selects nothing.
    int SetText(std::string_view path, std::string_view value);
    // Replaces the value of an existing attribute; never adds one.
    int SetAttribute(std::string_view path, std::string_view name, std::string_view value);

    // This element becomes a copy of the source's name, attributes, children
    // and text contents; comments and CDATA sections are not copied. Each
    // text keeps its place between the children, and texts the source writes
    // next to each other become one: the copy reads back from its line as it
    // is. 0 for no source, else 1.
    int CopyFrom(const XmlElement* source);

    // ---- Tree ------------------------------------------------------------

    void SetTag(std::string_view tag, int rawName = 0);
    void SetTag(std::u16string_view tag, int rawName = 0);
    std::string GetName(bool raw = false) const;
    const std::string& RawName() const { return name_; }
    void SetName(std::string_view name);
    void SetName(std::u16string_view name);
    // Destroys the name, attributes, children, comments, contents and CDATA
    // sections.
    void Clear();

    XmlElement* AddChild(std::unique_ptr<XmlElement> child);
    // Inserts before child `index` (appends when index >= count).
    XmlElement* InsertChild(size_t index, std::unique_ptr<XmlElement> child);
    // The first descendant, depth first in document order, whose decoded name
    // is `name`. When none and `create` is set, a new child is made from
    // `tag` (or from the name) and appended.
    XmlElement* FindChild(std::string_view name, bool create = false, std::string_view tag = {},
                          bool temporary = false);
    const XmlElement* FindChild(std::string_view name) const;
    int FindChildIndex(std::string_view name) const;
    int IndexOfChild(const XmlElement* child) const;
    // Destroys the child and returns the new count (unchanged when out of range).
    size_t RemoveChild(size_t index);
    // Takes the child out without destroying it; null when out of range.
    std::unique_ptr<XmlElement> DetachChild(size_t index);

    size_t AddAttribute(std::unique_ptr<XmlAttribute> attribute);
    size_t AddAttribute(std::string_view name, std::string_view value);
    size_t AddAttribute(std::u16string_view name, std::u16string_view value);
    XmlAttribute* FindAttribute(std::string_view name, bool create = false, std::string_view value = {},
                                bool temporary = false);
    const XmlAttribute* FindAttribute(std::string_view name) const;
    int FindAttributeIndex(std::string_view name) const;
    void RemoveAttribute(size_t index);
    void RemoveAttribute(const XmlAttribute* attribute);

    // Appends a content stored encoded; returns the new count.
    size_t AddContent(std::string_view text, int position);
    size_t AddContent(std::u16string_view text, int position);
    size_t AddContent(std::unique_ptr<XmlContent> content);
    size_t AddComment(std::string_view text, int position);
    size_t AddCData(std::string_view text, int position);
    void RemoveContent(size_t index);
    void RemoveComment(size_t index);
    void RemoveCData(size_t index);
    void RemoveAllAttributes();
    void RemoveAllChildren();
    void RemoveAllComments();
    void RemoveAllContents();
    void RemoveAllCData();

    // A deep copy (name, attributes, contents, comments and CDATA sections
    // with their positions, children) with the given parent.
    std::unique_ptr<XmlElement> Duplicate(XmlElement* newParent = nullptr) const;

    XmlElement* Parent() const { return parent_; }
    void SetParent(XmlElement* parent) { parent_ = parent; }
    int RawNameFlag() const { return rawName_; }
    bool IsTemporary() const { return temporary_; }
    void SetTemporary(bool temporary) { temporary_ = temporary; }
    uint64_t UserValue() const { return userValue_; }
    void SetUserValue(uint64_t value) { userValue_ = value; }

    size_t ChildCount() const { return children_.size(); }
    XmlElement* Child(size_t i) const { return i < children_.size() ? children_[i].get() : nullptr; }
    size_t AttributeCount() const { return attributes_.size(); }
    XmlAttribute* Attribute(size_t i) const { return i < attributes_.size() ? attributes_[i].get() : nullptr; }
    size_t ContentCount() const { return contents_.size(); }
    XmlContent* Content(size_t i) const { return i < contents_.size() ? contents_[i].get() : nullptr; }
    size_t CommentCount() const { return comments_.size(); }
    XmlComment* Comment(size_t i) const { return i < comments_.size() ? comments_[i].get() : nullptr; }
    size_t CDataCount() const { return cdata_.size(); }
    XmlCData* CData(size_t i) const { return i < cdata_.size() ? cdata_[i].get() : nullptr; }

    // ---- Binary values, binary image, inspection
    // Appends an attribute holding XmlAttribute::SetBinary of the bytes;
    // returns the new count.
    size_t AddBinaryAttribute(std::string_view name, const void* data, size_t count);
    // The element's record (type 2) with its subtree; empty when a length
    // does not fit in 32 bits. FromBinary replaces the name, attributes,
    // children, contents, comments and CDATA sections, or returns false and
    // keeps them when the record is malformed, a record runs past its parent
    // or the nesting is deeper than kXmlMaxDepth.
    std::string ToBinary() const;
    bool FromBinary(std::string_view image);
    // 0 when both trees are equal (names, attributes in order, contents with
    // their positions and binary bytes, comments, CDATA sections, the number
    // of children and each pair of loaded children), else 1.
    int Compare(const XmlElement* other) const;
    // True when every element has a name, every attribute a name, every
    // comment a text, every content a text or bytes, and every child slot
    // holds a child (an unloaded child fails).
    bool IntegrityTest() const;
    // An estimate of the bytes the loaded tree takes.
    size_t MemoryUsage() const;
    // Shrinks the children, attribute and comment arrays of the tree to
    // their counts.
    void Compact();

    // ---- Writer ----------------------------------------------------------

    // Copies the format into this element and every descendant; an indent
    // count above 50 becomes 50.
    void SetFormat(const XmlExportFormat& format);
    const XmlExportFormat& Format() const { return format_; }

    // Writes this element (its subtree when `children` is set) and, when a
    // header is given, the header's items before and after it. File kinds
    // kXmlKindFile and kXmlKindFileUtf16; the caller checks the stream.
    void Export(std::FILE* file, bool children, bool raw, int kind, const XmlHeader* header = nullptr,
                nk::XmlCipher* cipher = nullptr) const;
    // Memory kind: appends to `memory`.
    void Export(std::string& memory, bool children, bool raw, const XmlHeader* header = nullptr,
                nk::XmlCipher* cipher = nullptr) const;

    // ---- Key paths, queries and the clipboard ---------------------------

    // The element a backslash path selects: each segment is the first direct
    // child of that decoded name. The empty path gives this element; null
    // when a segment is missing.
    XmlElement* FindByKeyPath(std::string_view path);
    const XmlElement* FindByKeyPath(std::string_view path) const;
    // The names from the root's child down to this element, joined by
    // backslashes, stored or decoded; "" for the root.
    std::string GetFullName(bool raw = false) const;
    // The loaded descendants down to `depth` (1: children only, -1: all
    // levels) that meet every condition of the expression, in depth-first
    // document order: appended to `out` when given, and counted. Each
    // condition is a left side ("?" the name, "!" the full name, "~n" content
    // n, else an attribute), an operator and a right side (a number, or a
    // pattern in double quotes), separated by blanks.
    int Query(std::string_view expression, std::vector<XmlElement*>* out = nullptr, int depth = -1);
    // Puts the element and its subtree, in memory form with stored texts, on
    // the clipboard as plain text. False when no clipboard takes it.
    bool CopyToClipboard() const;

    // ---- Editing and inspection --------------------------------------------

    // The number of ancestors.
    int GetDepth() const;
    // The nearest child after or before this one in the parent (empty slots
    // passed over), or null.
    XmlElement* NextSibling() const;
    XmlElement* PreviousSibling() const;
    // The first direct child whose attribute `name` has the decoded `value`.
    XmlElement* FindChildByAttribute(std::string_view name, std::string_view value);
    const XmlElement* FindChildByAttribute(std::string_view name, std::string_view value) const;
    // `out` becomes the loaded descendants, depth first in document order,
    // down to `depth` levels (1: children only; -1: all levels); returns their
    // number.
    size_t CollectDescendants(std::vector<XmlElement*>& out, int depth = -1) const;
    // The number of child slots (empty ones included) on the levels 1 to
    // depth + 1 below this element (all levels for -1).
    size_t CountDescendants(int depth = -1) const;
    // Takes child `from` out and inserts it before index `to` of the
    // remaining children; returns it, or null when either index is out of
    // range (or the slot was empty).
    XmlElement* MoveChild(size_t from, size_t to);
    // Puts `child` in the place of child `index`; the old child is handed back
    // through `old` when given (a borrowed one is only let go), else
    // destroyed. False when the index is out of range or there is no child.
    bool ReplaceChild(size_t index, std::unique_ptr<XmlElement> child, std::unique_ptr<XmlElement>* old = nullptr);
    // Stable sorts; by default by decoded name without regard to case.
    using ChildOrder = std::function<bool(const XmlElement&, const XmlElement&)>;
    using AttributeOrder = std::function<bool(const XmlAttribute&, const XmlAttribute&)>;
    void SortChildren(const ChildOrder& less = {});
    void SortAttributes(const AttributeOrder& less = {});
    // Adds copies of the other element's attributes this one lacks (with
    // `overwrite`, existing ones take the other's values); every child of the
    // other is merged into the first descendant of the same name, depth
    // first, or appended as a duplicate when there is none.
    void Merge(const XmlElement& other, bool overwrite);
    // Destroys the children (attributes) whose temporary flag is set; with
    // `recursive` the same once in every remaining child. Returns how many.
    size_t RemoveTemporaryChildren(bool recursive);
    size_t RemoveTemporaryAttributes(bool recursive);

    // ---- Borrowed and unloaded children ----------------------------------------

    // Inserts an element owned elsewhere before `index` (appends when beyond
    // the count) without changing its parent; it is never destroyed here.
    // Returns the index, the new count when appended, or -1 for no element,
    // this element or one of its ancestors.
    int AddBorrowedChild(XmlElement* child, size_t index = static_cast<size_t>(-1));
    // Takes every borrowed child out of the children; returns how many.
    size_t RemoveBorrowedChildren();
    bool IsBorrowed(const XmlElement* child) const;
    // Writes child `index` with its subtree to a file of the process's private
    // temporary folder and empties its slot: 1; 0 when the file exists or
    // cannot be written (the child then stays).
    int UnloadChild(size_t index);
    // Loads an empty slot back from its file: 1, also when the slot holds a
    // child; 0 when the file is missing or unreadable.
    int ReloadChild(size_t index);
    // Reloads every empty slot of this element: 1 when none is left empty.
    int ReloadAll();

private:
    friend class nk::XmlWriter;
    struct TagReader;
    void CopyTree(const XmlElement& source);
    size_t CopyTexts(const XmlElement& source, size_t next, size_t child);
    void TakeParsedTree(XmlElement& root);
    // Clears this element and takes over the name, attributes, children and
    // texts of `from` as their owner.
    void Adopt(XmlElement& from);
    // Adds the attribute, comment, CDATA or content of a binary record of
    // that type; a malformed one (or another type) is dropped.
    void AddLeafRecord(uint32_t type, std::string_view record);
    // Runs `visit` on this element and, with `recursive`, on each loaded
    // descendant after its parent.
    template <class Visit>
    void VisitTree(bool recursive, Visit visit)
    {
        std::vector<XmlElement*> pending{this};
        while (!pending.empty()) {
            XmlElement* e = pending.back();
            pending.pop_back();
            visit(*e);
            if (!recursive)
                break;
            for (const auto& c : e->children_) {
                if (c)
                    pending.push_back(c.get());
            }
        }
    }
    bool NameIs(std::string_view decodedName) const;
    // Walks the loaded descendants depth first in document order (a child,
    // then its own children, then the next child) down to `depth` levels
    // (negative: all) and returns the first one `stop` is true for, or null.
    // An explicit stack keeps deep trees safe.
    template <class Stop>
    XmlElement* FirstDescendant(int depth, Stop stop) const
    {
        std::vector<std::pair<const XmlElement*, size_t>> stack{{this, 0}};
        while (!stack.empty()) {
            const XmlElement* e = stack.back().first;
            const size_t i = stack.back().second++;
            if (i >= e->children_.size()) {
                stack.pop_back();
                continue;
            }
            XmlElement* c = e->children_[i].get();
            if (!c)
                continue;
            if (stop(c))
                return c;
            if (depth < 0 || stack.size() < static_cast<size_t>(depth))
                stack.emplace_back(c, 0);
        }
        return nullptr;
    }
    // An empty slot and the file that holds its child.
    struct UnloadedSlot {
        size_t index;
        std::string file;
    };
    // Slot insertion and removal that keep the empty-slot records in step.
    void InsertSlot(size_t index, std::unique_ptr<XmlElement> child, std::string file = {});
    std::unique_ptr<XmlElement> TakeSlot(size_t index, std::string* file = nullptr);
    // Lets go of a child: a borrowed one is released, an owned one destroyed.
    void Drop(std::unique_ptr<XmlElement> child);
    // Empties the children: deletes the files of empty slots, releases the
    // borrowed children and hands the owned ones to `owned`.
    void ReleaseChildren(std::vector<std::unique_ptr<XmlElement>>& owned);
    // Reloads every empty slot in the subtree (for the writer and copies).
    void ReloadTree() const;
    bool ReloadSlot(size_t index) const;
    std::unique_ptr<XmlElement> CopyLoaded(XmlElement* newParent) const;

    uint64_t userValue_ = 0;
    int rawName_ = 0;
    XmlElement* parent_ = nullptr;
    std::string name_;
    // Empty slots (unloaded children) are null; a borrowed child's pointer is
    // only released, never deleted. The writer and copies reload empty slots,
    // so these change under const members.
    mutable std::vector<std::unique_ptr<XmlElement>> children_;
    std::vector<std::unique_ptr<XmlAttribute>> attributes_;
    std::vector<std::unique_ptr<XmlComment>> comments_;
    std::vector<std::unique_ptr<XmlContent>> contents_;
    std::vector<std::unique_ptr<XmlCData>> cdata_;
    bool temporary_ = false;
    XmlExportFormat format_;
    // Borrowed and unloaded children.
    std::vector<XmlElement*> borrowed_;
    mutable std::vector<UnloadedSlot> unloaded_;
};

// ---- Key paths, queries and the clipboard ---------------------------------

// True when the pattern matches the whole text: "*" any run of characters,
// "?" any one character; letters without regard to case unless `matchCase`.
// Time grows with the product of the two lengths at most.
bool XmlWildcardMatch(std::string_view text, std::string_view pattern, bool matchCase);

// Reads a JSON text into children of `element`: an object becomes a child
// named by its key ("json" for the outermost one), a scalar member an
// attribute. 0 when there is no element or the objects nest deeper than
// kXmlMaxDepth (the import stops there, what was read stays), else 1.
int XmlImportJson(XmlElement* element, std::string_view text);
