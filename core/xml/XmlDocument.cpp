// Documents: header, loading (the parser), saving.
#include "core/xml/XmlDocument.h"

#include <algorithm>
#include <vector>

#include "core/SafeFile.h"
#include "core/xml/XmlWriter.h"

using nk::kPlainFileMode;
using nk::kXmlDefaultDeclaration;
using nk::kXmlKindFile;
using nk::kXmlKindFileUtf16;
using nk::kXmlKindMemory;
using nk::kXmlKindWideFile;
using nk::kXmlMaxDepth;
using nk::ReadFileStatus;
using nk::ReadRegularFile;
using nk::WriteFileAtomically;
using nk::XmlCipher;
using nk::XmlCutAtNul;
using nk::XmlIsSpace;
using nk::XmlTrimSpace;
using nk::XmlUtf16ToUtf8;
using nk::XmlWriter;

namespace nk {

const char* const kXmlDefaultDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>";

}  // namespace nk

namespace {

bool StartsWith(std::string_view text, size_t pos, std::string_view prefix)
{
    return text.compare(pos, prefix.size(), prefix) == 0;
}

// The text of a comment or processing instruction item: from its fifth
// character on, without the two characters before the closing ">".
std::string_view CommentBody(std::string_view item)
{
    return item.size() >= 7 ? item.substr(4, item.size() - 7) : std::string_view();
}

// Scanners of the markup items. Each is given the position of the item's
// "<" and returns the position of the ">" that ends the item, or kNotClosed
// when the item is not closed. Nothing inside an item is markup of the
// document.

constexpr size_t kNotClosed = std::string_view::npos;
// The largest document file read into memory.
constexpr size_t kMaxXmlFileBytes = 64u << 20;

// "<!-- ... -->"
size_t FindCommentEnd(std::string_view text, size_t lt)
{
    const size_t end = text.find("-->", lt + 4);
    return end == kNotClosed ? kNotClosed : end + 2;
}

// "<![CDATA[ ... ]]>"
size_t FindCDataEnd(std::string_view text, size_t lt)
{
    const size_t end = text.find("]]>", lt + 9);
    return end == kNotClosed ? kNotClosed : end + 2;
}

// "<? ... ?>": a processing instruction may hold any ">" but "?>".
size_t FindInstructionEnd(std::string_view text, size_t lt)
{
    const size_t end = text.find("?>", lt + 2);
    return end == kNotClosed ? kNotClosed : end + 1;
}

// "<! ... >" other than a comment or CDATA section (a document type
// declaration and the like): the first ">" outside quotes and outside
// brackets (an internal subset, which may nest brackets). Inside brackets a
// quoted literal of a nested declaration, a comment and a processing
// instruction are passed over whole.
size_t FindDeclarationEnd(std::string_view text, size_t lt)
{
    char quote = 0;
    size_t brackets = 0;
    for (size_t i = lt + 2; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '[') {
            ++brackets;
        } else if (c == ']') {
            if (brackets > 0)
                --brackets;
        } else if (brackets > 0 && c == '<') {
            size_t end = i;
            if (StartsWith(text, i, "<!--"))
                end = FindCommentEnd(text, i);
            else if (StartsWith(text, i, "<?"))
                end = FindInstructionEnd(text, i);
            if (end == kNotClosed)
                return kNotClosed;
            i = end;
        } else if (c == '>' && brackets == 0) {
            return i;
        }
    }
    return kNotClosed;
}

// "</name>"
size_t FindEndTagEnd(std::string_view text, size_t lt) { return text.find('>', lt + 2); }

