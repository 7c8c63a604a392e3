// The binary image of a tree. Every item is a record: four 32-bit
// little-endian words (0, the record type, 0, the payload length), then the
// payload. Texts are in their stored form without a terminating NUL; lengths
// are 32-bit unsigned, positions 32-bit signed.
//
// The image may come from a file, so reading trusts nothing: every length is
// checked against the bytes left (in 64-bit arithmetic), a record running
// past its parent refuses the whole image, and so does element nesting
// deeper than the parser accepts.
#include <memory>
#include <vector>

#include "core/xml/XmlDocument.h"
#include "core/xml/XmlElement.h"

using nk::kXmlMaxDepth;
using nk::XmlCutAtNul;

namespace {

enum RecordType : uint32_t {
    kDocumentRecord = 0,
    kHeaderRecord = 1,
    kElementRecord = 2,
    kAttributeRecord = 3,
    kCommentRecord = 4,
    kCDataRecord = 5,
    kContentRecord = 6,
};

constexpr size_t kHeadSize = 16;
constexpr uint64_t kMaxLength = 0xFFFFFFFFu;

// Builds records into one byte string. A record is opened with a head whose
// length is filled in when it is closed; a length beyond 32 bits marks the
// image as failed.
class ImageWriter {
public:
    size_t Open(uint32_t type)
    {
        const size_t at = out_.size();
        Word(0);
        Word(type);
        Word(0);
        Word(0);
        return at;
    }

    void Close(size_t at)
    {
        const uint64_t length = out_.size() - at - kHeadSize;
        if (length > kMaxLength)
            ok_ = false;
        else
            Put(at + 12, static_cast<uint32_t>(length));
    }

    void Word(uint32_t w)
    {
        out_.resize(out_.size() + 4);
        Put(out_.size() - 4, w);
    }

    void Position(int position) { Word(static_cast<uint32_t>(position)); }

    void Text(std::string_view text)
    {
        if (text.size() > kMaxLength) {
            ok_ = false;
            return;
        }
        Word(static_cast<uint32_t>(text.size()));
        out_ += text;
    }

    void Append(const std::string& record)
    {
        if (record.empty())
            ok_ = false;
        out_ += record;
    }

    std::string Result() { return ok_ ? std::move(out_) : std::string(); }

private:
    void Put(size_t at, uint32_t w)
    {
        for (size_t i = 0; i < 4; ++i)
            out_[at + i] = static_cast<char>((w >> (8 * i)) & 0xFF);
    }

    std::string out_;
    bool ok_ = true;
};

uint32_t WordAt(std::string_view bytes, size_t at)
{
    uint32_t w = 0;
    for (size_t i = 0; i < 4; ++i)
        w |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return w;
}

// The payload of a whole record of the expected type, or false.
bool Payload(std::string_view image, uint32_t type, std::string_view& payload)
{
    if (image.size() < kHeadSize || WordAt(image, 0) != 0 || WordAt(image, 8) != 0 || WordAt(image, 4) != type)
        return false;
    if (uint64_t{WordAt(image, 12)} + kHeadSize != uint64_t{image.size()})
        return false;
    payload = image.substr(kHeadSize);
    return true;
}

// Reads the parts of a payload from its start.
struct Cursor {
    std::string_view rest;

    bool Word(uint32_t& w)
    {
        if (rest.size() < 4)
            return false;
        w = WordAt(rest, 0);
        rest.remove_prefix(4);
        return true;
    }

    bool Position(int& position)
    {
        uint32_t w = 0;
        if (!Word(w))
            return false;
        position = static_cast<int>(static_cast<int32_t>(w));
        return true;
    }

    bool Bytes(std::string_view& bytes)
    {
        uint32_t length = 0;
        if (!Word(length) || uint64_t{length} > uint64_t{rest.size()})
            return false;
        bytes = rest.substr(0, length);
        rest.remove_prefix(length);
        return true;
    }

    // A stored text: its bytes up to the first NUL.
    bool Text(std::string& text)
    {
        std::string_view bytes;
        if (!Bytes(bytes))
            return false;
        text = std::string(XmlCutAtNul(bytes));
        return true;
    }

