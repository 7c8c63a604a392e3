// Writing element trees as text: indentation, line ends, the placing of
// contents, comments and CDATA sections between children, and the header.
#include "core/xml/XmlWriter.h"

#include "core/xml/XmlText.h"

#include <algorithm>
#include <limits>
#include <vector>

using nk::kXmlKindFile;
using nk::kXmlKindFileUtf16;
using nk::XmlCipher;
using nk::XmlWriter;

void XmlWriter::Header(const XmlHeader& header, int place, std::string& out)
{
    // Place 0 writes the declaration and the prolog item before the element; every place writes
    // the header comments whose position equals it, so place 1 gives the comments after the
    // element. Each line ends with CR LF.
    if (place == 0) {
        out += header.Declaration();
        out += "\r\n";
        if (!header.PrologItem().empty()) {
            out += "<!";
            out += header.PrologItem();
            out += ">\r\n";
        }
    }
    for (size_t i = 0; i < header.CommentCount(); ++i) {
        const XmlComment* c = header.Comment(i);
        if (c->Position() == place) {
            out += "<!--";
            out += c->Text();
            out += "-->\r\n";
        }
    }
}

namespace {

// Appends the text without its TABs, CRs and LFs.
void AppendWithoutBreaks(std::string& out, std::string_view text)
{
    // Most texts hold none of them: one copy.
    if (text.find('\t') == std::string_view::npos && text.find('\r') == std::string_view::npos &&
        text.find('\n') == std::string_view::npos) {
        out += text;
        return;
    }
    // Copies the runs between breaks, so "a\tb\n" appends "ab".
    size_t from = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\t' || c == '\r' || c == '\n') {
            out.append(text, from, i - from);
            from = i + 1;
        }
    }
    out.append(text, from);
}

}  // namespace

// Writing one element: the output, the forms asked for, the element's format
// and where the element's comments, texts and CDATA sections stand. The steps
// taken for every element are inline; comments and CDATA sections, which few
// elements have, are written out of line.
struct XmlWriter::ElementWriter {
    // unit is one indentation step: indentCount spaces or TABs, a negative count giving none.
    ElementWriter(const XmlElement& element, std::string& output, size_t level, bool withChildren, bool rawTexts,
                  bool memory, bool line)
        : e(element), f(element.format_), out(output), depth(level), children(withChildren), raw(rawTexts),
          memoryForm(memory), oneLine(line),
          unit(static_cast<size_t>(std::max(f.indentCount, 0)), f.useSpaces ? ' ' : '\t')
    {
    }

    const XmlElement& e;
    const XmlExportFormat& f;
    std::string& out;
    size_t depth;
    bool children;
    bool raw;
    bool memoryForm;
    bool oneLine;
    std::string unit;
    // Set once the children are written; Write(XmlContent) then indents differently.
    bool afterChildren = false;

    void Indent(size_t d);
    void LineEnd();
    void Verbatim(std::string_view text);
    void Form(const std::string& stored);
    void StartTag();
    bool HasBody() const;
    void EmptyTagEnd();
    bool InlineEnd() const;
    void Body();
    template <class Item>
    size_t Placed(const std::vector<std::unique_ptr<Item>>& items, size_t next, size_t child);
    void Write(const XmlComment& c);
    void Write(const XmlCData& c);
    void Write(const XmlContent& c);
    void Enclosed(std::string_view open, const std::string& text, std::string_view close);
    void EndTag(bool inlineEnd);
};

void XmlWriter::Element(const XmlElement& e, std::string& out, size_t depth, bool children, bool raw, bool memoryForm,
                        bool oneLine)
{
    // Start tag, then either the empty-tag end or ">", the body and the end tag; Body writes each
    // child by a nested Element call at depth+1.
    ElementWriter w(e, out, depth, children, raw, memoryForm, oneLine);
    w.StartTag();
    if (!w.HasBody()) {
        w.EmptyTagEnd();
        return;
    }
    const bool inlineEnd = w.InlineEnd();
    out += '>';
    // The break after ">" is left out only when the end tag is inline and the memory form is off.
    if (memoryForm || !inlineEnd)
        w.LineEnd();
    w.Body();
    w.EndTag(inlineEnd);
}

// The one-line form leaves out every TAB, CR and LF: the line ends, an
// indentation of TABs, and those inside names, values and texts.
inline void XmlWriter::ElementWriter::Indent(size_t d)
{
    // With TAB indentation the one-line form indents nothing; with spaces it still writes d units,
    // so 3 levels of 2 spaces give 6 blanks.
    if (oneLine && !f.useSpaces)
        return;
    for (size_t k = 0; k < d; ++k)
        out += unit;
}

inline void XmlWriter::ElementWriter::LineEnd()
{
    if (!oneLine)
        out += "\r\n";
}

inline void XmlWriter::ElementWriter::Verbatim(std::string_view text)
{
    if (oneLine)
        AppendWithoutBreaks(out, text);
    else
        out += text;
}

