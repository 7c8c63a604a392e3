// The element tree: records, tag text reading, tree editing and copies.
#include "core/xml/XmlElement.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "core/xml/XmlSwap.h"

using nk::XmlCutAtNul;
using nk::XmlIsSpace;
using nk::XmlSwapRemove;
using nk::XmlTrimSpace;
using nk::XmlUtf16ToUtf8;

namespace {

std::string_view TrimTrailing(std::string_view s, bool anySpace)
{
    while (!s.empty() && (s.back() == ' ' || (anySpace && XmlIsSpace(s.back()))))
        s.remove_suffix(1);
    return s;
}

std::string Store(std::string_view text, bool raw)
{
    text = XmlCutAtNul(text);
    return raw ? std::string(text) : XmlEncodeEntities(text);
}

std::string Read(const std::string& stored, bool raw) { return raw ? stored : XmlDecodeEntities(stored); }

// The text with every double quote replaced by "&quot;": the quotes are
// counted first, then the text is written once into an output of its final
// size.
std::string EncodeDoubleQuotes(std::string_view text)
{
    static constexpr std::string_view kQuot = "&quot;";
    const auto quotes = static_cast<size_t>(std::count(text.begin(), text.end(), '"'));
    std::string out(text.size() + quotes * (kQuot.size() - 1), '\0');
    char* w = out.data();
    for (const char c : text) {
        if (c == '"') {
            std::memcpy(w, kQuot.data(), kQuot.size());
            w += kQuot.size();
        } else {
            *w++ = c;
        }
    }
    return out;
}

// Compares a stored name with a decoded one without decoding when there is
// nothing to decode.
bool DecodedEquals(const std::string& stored, std::string_view decoded)
{
    if (stored.find('&') == std::string::npos)
        return stored == decoded;
    return XmlDecodeEntities(stored) == decoded;
}

// The position of the first character from `pos` on that is no white space.
size_t SkipSpace(std::string_view text, size_t pos)
{
    while (pos < text.size() && XmlIsSpace(text[pos]))
        ++pos;
    return pos;
}

// Where the name at the start of tag text ends: at the first white space,
// "/", ">" or double quote.
size_t NameEnd(std::string_view tag)
{
    size_t i = 0;
    while (i < tag.size() && !XmlIsSpace(tag[i]) && tag[i] != '/' && tag[i] != '>' && tag[i] != '"')
        ++i;
    return i;
}

template <class T>
void EraseAt(std::vector<std::unique_ptr<T>>& v, size_t index)
{
    if (index < v.size())
        v.erase(v.begin() + static_cast<std::ptrdiff_t>(index));
}

}  // namespace

// ---- XmlAttribute -----------------------------------------------------------

XmlAttribute::XmlAttribute(std::string_view name, std::string_view value, bool raw, bool temporary)
    : temporary_(temporary)
{
    SetName(name, raw);
    SetValue(value, raw);
}

std::string XmlAttribute::GetName(bool raw) const { return Read(name_, raw); }
std::string XmlAttribute::GetValue(bool raw) const { return Read(value_, raw); }

void XmlAttribute::SetName(std::string_view name, bool raw)
{
    name_ = std::string(TrimTrailing(Store(name, raw), false));
}

void XmlAttribute::SetName(std::u16string_view name, bool raw) { SetName(XmlUtf16ToUtf8(name), raw); }
void XmlAttribute::SetValue(std::string_view value, bool raw) { value_ = Store(value, raw); }
void XmlAttribute::SetValue(std::u16string_view value, bool raw) { SetValue(XmlUtf16ToUtf8(value), raw); }

// ---- XmlContent, XmlComment, XmlCData ---------------------------------------

XmlContent::XmlContent(XmlElement* owner, int position, std::string_view text, bool raw)
    : XmlPlacedItem(owner, position, Store(text, raw))
{
}

std::string XmlContent::GetValue(bool raw) const { return Read(text_, raw); }
void XmlContent::SetValue(std::string_view text, bool raw)
{
    text_ = Store(text, raw);
    bytes_.clear();
    binary_ = false;
}

// ---- XmlElement: construction and tag text ----------------------------------

XmlElement::XmlElement() : XmlElement(nullptr) {}

XmlElement::XmlElement(XmlElement* parent, std::string_view tag, int rawName, bool temporary)
    : parent_(parent), temporary_(temporary)
{
    tag = XmlCutAtNul(tag);
    SetTag(tag.empty() ? std::string_view("<root />") : tag, rawName);
}