// A start tag: the first ">" outside a quoted value.
size_t FindStartTagEnd(std::string_view text, size_t lt)
{
    char quote = 0;
    for (size_t i = lt + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    return kNotClosed;
}

// One pass over a document body (see XmlDocument::ParseBody). Each item
// reader is given the position of the item's "<", puts what the item holds
// into the tree or the header, and returns the position of the ">" that ends
// the item, or kNotClosed when the parse ends there: the item is not closed,
// or a start tag is nested too deep (the elements left open then give the
// document its status).
struct BodyParser {
    BodyParser(std::string_view body, XmlHeader& documentHeader) : text(body), header(documentHeader) {}

    std::string_view text;
    XmlHeader& header;
    std::vector<std::unique_ptr<XmlElement>> open;  // the innermost last
    std::unique_ptr<XmlElement> root;
    bool rootSeen = false;
    bool prologSeen = false;

    void Run(size_t pos);
    size_t NextItem(size_t pos) const;
    void Content(size_t pos, size_t lt);
    size_t Item(size_t lt);
    size_t Comment(size_t lt);
    size_t CData(size_t lt);
    size_t Instruction(size_t lt);
    size_t Declaration(size_t lt);
    size_t EndTag(size_t lt);
    size_t StartTag(size_t lt);
    void EmptyElement(std::string_view tag);
    void KeepComment(size_t lt, size_t end);
    XmlElement* Innermost() const { return open.empty() ? nullptr : open.back().get(); }
    int NextPosition() const { return static_cast<int>(open.back()->ChildCount()); }
};

void BodyParser::Run(size_t pos)
{
    for (;;) {
        const size_t lt = NextItem(pos);
        Content(pos, lt);
        if (lt == std::string_view::npos)
            return;
        const size_t end = Item(lt);
        if (end == kNotClosed)
            return;
        pos = end + 1;
    }
}

// In a run of "<", only the last one opens markup; the others are text. Tag
// text never starts with "<" then, and names never start with "?" or "!"
// taken over from a stray "<<?" or "<<!".
size_t BodyParser::NextItem(size_t pos) const
{
    size_t lt = text.find('<', pos);
    while (lt != std::string_view::npos && lt + 1 < text.size() && text[lt + 1] == '<')
        ++lt;
    return lt;
}

// The text up to the next item, or to the end when there is none.
void BodyParser::Content(size_t pos, size_t lt)
{
    if (open.empty())
        return;
    const std::string_view piece = XmlTrimSpace(text.substr(pos, lt == std::string_view::npos ? lt : lt - pos));
    if (!piece.empty()) {
        XmlElement* parent = open.back().get();
        parent->AddContent(std::make_unique<XmlContent>(parent, NextPosition(), piece, true));
    }
}

size_t BodyParser::Item(size_t lt)
{
    if (StartsWith(text, lt, "<!--"))
        return Comment(lt);
    if (StartsWith(text, lt, "<![CDATA["))
        return CData(lt);
    if (StartsWith(text, lt, "<?"))
        return Instruction(lt);
    if (StartsWith(text, lt, "<!"))
        return Declaration(lt);
    if (StartsWith(text, lt, "</"))
        return EndTag(lt);
    return StartTag(lt);
}

size_t BodyParser::Comment(size_t lt)
{
    const size_t end = FindCommentEnd(text, lt);
    if (end != kNotClosed)
        KeepComment(lt, end);
    return end;
}

// A CDATA section outside every element has no place to go.
size_t BodyParser::CData(size_t lt)
{
    const size_t end = FindCDataEnd(text, lt);
    if (end != kNotClosed && !open.empty()) {
        const size_t start = lt + 9;
        open.back()->AddCData(text.substr(start, end - 2 - start), NextPosition());
    }
    return end;
}

// Processing instructions are kept the way comments are.
size_t BodyParser::Instruction(size_t lt)
{
    const size_t end = FindInstructionEnd(text, lt);
    if (end != kNotClosed)
        KeepComment(lt, end);
    return end;
}

// A document type declaration or similar item: the first one before the root
// is the header's prolog item; any other is dropped (inside an element it is
// no element either).
size_t BodyParser::Declaration(size_t lt)
{
    const size_t end = FindDeclarationEnd(text, lt);
    if (end != kNotClosed && open.empty() && !rootSeen && !prologSeen) {
        header.SetPrologItem(text.substr(lt + 2, end - lt - 2));
        prologSeen = true;
    }
    return end;
}

size_t BodyParser::EndTag(size_t lt)
{
    const size_t end = FindEndTagEnd(text, lt);
    if (end == kNotClosed || open.empty())
        return end;
    std::unique_ptr<XmlElement> closed = std::move(open.back());
    open.pop_back();
    if (!open.empty())
        open.back()->AddChild(std::move(closed));
    else
        root = std::move(closed);
    return end;
}

size_t BodyParser::StartTag(size_t lt)
{
    const size_t end = FindStartTagEnd(text, lt);
    if (end == kNotClosed)
        return end;
    if (open.empty())
        rootSeen = true;
    if (open.size() >= kXmlMaxDepth)
        return kNotClosed;
    if (text[end - 1] == '/' && end - 1 > lt)
        EmptyElement(text.substr(lt + 1, end - lt - 1));
    else
        open.push_back(std::make_unique<XmlElement>(Innermost(), text.substr(lt, end + 1 - lt)));
    return end;
}

// A self-closing element: a child of the innermost open element, or else the
// root when none has been found yet.
void BodyParser::EmptyElement(std::string_view tag)
{
    XmlElement* parent = Innermost();
    auto element = std::make_unique<XmlElement>(parent, tag);
    if (parent)
        parent->AddChild(std::move(element));
    else if (!root)
        root = std::move(element);
}

// To the innermost open element at the position of its next child, or to the
// header: before the root (0) while no element has been seen, else after it.
void BodyParser::KeepComment(size_t lt, size_t end)
{
    const std::string_view body = CommentBody(text.substr(lt, end + 1 - lt));
    if (!open.empty())
        open.back()->AddComment(body, NextPosition());
    else
        header.AddComment(body, rootSeen ? 1 : 0);
}

}  // namespace