inline void XmlWriter::ElementWriter::Form(const std::string& stored)
{
    // Raw writes names, values and texts as stored; otherwise their entity references are decoded
    // first.
    if (raw)
        Verbatim(stored);
    else
        Verbatim(XmlDecodeEntities(stored));
}

inline void XmlWriter::ElementWriter::StartTag()
{
    Indent(depth);
    out += '<';
    Form(e.name_);
    for (const auto& a : e.attributes_) {
        out += ' ';
        Form(a->RawName());
        out += "=\"";
        Form(a->RawValue());
        out += '"';
    }
}

inline bool XmlWriter::ElementWriter::HasBody() const
{
    // Children give a body only when they are written at all; a text, comment or CDATA section
    // alone also gives one.
    return (children && !e.children_.empty()) || !e.contents_.empty() || !e.comments_.empty() || !e.cdata_.empty();
}

inline void XmlWriter::ElementWriter::EmptyTagEnd()
{
    // "</>" would read back as an end tag.
    out += e.name_.empty() && e.attributes_.empty() ? "></>" : "/>";
    // A nameless element without attributes is written as "<></>".
    LineEnd();
}

// Whether the end tag follows the body on its line.
inline bool XmlWriter::ElementWriter::InlineEnd() const
{
    // An element holding one text and nothing else keeps it on the start tag's line when
    // inlineSingleContent is set; inlineAll does so for every element.
    const bool singleContent = e.contents_.size() == 1 && e.comments_.empty() && e.cdata_.empty() &&
                               e.children_.empty();
    return f.inlineAll || (f.inlineSingleContent && singleContent);
}

// Before each child the comments, texts and CDATA sections placed there;
// after the last child the rest: comments, CDATA sections, then texts.
void XmlWriter::ElementWriter::Body()
{
    size_t nextComment = 0;
    size_t nextContent = 0;
    size_t nextCData = 0;
    // Before child i come the comments, then the texts, then the CDATA sections placed there; each
    // next index only moves forward, so every item is written once. A null child still lets its
    // placed items out, and with children off the loop is skipped and everything is written at the
    // end.
    for (size_t i = 0; children && i < e.children_.size(); ++i) {
        nextComment = Placed(e.comments_, nextComment, i);
        nextContent = Placed(e.contents_, nextContent, i);
        nextCData = Placed(e.cdata_, nextCData, i);
        if (!e.children_[i])
            continue;
        XmlWriter::Element(*e.children_[i], out, depth + 1, children, raw, memoryForm, oneLine);
    }
    afterChildren = true;
    // The largest size_t lets every remaining item through, including any whose position passes
    // the last child.
    const size_t end = std::numeric_limits<size_t>::max();
    Placed(e.comments_, nextComment, end);
    Placed(e.cdata_, nextCData, end);
    Placed(e.contents_, nextContent, end);
}

// Writes the items from `next` on that stand before child `child` (a
// position below 0 or at most the child's index) and returns the next one.
template <class Item>
inline size_t XmlWriter::ElementWriter::Placed(const std::vector<std::unique_ptr<Item>>& items, size_t next,
                                               size_t child)
{
    for (; next < items.size(); ++next) {
        const int position = items[next]->Position();
        // A comment at position 1 stops here for child 0 and is written before child 1. The scan
        // stops at the first item placed later, so items after it in the vector wait too and
        // output keeps vector order.
        if (position >= 0 && static_cast<size_t>(position) > child)
            break;
        Write(*items[next]);
    }
    return next;
}

void XmlWriter::ElementWriter::Write(const XmlComment& c) { Enclosed("<!--", c.Text(), "-->"); }
// A "]]>" in the text (which only an edit or a binary image can put there)
// is split across two sections, also one that removing the line breaks of
// the one-line form brings together.
void XmlWriter::ElementWriter::Write(const XmlCData& c)
{
    Indent(depth + 1);
    if (oneLine) {
        std::string text;
        AppendWithoutBreaks(text, c.Text());
        out += XmlCDataSection(text);
    } else {
        out += XmlCDataSection(c.Text());
    }
    LineEnd();
}

void XmlWriter::ElementWriter::Enclosed(std::string_view open, const std::string& text, std::string_view close)
{
    Indent(depth + 1);
    out += open;
    Verbatim(text);
    out += close;
    LineEnd();
}

inline void XmlWriter::ElementWriter::Write(const XmlContent& c)
{
    // The text is indented unless it is inline: with inlineAll always, with inlineSingleContent
    // only after the children.
    if (!(f.inlineAll || (afterChildren && f.inlineSingleContent)))
        Indent(depth + 1);
    Form(c.RawValue());
    // Either inline flag keeps what follows on the text's line.
    if (!f.inlineAll && !f.inlineSingleContent)
        LineEnd();
}

inline void XmlWriter::ElementWriter::EndTag(bool inlineEnd)
{
    // An end tag after a body on its own lines is indented to the element's depth.
    if (!inlineEnd)
        Indent(depth);
    out += "</";
    Form(e.name_);
    out += '>';
    LineEnd();
}