XmlElement::XmlElement(XmlElement* parent, std::u16string_view tag, int rawName, bool temporary)
    : XmlElement(parent, XmlUtf16ToUtf8(tag), rawName, temporary)
{
}

XmlElement::~XmlElement()
{
    // Children are taken apart level by level so that destroying a deep tree
    // never recurses.
    std::vector<std::unique_ptr<XmlElement>> pending;
    ReleaseChildren(pending);
    while (!pending.empty()) {
        std::unique_ptr<XmlElement> e = std::move(pending.back());
        pending.pop_back();
        e->ReleaseChildren(pending);
    }
}

void XmlElement::ReleaseChildren(std::vector<std::unique_ptr<XmlElement>>& owned)
{
    for (const UnloadedSlot& u : unloaded_)
        XmlSwapRemove(u.file);
    unloaded_.clear();
    std::vector<XmlElement*> borrowed = std::move(borrowed_);
    borrowed_.clear();
    for (auto& c : children_) {
        if (!c)
            continue;
        const auto b = std::find(borrowed.begin(), borrowed.end(), c.get());
        if (b != borrowed.end()) {
            borrowed.erase(b);
            (void)c.release();
        } else {
            owned.push_back(std::move(c));
        }
    }
    children_.clear();
}

// Reads tag text from its start: the name, then the attributes.
struct XmlElement::TagReader {
    std::string_view tag;
    size_t pos = 0;

    std::string Name();
    std::vector<std::unique_ptr<XmlAttribute>> Attributes();
    std::unique_ptr<XmlAttribute> Attribute();
    static std::unique_ptr<XmlAttribute> Stored(std::string_view name, std::string_view value, char quote);
};

// Any "<" in the name is left out.
inline std::string XmlElement::TagReader::Name()
{
    pos = NameEnd(tag);
    return RemoveChar(tag.substr(0, pos), '<');
}

// Attributes up to the end of the tag or the first one that is incomplete.
inline std::vector<std::unique_ptr<XmlAttribute>> XmlElement::TagReader::Attributes()
{
    std::vector<std::unique_ptr<XmlAttribute>> attributes;
    while (std::unique_ptr<XmlAttribute> a = Attribute())
        attributes.push_back(std::move(a));
    return attributes;
}

// Name, "=", a value in double quotes or apostrophes; none at the end of the
// tag or when the attribute is incomplete.
inline std::unique_ptr<XmlAttribute> XmlElement::TagReader::Attribute()
{
    const size_t start = SkipSpace(tag, pos);
    if (start >= tag.size() || tag[start] == '>' || tag[start] == '/')
        return nullptr;
    const size_t eq = tag.find('=', start);
    // A quote before the "=" belongs to no value: the tag is broken here.
    if (eq == std::string_view::npos || tag.find_first_of("\"'", start) < eq)
        return nullptr;
    const size_t open = tag.find_first_of("\"'", eq + 1);
    const size_t close = open == std::string_view::npos ? open : tag.find(tag[open], open + 1);
    if (close == std::string_view::npos)
        return nullptr;
    const std::string_view name = TrimTrailing(tag.substr(start, eq - start), true);
    pos = close + 1;
    return Stored(name, tag.substr(open + 1, close - open - 1), tag[open]);
}

// The tag text is already in encoded form, so names and values are kept as
// they stand; a double quote inside an apostrophe value is encoded so that
// the value can be written between double quotes.
inline std::unique_ptr<XmlAttribute> XmlElement::TagReader::Stored(std::string_view name, std::string_view value,
                                                                   char quote)
{
    if (quote != '\'')
        return std::make_unique<XmlAttribute>(name, value, true);
    auto attribute = std::make_unique<XmlAttribute>(name, std::string_view(), true);
    attribute->value_ = EncodeDoubleQuotes(value);
    return attribute;
}

void XmlElement::SetTag(std::string_view tag, int rawName)
{
    tag = XmlCutAtNul(tag);
    // Everything is read before the element is cleared: the tag text may be
    // a piece of this element's own storage. With rawName 1 the whole tag
    // text is the name.
    TagReader reader{tag};
    std::string name = rawName == 1 ? std::string(tag) : XmlEncodeEntities(reader.Name());
    std::vector<std::unique_ptr<XmlAttribute>> attributes;
    if (rawName != 1)
        attributes = reader.Attributes();
    Clear();
    rawName_ = rawName;
    name_ = std::move(name);
    attributes_ = std::move(attributes);
    for (auto& a : attributes_)
        a->SetOwner(this);
}

void XmlElement::SetTag(std::u16string_view tag, int rawName) { SetTag(XmlUtf16ToUtf8(tag), rawName); }