// ---- XmlHeader ----------------------------------------------------------------

XmlHeader::XmlHeader(std::string_view declaration) : declaration_(XmlCutAtNul(declaration)) {}

XmlHeader::XmlHeader(const XmlHeader& other) : declaration_(other.declaration_), prolog_(other.prolog_)
{
    for (const auto& c : other.comments_)
        comments_.push_back(std::make_unique<XmlComment>(nullptr, c->Position(), c->Text()));
}

XmlHeader& XmlHeader::operator=(const XmlHeader& other)
{
    if (this != &other) {
        XmlHeader copy(other);
        declaration_ = std::move(copy.declaration_);
        prolog_ = std::move(copy.prolog_);
        comments_ = std::move(copy.comments_);
    }
    return *this;
}

void XmlHeader::SetEncoding(std::string_view name)
{
    declaration_ = "<?xml version=\"1.0\" encoding=\"" + std::string(XmlCutAtNul(name)) + "\" standalone=\"yes\" ?>";
}

void XmlHeader::SetDeclaration(std::string_view declaration) { declaration_ = std::string(XmlCutAtNul(declaration)); }
void XmlHeader::SetPrologItem(std::string_view item) { prolog_ = std::string(XmlCutAtNul(item)); }

size_t XmlHeader::AddComment(std::string_view text, int position)
{
    text = XmlCutAtNul(text);
    comments_.push_back(std::make_unique<XmlComment>(nullptr, position, text.empty() ? std::string_view(" ") : text));
    return comments_.size();
}

void XmlHeader::RemoveComment(size_t index)
{
    if (index < comments_.size())
        comments_.erase(comments_.begin() + static_cast<std::ptrdiff_t>(index));
}

void XmlHeader::RemoveAllComments() { comments_.clear(); }

// ---- XmlDocument: life cycle ----------------------------------------------------

XmlDocument::XmlDocument() : header_(std::make_unique<XmlHeader>()) {}

XmlDocument::XmlDocument(std::string_view source, int kind, XmlCipher* cipher) : XmlDocument()
{
    Load(source, kind, cipher);
}

XmlDocument::XmlDocument(std::u16string_view source, int kind, XmlCipher* cipher) : XmlDocument()
{
    Load(source, kind, cipher);
}

XmlDocument::XmlDocument(const XmlDocument& other)
    : header_(std::make_unique<XmlHeader>(*other.header_)), root_(other.root_ ? other.root_->Duplicate() : nullptr)
{
}

XmlDocument& XmlDocument::operator=(const XmlDocument& other)
{
    if (this != &other) {
        auto header = std::make_unique<XmlHeader>(*other.header_);
        auto root = other.root_ ? other.root_->Duplicate() : nullptr;
        Clear();
        header_ = std::move(header);
        root_ = std::move(root);
        status_ = 0;
        saveOnClose_ = false;
    }
    return *this;
}

XmlDocument::~XmlDocument()
{
    if (saveOnClose_)
        Save();
}

void XmlDocument::Clear()
{
    if (saveOnClose_)
        Save();
    root_.reset();
    header_ = std::make_unique<XmlHeader>();
    fileName_.clear();
}

void XmlDocument::SetHeader(std::unique_ptr<XmlHeader> header)
{
    header_ = header ? std::move(header) : std::make_unique<XmlHeader>();
}

void XmlDocument::SetRoot(std::unique_ptr<XmlElement> root)
{
    root_ = std::move(root);
    if (root_)
        root_->SetParent(nullptr);
}

std::unique_ptr<XmlElement> XmlDocument::DetachRoot()
{
    std::unique_ptr<XmlElement> root = std::move(root_);
    root_ = std::make_unique<XmlElement>(nullptr, "<root/>");
    return root;
}

// ---- Loading --------------------------------------------------------------------