size_t XmlWriter::SizeHint(const XmlElement& root, bool indented)
{
    size_t size = 0;
    std::vector<std::pair<const XmlElement*, size_t>> pending{{&root, 0}};
    while (!pending.empty()) {
        const auto [e, depth] = pending.back();
        pending.pop_back();
        // An estimate used only to reserve: per element its name twice with the indent plus 8, per
        // attribute 4 for the blank, "=" and two quotes, per text its indent plus 4.
        const size_t indent = indented ? depth * static_cast<size_t>(std::max(e->format_.indentCount, 0)) : 0;
        size += 2 * (e->name_.size() + indent) + 8;
        for (const auto& a : e->attributes_)
            size += a->RawName().size() + a->RawValue().size() + 4;
        for (const auto& c : e->contents_)
            size += c->RawValue().size() + indent + 4;
        for (const auto& c : e->children_) {
            if (c)
                pending.emplace_back(c.get(), depth + 1);
        }
    }
    return size;
}

std::string XmlWriter::Text(const XmlElement* e, bool children, bool raw, bool memoryForm, const XmlHeader* header)
{
    std::string out;
    // Swapped-out children are reloaded first so the text holds the whole tree; the reservation
    // adds 256 bytes to the estimate, which leaves out the header.
    if (e && children)
        e->ReloadTree();
    if (e)
        out.reserve(SizeHint(*e) + 256);
    if (header)
        Header(*header, 0, out);
    if (e)
        Element(*e, out, 0, children, raw, memoryForm);
    if (header)
        Header(*header, 1, out);
    return out;
}

std::string XmlWriter::Encrypt(XmlCipher& cipher, const std::string& text)
{
    // The buffer is 100 bytes longer than the text; a result of 0 or less gives an empty string
    // and a larger one is clamped to the buffer.
    std::vector<unsigned char> buffer(text.size() + 100);
    const long n = cipher.Encrypt(reinterpret_cast<const unsigned char*>(text.data()), static_cast<long>(text.size()),
                                  0, buffer.data(), static_cast<long>(buffer.size()), 0);
    const size_t length = n <= 0 ? 0 : std::min(static_cast<size_t>(n), buffer.size());
    return std::string(reinterpret_cast<const char*>(buffer.data()), length);
}

std::string XmlWriter::Utf16Bytes(const std::string& text)
{
    const std::u16string wide = XmlUtf8ToUtf16(text);
    std::string bytes;
    bytes.reserve(wide.size() * 2);
    for (const char16_t c : wide) {
        // Low byte first, as UTF-16LE with no byte order mark written here: "A" becomes 0x41 0x00.
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

void XmlElement::SetFormat(const XmlExportFormat& format)
{
    XmlExportFormat f = format;
    // The indentation is capped at 50 and the same format given to every element VisitTree
    // reaches.
    f.indentCount = std::min(f.indentCount, 50);
    VisitTree(true, [&f](XmlElement& e) { e.format_ = f; });
}

void XmlElement::Export(std::string& memory, bool children, bool raw, const XmlHeader* header, XmlCipher* cipher) const
{
    std::string text = XmlWriter::Text(this, children, raw, true, header);
    // An encrypted result is always appended; otherwise an empty memory takes the text by move.
    if (cipher)
        memory += XmlWriter::Encrypt(*cipher, text);
    else if (memory.empty())
        memory = std::move(text);
    else
        memory += text;
}

std::string XmlWriter::FileBytes(const XmlElement* e, bool children, bool raw, int kind, const XmlHeader* header,
                                 XmlCipher* cipher)
{
    // Encryption is only offered for kXmlKindFile and uses the memory form; without a cipher both
    // file kinds use the file form, and any other kind gives no bytes.
    if (cipher)
        return kind == kXmlKindFile ? Encrypt(*cipher, Text(e, children, raw, true, header)) : std::string();
    if (kind == kXmlKindFile)
        return Text(e, children, raw, false, header);
    if (kind == kXmlKindFileUtf16)
        return Utf16Bytes(Text(e, children, raw, false, header));
    return std::string();
}

void XmlElement::Export(std::FILE* file, bool children, bool raw, int kind, const XmlHeader* header,
                        XmlCipher* cipher) const
{
    if (!file)
        return;
    const std::string bytes = XmlWriter::FileBytes(this, children, raw, kind, header, cipher);
    // Nothing is written when there are no bytes, as for an unsupported kind.
    if (!bytes.empty())
        std::fwrite(bytes.data(), 1, bytes.size(), file);
}

std::string XmlWriter::OneLine(const XmlElement& e, bool raw)
{
    e.ReloadTree();
    std::string text;
    text.reserve(SizeHint(e, false));
    // The one-line form in memory form with all children; the reservation counts no indentation.
    Element(e, text, 0, true, raw, true, true);
    return text;
}

// ToString keeps entity references as stored; ToDecodedString decodes them.
std::string XmlElement::ToString() const { return XmlWriter::OneLine(*this, true); }
std::string XmlElement::ToDecodedString() const { return XmlWriter::OneLine(*this, false); }