std::string XmlElement::GetName(bool raw) const { return Read(name_, raw); }
void XmlElement::SetName(std::string_view name) { name_ = Store(name, false); }
void XmlElement::SetName(std::u16string_view name) { SetName(XmlUtf16ToUtf8(name)); }

bool XmlElement::NameIs(std::string_view decodedName) const { return DecodedEquals(name_, decodedName); }

void XmlElement::Clear()
{
    RemoveAllAttributes();
    RemoveAllChildren();
    RemoveAllComments();
    RemoveAllContents();
    RemoveAllCData();
    name_.clear();
}

// ---- Children -----------------------------------------------------------------

XmlElement* XmlElement::AddChild(std::unique_ptr<XmlElement> child)
{
    return InsertChild(children_.size(), std::move(child));
}

XmlElement* XmlElement::InsertChild(size_t index, std::unique_ptr<XmlElement> child)
{
    if (!child)
        return nullptr;
    child->parent_ = this;
    XmlElement* result = child.get();
    InsertSlot(index, std::move(child));
    return result;
}

void XmlElement::InsertSlot(size_t index, std::unique_ptr<XmlElement> child, std::string file)
{
    index = std::min(index, children_.size());
    for (UnloadedSlot& u : unloaded_) {
        if (u.index >= index)
            ++u.index;
    }
    if (!child && !file.empty())
        unloaded_.push_back({index, std::move(file)});
    children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(index), std::move(child));
}

// An empty slot's file goes to `file` when given, else it is deleted.
std::unique_ptr<XmlElement> XmlElement::TakeSlot(size_t index, std::string* file)
{
    std::unique_ptr<XmlElement> child = std::move(children_[index]);
    children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(index));
    for (auto u = unloaded_.begin(); u != unloaded_.end();) {
        if (u->index == index) {
            if (file)
                *file = std::move(u->file);
            else
                XmlSwapRemove(u->file);
            u = unloaded_.erase(u);
            continue;
        }
        if (u->index > index)
            --u->index;
        ++u;
    }
    return child;
}

void XmlElement::Drop(std::unique_ptr<XmlElement> child)
{
    if (!child)
        return;
    const auto b = std::find(borrowed_.begin(), borrowed_.end(), child.get());
    if (b != borrowed_.end()) {
        borrowed_.erase(b);
        (void)child.release();
    }
}

bool XmlElement::IsBorrowed(const XmlElement* child) const
{
    return child && std::find(borrowed_.begin(), borrowed_.end(), child) != borrowed_.end();
}

XmlElement* XmlElement::FindChild(std::string_view name, bool create, std::string_view tag, bool temporary)
{
    name = XmlCutAtNul(name);
    if (XmlElement* found = FirstDescendant(-1, [name](const XmlElement* c) { return c->NameIs(name); }))
        return found;
    if (!create)
        return nullptr;
    tag = XmlCutAtNul(tag);
    return AddChild(std::make_unique<XmlElement>(this, tag.empty() ? name : tag, 0, temporary));
}

const XmlElement* XmlElement::FindChild(std::string_view name) const
{
    return const_cast<XmlElement*>(this)->FindChild(name, false);
}

int XmlElement::FindChildIndex(std::string_view name) const
{
    name = XmlCutAtNul(name);
    for (size_t i = 0; i < children_.size(); ++i) {
        if (children_[i] && children_[i]->NameIs(name))
            return static_cast<int>(i);
    }
    return -1;
}

int XmlElement::IndexOfChild(const XmlElement* child) const
{
    if (!child)
        return -1;
    for (size_t i = 0; i < children_.size(); ++i) {
        if (children_[i].get() == child)
            return static_cast<int>(i);
    }
    return -1;
}

size_t XmlElement::RemoveChild(size_t index)
{
    if (index < children_.size())
        Drop(TakeSlot(index));
    return children_.size();
}

// An empty slot is reloaded first and stays when that fails; a borrowed child
// is taken out but not handed over, since it belongs elsewhere.
std::unique_ptr<XmlElement> XmlElement::DetachChild(size_t index)
{
    if (index >= children_.size() || !ReloadSlot(index))
        return nullptr;
    std::unique_ptr<XmlElement> child = TakeSlot(index);
    if (IsBorrowed(child.get())) {
        Drop(std::move(child));
        return nullptr;
    }
    child->parent_ = nullptr;
    return child;
}

// ---- Attributes -------------------------------------------------------------

size_t XmlElement::AddAttribute(std::unique_ptr<XmlAttribute> attribute)
{
    if (attribute) {
        attribute->SetOwner(this);
        attributes_.push_back(std::move(attribute));
    }
    return attributes_.size();
}