    // The next record of a sequence (one whose first word is 0 and that has
    // a whole head): false at the end of the sequence. `broken` is set when
    // the record runs past the bytes left.
    bool NextRecord(std::string_view& record, uint32_t& type, bool& broken)
    {
        if (rest.size() < kHeadSize || WordAt(rest, 0) != 0)
            return false;
        const uint64_t size = uint64_t{WordAt(rest, 12)} + kHeadSize;
        if (size > uint64_t{rest.size()}) {
            broken = true;
            return false;
        }
        type = WordAt(rest, 4);
        record = rest.substr(0, static_cast<size_t>(size));
        rest.remove_prefix(static_cast<size_t>(size));
        return true;
    }
};

std::string VerbatimRecord(uint32_t type, int position, const std::string& text)
{
    ImageWriter w;
    const size_t at = w.Open(type);
    w.Position(position);
    w.Text(text);
    w.Close(at);
    return w.Result();
}

bool ReadVerbatim(std::string_view image, uint32_t type, int& position, std::string& text)
{
    std::string_view payload;
    if (!Payload(image, type, payload))
        return false;
    Cursor c{payload};
    int readPosition = 0;
    std::string readText;
    if (!c.Position(readPosition) || !c.Text(readText) || !c.rest.empty())
        return false;
    position = readPosition;
    text = std::move(readText);
    return true;
}

// Writes an element's head, name and attributes; its children follow, then
// its contents, comments and CDATA sections (ElementTail).
size_t ElementHead(ImageWriter& w, const XmlElement& e)
{
    const size_t at = w.Open(kElementRecord);
    w.Text(e.RawName());
    for (size_t i = 0; i < e.AttributeCount(); ++i)
        w.Append(e.Attribute(i)->ToBinary());
    return at;
}

void ElementTail(ImageWriter& w, const XmlElement& e, size_t at)
{
    for (size_t i = 0; i < e.ContentCount(); ++i)
        w.Append(e.Content(i)->ToBinary());
    for (size_t i = 0; i < e.CommentCount(); ++i)
        w.Append(e.Comment(i)->ToBinary());
    for (size_t i = 0; i < e.CDataCount(); ++i)
        w.Append(e.CData(i)->ToBinary());
    w.Close(at);
}

}  // namespace

// ---- Attribute, comment, CDATA section, content -------------------------------

std::string XmlAttribute::ToBinary() const
{
    ImageWriter w;
    const size_t at = w.Open(kAttributeRecord);
    w.Text(name_);
    w.Text(value_);
    w.Close(at);
    return w.Result();
}

bool XmlAttribute::FromBinary(std::string_view image)
{
    std::string_view payload;
    if (!Payload(image, kAttributeRecord, payload))
        return false;
    Cursor c{payload};
    std::string name;
    std::string value;
    if (!c.Text(name) || !c.Text(value) || !c.rest.empty())
        return false;
    name_ = std::move(name);
    value_ = std::move(value);
    return true;
}

std::string XmlComment::ToBinary() const { return VerbatimRecord(kCommentRecord, position_, text_); }
std::string XmlCData::ToBinary() const { return VerbatimRecord(kCDataRecord, position_, text_); }

bool XmlComment::FromBinary(std::string_view image) { return ReadVerbatim(image, kCommentRecord, position_, text_); }
bool XmlCData::FromBinary(std::string_view image) { return ReadVerbatim(image, kCDataRecord, position_, text_); }

std::string XmlContent::ToBinary() const
{
    ImageWriter w;
    const size_t at = w.Open(kContentRecord);
    w.Position(position_);
    w.Word(binary_ ? 1 : 0);
    w.Text(binary_ ? bytes_ : text_);
    w.Close(at);
    return w.Result();
}

bool XmlContent::FromBinary(std::string_view image)
{
    std::string_view payload;
    if (!Payload(image, kContentRecord, payload))
        return false;
    Cursor c{payload};
    int position = 0;
    uint32_t flag = 0;
    std::string_view data;
    if (!c.Position(position) || !c.Word(flag) || flag > 1 || !c.Bytes(data) || !c.rest.empty())
        return false;
    position_ = position;
    if (flag == 1) {
        SetBytes(std::string(data));
    } else {
        text_ = std::string(XmlCutAtNul(data));
        bytes_.clear();
        binary_ = false;
    }
    return true;
}

// ---- Element ---------------------------------------------------------------------

std::string XmlElement::ToBinary() const
{
    // Like the text writers, the image holds the swapped-out children too.
    ReloadTree();
    // Depth first with an explicit stack, so a deep tree never recurses.
    struct Frame {
        const XmlElement* e;
        size_t next;
        size_t at;
    };
    ImageWriter w;
    std::vector<Frame> stack{{this, 0, ElementHead(w, *this)}};
    while (!stack.empty()) {
        Frame& f = stack.back();
        const XmlElement* child = nullptr;
        while (!child && f.next < f.e->children_.size())
            child = f.e->children_[f.next++].get();
        if (child) {
            const size_t at = ElementHead(w, *child);
            stack.push_back({child, 0, at});
            continue;
        }
        ElementTail(w, *f.e, f.at);
        stack.pop_back();
    }
    return w.Result();
}

