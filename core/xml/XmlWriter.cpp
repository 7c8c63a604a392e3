// Writing element trees as text: indentation, line ends, the placing of
// contents, comments and CDATA sections between children, and the header.
#include "core/xml/XmlWriter.h"

#include <algorithm>
#include <vector>

void XmlWriter::Header(const XmlHeader& header, int place, std::string& out)
{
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
    if (text.find('\t') == std::string_view::npos && text.find('\r') == std::string_view::npos
        && text.find('\n') == std::string_view::npos) {
        out += text;
        return;
    }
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

} // namespace

void XmlWriter::Element(
    const XmlElement& e, std::string& out, size_t depth, bool children, bool raw, bool memoryForm, bool oneLine)
{
    const XmlExportFormat& f = e.format_;
    const std::string unit(static_cast<size_t>(std::max(f.indentCount, 0)), f.useSpaces ? ' ' : '\t');
    // The one-line form leaves out every TAB, CR and LF: the line ends, an
    // indentation of TABs, and those inside names, values and texts.
    const auto indent = [&](size_t d) {
        if (oneLine && !f.useSpaces)
            return;
        for (size_t k = 0; k < d; ++k)
            out += unit;
    };
    const auto lineEnd = [&] {
        if (!oneLine)
            out += "\r\n";
    };
    const auto verbatim = [&](std::string_view text) {
        if (oneLine)
            AppendWithoutBreaks(out, text);
        else
            out += text;
    };
    const auto form = [&](const std::string& stored) {
        if (raw)
            verbatim(stored);
        else
            verbatim(XmlDecodeEntities(stored));
    };

    indent(depth);
    out += '<';
    form(e.name_);
    for (const auto& a : e.attributes_) {
        out += ' ';
        form(a->RawName());
        out += "=\"";
        form(a->RawValue());
        out += '"';
    }

    const bool body
        = (children && !e.children_.empty()) || !e.contents_.empty() || !e.comments_.empty() || !e.cdata_.empty();
    if (!body) {
        // "</>" would read back as an end tag.
        out += e.name_.empty() && e.attributes_.empty() ? "></>" : "/>";
        lineEnd();
        return;
    }
    const bool singleContent
        = e.contents_.size() == 1 && e.comments_.empty() && e.cdata_.empty() && e.children_.empty();
    const bool inlineEnd = f.inlineAll || (f.inlineSingleContent && singleContent);
    out += '>';
    if (memoryForm || !inlineEnd)
        lineEnd();

    const bool noLineEnd = f.inlineAll || f.inlineSingleContent;
    const auto comment = [&](const XmlComment& c) {
        indent(depth + 1);
        out += "<!--";
        verbatim(c.Text());
        out += "-->";
        lineEnd();
    };
    const auto cdata = [&](const XmlCData& c) {
        indent(depth + 1);
        out += "<![CDATA[";
        verbatim(c.Text());
        out += "]]>";
        lineEnd();
    };
    const auto content = [&](const XmlContent& c, bool afterChildren) {
        if (!(f.inlineAll || (afterChildren && f.inlineSingleContent)))
            indent(depth + 1);
        form(c.RawValue());
        if (!noLineEnd)
            lineEnd();
    };

    size_t nextComment = 0;
    size_t nextContent = 0;
    size_t nextCData = 0;
    if (children) {
        for (size_t i = 0; i < e.children_.size(); ++i) {
            const auto before = [i](int position) { return position < 0 || static_cast<size_t>(position) <= i; };
            for (; nextComment < e.comments_.size() && before(e.comments_[nextComment]->Position()); ++nextComment)
                comment(*e.comments_[nextComment]);
            for (; nextContent < e.contents_.size() && before(e.contents_[nextContent]->Position()); ++nextContent)
                content(*e.contents_[nextContent], false);
            for (; nextCData < e.cdata_.size() && before(e.cdata_[nextCData]->Position()); ++nextCData)
                cdata(*e.cdata_[nextCData]);
            Element(*e.children_[i], out, depth + 1, children, raw, memoryForm, oneLine);
        }
    }
    for (; nextComment < e.comments_.size(); ++nextComment)
        comment(*e.comments_[nextComment]);
    for (; nextCData < e.cdata_.size(); ++nextCData)
        cdata(*e.cdata_[nextCData]);
    for (; nextContent < e.contents_.size(); ++nextContent)
        content(*e.contents_[nextContent], true);

    if (!inlineEnd)
        indent(depth);
    out += "</";
    form(e.name_);
    out += '>';
    lineEnd();
}

size_t XmlWriter::SizeHint(const XmlElement& root, bool indented)
{
    size_t size = 0;
    std::vector<std::pair<const XmlElement*, size_t>> pending{ { &root, 0 } };
    while (!pending.empty()) {
        const auto [e, depth] = pending.back();
        pending.pop_back();
        const size_t indent = indented ? depth * static_cast<size_t>(std::max(e->format_.indentCount, 0)) : 0;
        size += 2 * (e->name_.size() + indent) + 8;
        for (const auto& a : e->attributes_)
            size += a->RawName().size() + a->RawValue().size() + 4;
        for (const auto& c : e->contents_)
            size += c->RawValue().size() + indent + 4;
        for (const auto& c : e->children_)
            pending.emplace_back(c.get(), depth + 1);
    }
    return size;
}

std::string XmlWriter::Text(const XmlElement* e, bool children, bool raw, bool memoryForm, const XmlHeader* header)
{
    std::string out;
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
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

void XmlElement::SetFormat(const XmlExportFormat& format)
{
    XmlExportFormat f = format;
    f.indentCount = std::min(f.indentCount, 50);
    std::vector<XmlElement*> pending{ this };
    while (!pending.empty()) {
        XmlElement* e = pending.back();
        pending.pop_back();
        e->format_ = f;
        for (const auto& c : e->children_)
            pending.push_back(c.get());
    }
}

void XmlElement::Export(std::string& memory, bool children, bool raw, const XmlHeader* header, XmlCipher* cipher) const
{
    std::string text = XmlWriter::Text(this, children, raw, true, header);
    if (cipher)
        memory += XmlWriter::Encrypt(*cipher, text);
    else if (memory.empty())
        memory = std::move(text);
    else
        memory += text;
}

std::string XmlWriter::FileBytes(
    const XmlElement* e, bool children, bool raw, int kind, const XmlHeader* header, XmlCipher* cipher)
{
    if (cipher)
        return kind == XML_KIND_FILE ? Encrypt(*cipher, Text(e, children, raw, true, header)) : std::string();
    if (kind == XML_KIND_FILE)
        return Text(e, children, raw, false, header);
    if (kind == XML_KIND_FILE_UTF16)
        return Utf16Bytes(Text(e, children, raw, false, header));
    return std::string();
}

void XmlElement::Export(
    std::FILE* file, bool children, bool raw, int kind, const XmlHeader* header, XmlCipher* cipher) const
{
    if (!file)
        return;
    const std::string bytes = XmlWriter::FileBytes(this, children, raw, kind, header, cipher);
    if (!bytes.empty())
        std::fwrite(bytes.data(), 1, bytes.size(), file);
}

std::string XmlWriter::OneLine(const XmlElement& e, bool raw)
{
    std::string text;
    text.reserve(SizeHint(e, false));
    Element(e, text, 0, true, raw, true, true);
    return text;
}

std::string XmlElement::ToString() const { return XmlWriter::OneLine(*this, true); }
std::string XmlElement::ToDecodedString() const { return XmlWriter::OneLine(*this, false); }