size_t XmlElement::AddAttribute(std::string_view name, std::string_view value)
{
    return AddAttribute(std::make_unique<XmlAttribute>(name, value, false));
}

size_t XmlElement::AddAttribute(std::u16string_view name, std::u16string_view value)
{
    return AddAttribute(XmlUtf16ToUtf8(name), XmlUtf16ToUtf8(value));
}

XmlAttribute* XmlElement::FindAttribute(std::string_view name, bool create, std::string_view value, bool temporary)
{
    name = XmlCutAtNul(name);
    for (auto& a : attributes_) {
        if (DecodedEquals(a->RawName(), name))
            return a.get();
    }
    if (!create)
        return nullptr;
    AddAttribute(std::make_unique<XmlAttribute>(name, value, false, temporary));
    return attributes_.back().get();
}

const XmlAttribute* XmlElement::FindAttribute(std::string_view name) const
{
    return const_cast<XmlElement*>(this)->FindAttribute(name, false);
}

int XmlElement::FindAttributeIndex(std::string_view name) const
{
    name = XmlCutAtNul(name);
    for (size_t i = 0; i < attributes_.size(); ++i) {
        if (DecodedEquals(attributes_[i]->RawName(), name))
            return static_cast<int>(i);
    }
    return -1;
}

void XmlElement::RemoveAttribute(size_t index) { EraseAt(attributes_, index); }

void XmlElement::RemoveAttribute(const XmlAttribute* attribute)
{
    for (size_t i = 0; i < attributes_.size(); ++i) {
        if (attributes_[i].get() == attribute) {
            EraseAt(attributes_, i);
            return;
        }
    }
}

// ---- Contents, comments, CDATA sections -------------------------------------

size_t XmlElement::AddContent(std::string_view text, int position)
{
    return AddContent(std::make_unique<XmlContent>(this, position, text, false));
}

size_t XmlElement::AddContent(std::u16string_view text, int position)
{
    return AddContent(XmlUtf16ToUtf8(text), position);
}

size_t XmlElement::AddContent(std::unique_ptr<XmlContent> content)
{
    if (content) {
        content->SetOwner(this);
        contents_.push_back(std::move(content));
    }
    return contents_.size();
}

size_t XmlElement::AddComment(std::string_view text, int position)
{
    text = XmlCutAtNul(text);
    comments_.push_back(std::make_unique<XmlComment>(this, position, text.empty() ? std::string_view(" ") : text));
    return comments_.size();
}

size_t XmlElement::AddCData(std::string_view text, int position)
{
    cdata_.push_back(std::make_unique<XmlCData>(this, position, text));
    return cdata_.size();
}

void XmlElement::RemoveContent(size_t index) { EraseAt(contents_, index); }
void XmlElement::RemoveComment(size_t index) { EraseAt(comments_, index); }
void XmlElement::RemoveCData(size_t index) { EraseAt(cdata_, index); }
void XmlElement::RemoveAllAttributes() { attributes_.clear(); }
void XmlElement::RemoveAllChildren()
{
    std::vector<std::unique_ptr<XmlElement>> owned;
    ReleaseChildren(owned);
}
void XmlElement::RemoveAllComments() { comments_.clear(); }
void XmlElement::RemoveAllContents() { contents_.clear(); }
void XmlElement::RemoveAllCData() { cdata_.clear(); }

// ---- Copies -------------------------------------------------------------------

std::unique_ptr<XmlElement> XmlElement::Duplicate(XmlElement* newParent) const
{
    ReloadTree();
    return CopyLoaded(newParent);
}

// Empty slots that could not be reloaded are left out of the copy.
std::unique_ptr<XmlElement> XmlElement::CopyLoaded(XmlElement* newParent) const
{
    auto copy = std::make_unique<XmlElement>(newParent);
    copy->name_ = name_;
    copy->rawName_ = rawName_;
    copy->temporary_ = temporary_;
    copy->userValue_ = userValue_;
    copy->format_ = format_;
    for (const auto& a : attributes_)
        copy->AddAttribute(std::make_unique<XmlAttribute>(a->GetName(), a->GetValue(), false, a->IsTemporary()));
    for (const auto& c : contents_)
        copy->AddContent(std::make_unique<XmlContent>(*c));
    for (const auto& c : comments_)
        copy->comments_.push_back(std::make_unique<XmlComment>(copy.get(), c->Position(), c->Text()));
    for (const auto& c : cdata_)
        copy->cdata_.push_back(std::make_unique<XmlCData>(copy.get(), c->Position(), c->Text()));
    for (const auto& child : children_) {
        if (child)
            copy->children_.push_back(child->CopyLoaded(copy.get()));
    }
    return copy;
}