bool XmlElement::FromBinary(std::string_view image)
{
    // The tree is read into a new element and taken over only when the whole
    // image was accepted.
    struct Frame {
        XmlElement* e;
        Cursor items;
    };
    auto read = std::make_unique<XmlElement>();
    std::string_view payload;
    Cursor top;
    if (!Payload(image, kElementRecord, payload))
        return false;
    top.rest = payload;
    if (!top.Text(read->name_))
        return false;
    std::vector<Frame> stack{{read.get(), top}};
    while (!stack.empty()) {
        XmlElement* e = stack.back().e;
        std::string_view record;
        uint32_t type = 0;
        bool broken = false;
        if (!stack.back().items.NextRecord(record, type, broken)) {
            if (broken)
                return false;
            stack.pop_back();
            continue;
        }
        if (type == kElementRecord) {
            if (stack.size() >= kXmlMaxDepth)
                return false;
            // A child whose own head or name is malformed is dropped.
            Cursor items;
            auto child = std::make_unique<XmlElement>(e);
            if (!Payload(record, kElementRecord, items.rest) || !items.Text(child->name_))
                continue;
            XmlElement* c = child.get();
            e->children_.push_back(std::move(child));
            stack.push_back({c, items});
        } else {
            e->AddLeafRecord(type, record);
        }
    }

    Adopt(*read);
    return true;
}

void XmlElement::AddLeafRecord(uint32_t type, std::string_view record)
{
    if (type == kAttributeRecord) {
        auto a = std::make_unique<XmlAttribute>(std::string_view(), std::string_view(), true);
        if (a->FromBinary(record)) {
            a->SetOwner(this);
            attributes_.push_back(std::move(a));
        }
    } else if (type == kCommentRecord) {
        auto c = std::make_unique<XmlComment>(this, 0, std::string_view());
        if (c->FromBinary(record))
            comments_.push_back(std::move(c));
    } else if (type == kCDataRecord) {
        auto c = std::make_unique<XmlCData>(this, 0, std::string_view());
        if (c->FromBinary(record))
            cdata_.push_back(std::move(c));
    } else if (type == kContentRecord) {
        auto c = std::make_unique<XmlContent>(this, 0, std::string_view(), true);
        if (c->FromBinary(record))
            contents_.push_back(std::move(c));
    }
}

// ---- Header and document --------------------------------------------------------

std::string XmlHeader::ToBinary() const
{
    ImageWriter w;
    const size_t at = w.Open(kHeaderRecord);
    w.Text(declaration_);
    w.Text(prolog_);
    for (const auto& c : comments_)
        w.Append(c->ToBinary());
    w.Close(at);
    return w.Result();
}

bool XmlHeader::FromBinary(std::string_view image)
{
    std::string_view payload;
    if (!Payload(image, kHeaderRecord, payload))
        return false;
    Cursor c{payload};
    std::string declaration;
    std::string prolog;
    if (!c.Text(declaration) || !c.Text(prolog))
        return false;
    std::vector<std::unique_ptr<XmlComment>> comments;
    std::string_view record;
    uint32_t type = 0;
    bool broken = false;
    while (c.NextRecord(record, type, broken)) {
        auto comment = std::make_unique<XmlComment>(nullptr, 0, std::string_view());
        if (type == kCommentRecord && comment->FromBinary(record))
            comments.push_back(std::move(comment));
    }
    if (broken)
        return false;
    declaration_ = std::move(declaration);
    prolog_ = std::move(prolog);
    comments_ = std::move(comments);
    return true;
}

std::string XmlDocument::ToBinary() const
{
    ImageWriter w;
    const size_t at = w.Open(kDocumentRecord);
    w.Append(header_ ? header_->ToBinary() : XmlHeader().ToBinary());
    w.Append(root_ ? root_->ToBinary() : XmlElement().ToBinary());
    w.Close(at);
    return w.Result();
}

bool XmlDocument::FromBinary(std::string_view image)
{
    std::string_view payload;
    if (!Payload(image, kDocumentRecord, payload))
        return false;
    Cursor c{payload};
    std::string_view headerRecord;
    std::string_view rootRecord;
    uint32_t headerType = 0;
    uint32_t rootType = 0;
    bool broken = false;
    if (!c.NextRecord(headerRecord, headerType, broken) || !c.NextRecord(rootRecord, rootType, broken) ||
        !c.rest.empty())
        return false;
    auto header = std::make_unique<XmlHeader>();
    auto root = std::make_unique<XmlElement>();
    if (!header->FromBinary(headerRecord) || !root->FromBinary(rootRecord))
        return false;
    SetHeader(std::move(header));
    SetRoot(std::move(root));
    return true;
}