std::optional<std::string> XmlReadFile(const std::string& fileName, XmlCipher* cipher)
{
    // Only a regular file: a FIFO or a device named like a document would
    // block the reader or never end.
    std::string bytes;
    if (ReadRegularFile(fileName, kMaxXmlFileBytes, true, bytes) != ReadFileStatus::Ok)
        return std::nullopt;

    if (cipher) {
        std::vector<unsigned char> out(bytes.size() + 32);
        const long length = cipher->Decrypt(reinterpret_cast<const unsigned char*>(bytes.data()),
                                            static_cast<long>(bytes.size()), 0, out.data(),
                                            static_cast<long>(out.size()), 0);
        bytes.assign(reinterpret_cast<const char*>(out.data()),
                     length <= 0 ? 0 : std::min(static_cast<size_t>(length), out.size()));
    }

    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        std::u16string wide;
        wide.reserve(bytes.size() / 2);
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
            wide += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                          (static_cast<unsigned char>(bytes[i + 1]) << 8));
        }
        return XmlUtf16ToUtf8(wide);
    }
    return bytes;
}

int XmlDocument::Load(std::string_view source, int kind, XmlCipher* cipher)
{
    Clear();
    status_ = 0;
    wideName_ = false;
    source = XmlCutAtNul(source);

    if (kind == kXmlKindFile || kind == kXmlKindWideFile) {
        fileName_ = std::string(source);
        wideName_ = kind == kXmlKindWideFile;
        const std::optional<std::string> bytes = XmlReadFile(fileName_, cipher);
        if (!bytes) {
            root_ = std::make_unique<XmlElement>();
            return 1;
        }
        // An encrypted file is never written back under its own name.
        if (cipher)
            fileName_.clear();
        LoadText(*bytes);
    } else if (kind == kXmlKindMemory) {
        LoadText(source);
    }
    return 1;
}

int XmlDocument::Load(std::u16string_view source, int kind, XmlCipher* cipher)
{
    return Load(XmlUtf16ToUtf8(source), kind, cipher);
}

void XmlDocument::LoadText(std::string_view text)
{
    text = XmlCutAtNul(text);
    if (text.empty()) {
        root_ = std::make_unique<XmlElement>();
        return;
    }

    // A declaration is there only when the text opens with "<?xml" (after
    // an optional byte-order mark and white space).
    size_t p = StartsWith(text, 0, "\xEF\xBB\xBF") ? 3 : 0;
    while (p < text.size() && XmlIsSpace(text[p]))
        ++p;
    const size_t end = StartsWith(text, p, "<?xml") ? text.find("?>", p) : std::string_view::npos;
    size_t pos = 0;
    if (end != std::string_view::npos) {
        header_->SetDeclaration(text.substr(0, end + 2));
        pos = end + 2;
    } else {
        status_ = 1;
        fileName_.clear();
        header_->SetDeclaration(std::string("\xEF\xBB\xBF") + kXmlDefaultDeclaration);
    }
    ParseBody(text, pos);
}

// One pass over the text with a stack of open elements. An end tag closes the
// innermost open element, whatever name it carries, and appends it to its
// parent; at the top level the root is the last element closed by an end
// tag, or else the first self-closing element. Texts go to the innermost open
// element (trimmed, stored as they stand) at the position of its next child.
void XmlDocument::ParseBody(std::string_view text, size_t pos)
{
    if (text.find('<', pos) == std::string_view::npos) {
        status_ = 1;
        root_ = std::make_unique<XmlElement>();
        return;
    }

    BodyParser parser(text, *header_);
    parser.Run(pos);
    if (!parser.open.empty())
        status_ = 2;
    root_ = std::move(parser.root);
    if (root_)
        root_->SetParent(nullptr);
}

// ---- Saving -------------------------------------------------------------------

int XmlDocument::Save(std::string_view fileName, bool raw, int kind, XmlCipher* cipher)
{
    if (kind != kXmlKindFile && kind != kXmlKindFileUtf16)
        return 0;
    fileName = XmlCutAtNul(fileName);
    const std::string name = fileName.empty() ? fileName_ : std::string(fileName);
    if (name.empty())
        return 0;
    std::string bytes;
    if (kind == kXmlKindFileUtf16)
        bytes = "\xFF\xFE";
    // Without a root (a parse that failed) the header items are written alone.
    bytes += XmlWriter::FileBytes(root_.get(), true, raw, kind, header_.get(), cipher);
    // All or nothing: a full disk or a crash leaves the old file as it was.
    return WriteFileAtomically(name, bytes, kPlainFileMode) == 0 ? 1 : 0;
}

int XmlDocument::SaveToMemory(std::string& target, bool raw, XmlCipher* cipher)
{
    // Without a root (a parse that failed) the header items are written alone.
    const std::string text = XmlWriter::Text(root_.get(), true, raw, true, header_.get());
    target += cipher ? XmlWriter::Encrypt(*cipher, text) : text;
    return 1;
}