int XmlElement::CopyFrom(const XmlElement* source)
{
    if (!source)
        return 0;
    CopyTree(*source);
    return 1;
}

void XmlElement::CopyTree(const XmlElement& source)
{
    // Copying from this element or from inside it: work from a duplicate,
    // since clearing this element destroys the source.
    for (const XmlElement* e = &source; e; e = e->parent_) {
        if (e == this) {
            const std::unique_ptr<XmlElement> copy = source.Duplicate();
            CopyTree(*copy);
            return;
        }
    }

    // The name and attributes come from the source's start tag as the writer
    // gives it in stored form, read back as tag text.
    std::string tag = "<" + source.name_;
    for (const auto& a : source.attributes_) {
        tag += ' ';
        tag += a->RawName();
        tag += "=\"";
        tag += a->RawValue();
        tag += '"';
    }
    tag += '>';
    SetTag(tag, 0);

    // Each text stays between the children the writer puts it between;
    // texts that come out next to each other become one, as they read back.
    size_t next = 0;
    for (size_t i = 0; i < source.children_.size(); ++i) {
        next = CopyTexts(source, next, i);
        if (!source.children_[i])
            continue;
        auto copy = std::make_unique<XmlElement>();
        copy->CopyTree(*source.children_[i]);
        AddChild(std::move(copy));
    }
    CopyTexts(source, next, std::numeric_limits<size_t>::max());
}

// The source's texts from `next` on that the writer puts before its child
// `child`, decoded and joined, as one text before this element's next child.
// Returns the source's next text.
size_t XmlElement::CopyTexts(const XmlElement& source, size_t next, size_t child)
{
    std::string text;
    const size_t first = next;
    for (; next < source.contents_.size(); ++next) {
        const int position = source.contents_[next]->Position();
        if (position >= 0 && static_cast<size_t>(position) > child)
            break;
        text += source.contents_[next]->GetValue(false);
    }
    if (next > first)
        AddContent(text, static_cast<int>(children_.size()));
    return next;
}

// Makes this element what CopyFrom of a freshly parsed root gives, reusing the
// parsed tree instead of building a second one. For a tree the parser built,
// reading a written start tag back gives the same attributes and the name
// encoded once more; texts are decoded and encoded again and keep their
// places between the children; comments and CDATA sections go, and the texts
// they stood between become one. Texts are also trimmed of white space
// written as references, as literal white space is, so that a line reads the
// same after another round.
void XmlElement::TakeParsedTree(XmlElement& root)
{
    static constexpr std::string_view kSpecial = "&<>\"'";
    std::vector<XmlElement*> pending{&root};
    while (!pending.empty()) {
        XmlElement* e = pending.back();
        pending.pop_back();
        if (e->name_.find_first_of(kSpecial) != std::string::npos)
            e->name_ = XmlEncodeEntities(e->name_);
        e->comments_.clear();
        e->cdata_.clear();
        std::vector<std::unique_ptr<XmlContent>> contents;
        for (auto& c : e->contents_) {
            if (c->RawValue().find_first_of(kSpecial) != std::string::npos) {
                const std::string text = c->GetValue(false);
                const std::string_view trimmed = XmlTrimSpace(text);
                if (trimmed.empty())
                    continue;
                c->SetValue(trimmed, false);
            }
            // The parser adds texts in document order: one of the same
            // place follows the text it joins.
            if (!contents.empty() && contents.back()->Position() == c->Position())
                contents.back()->SetValue(contents.back()->RawValue() + c->RawValue(), true);
            else
                contents.push_back(std::move(c));
        }
        e->contents_ = std::move(contents);
        for (const auto& child : e->children_)
            pending.push_back(child.get());
    }

    Adopt(root);
    rawName_ = 0;
}

void XmlElement::Adopt(XmlElement& from)
{
    Clear();
    name_ = std::move(from.name_);
    attributes_ = std::move(from.attributes_);
    children_ = std::move(from.children_);
    contents_ = std::move(from.contents_);
    comments_ = std::move(from.comments_);
    cdata_ = std::move(from.cdata_);
    for (auto& a : attributes_)
        a->SetOwner(this);
    for (auto& c : children_)
        c->parent_ = this;
    for (auto& c : contents_)
        c->SetOwner(this);
    for (auto& c : comments_)
        c->SetOwner(this);
    for (auto& c : cdata_)
        c->SetOwner(this);
}
