// Tree inspection: comparison, integrity test, memory estimate, compaction.
// Every walk uses an explicit stack, so a deep tree never recurses, and
// passes over the empty slot of an unloaded child.
#include <utility>
#include <vector>

#include "core/xml/XmlDocument.h"
#include "core/xml/XmlElement.h"

namespace {

// Two lists match only with equal length and, index by index, the same position and the same exact
// text.
template <class Item>
bool SameVerbatim(const std::vector<std::unique_ptr<Item>>& a, const std::vector<std::unique_ptr<Item>>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i]->Position() != b[i]->Position() || a[i]->Text() != b[i]->Text())
            return false;
    }
    return true;
}

// A binary content never equals a text content. Binary ones compare their bytes and text ones
// their stored, encoded text.
bool SameContent(const XmlContent& a, const XmlContent& b)
{
    if (a.Position() != b.Position() || a.IsBinary() != b.IsBinary())
        return false;
    return a.IsBinary() ? a.Bytes() == b.Bytes() : a.RawValue() == b.RawValue();
}

template <class Item>
size_t PointerSlots(const std::vector<std::unique_ptr<Item>>& items)
{
    // Counts capacity, not size, so slots reserved but unused are included. With capacity 8 and
    // 8-byte pointers this gives 64.
    return items.capacity() * sizeof(void*);
}

template <class Item>
size_t VerbatimUsage(const std::vector<std::unique_ptr<Item>>& items)
{
    // Each item adds its object size plus its text's capacity to the slot estimate.
    size_t size = PointerSlots(items);
    for (const auto& c : items)
        size += sizeof(Item) + c->Text().capacity();
    return size;
}

}  // namespace

// ---- Element ---------------------------------------------------------------------

int XmlElement::Compare(const XmlElement* other) const
{
    // A null other counts as different, so only a real tree can compare equal.
    if (!other)
        return 1;
    // The node's own items, then its children pair by pair; a pair in which
    // either slot is empty is not compared.
    const auto sameNode = [](const XmlElement& a, const XmlElement& b) {
        // The child counts are checked here, so the pair loop below can index b's children with
        // a's indices. Attributes and contents must match in order, so the same attributes in
        // another order give 1.
        if (a.name_ != b.name_ || a.attributes_.size() != b.attributes_.size() ||
            a.contents_.size() != b.contents_.size() || a.children_.size() != b.children_.size())
            return false;
        for (size_t i = 0; i < a.attributes_.size(); ++i) {
            if (a.attributes_[i]->RawName() != b.attributes_[i]->RawName() ||
                a.attributes_[i]->RawValue() != b.attributes_[i]->RawValue())
                return false;
        }
        // Contents are compared one by one and position by position. Stored texts are compared
        // without decoding, so two encodings of one text differ.
        for (size_t i = 0; i < a.contents_.size(); ++i) {
            if (!SameContent(*a.contents_[i], *b.contents_[i]))
                return false;
        }
        return SameVerbatim(a.comments_, b.comments_) && SameVerbatim(a.cdata_, b.cdata_);
    };
    // The stack holds pairs of nodes still to compare. The order they are popped in never changes
    // the result, because any unequal pair returns 1 at once.
    std::vector<std::pair<const XmlElement*, const XmlElement*>> pending{{this, other}};
    while (!pending.empty()) {
        const auto [a, b] = pending.back();
        pending.pop_back();
        if (!sameNode(*a, *b))
            return 1;
        for (size_t i = 0; i < a->children_.size(); ++i) {
            if (a->children_[i] && b->children_[i])
                pending.emplace_back(a->children_[i].get(), b->children_[i].get());
        }
    }
    return 0;
}

bool XmlElement::IntegrityTest() const
{
    std::vector<const XmlElement*> pending{this};
    while (!pending.empty()) {
        const XmlElement* e = pending.back();
        pending.pop_back();
        // Unlike the other walks, an empty slot of an unloaded child fails the test rather than
        // being skipped. CDATA sections are not checked.
        if (e->name_.empty())
            return false;
        for (const auto& a : e->attributes_) {
            if (a->RawName().empty())
                return false;
        }
        for (const auto& c : e->comments_) {
            if (c->Text().empty())
                return false;
        }
        for (const auto& c : e->contents_) {
            // A binary content holds its data in bytes and keeps an empty text, so it passes.
            if (!c->IsBinary() && c->RawValue().empty())
                return false;
        }
        for (const auto& c : e->children_) {
            if (!c)
                return false;
            pending.push_back(c.get());
        }
    }
    return true;
}

size_t XmlElement::MemoryUsage() const
{
    size_t size = 0;
    std::vector<const XmlElement*> pending{this};
    while (!pending.empty()) {
        const XmlElement* e = pending.back();
        pending.pop_back();
        // Loaded elements only: an unloaded child's empty slot adds nothing beyond its pointer
        // slot.
        size += sizeof(XmlElement) + e->name_.capacity();
        size += PointerSlots(e->children_) + PointerSlots(e->attributes_) + PointerSlots(e->contents_);
        for (const auto& a : e->attributes_)
            size += sizeof(XmlAttribute) + a->RawName().capacity() + a->RawValue().capacity();
        for (const auto& c : e->contents_)
            size += sizeof(XmlContent) + c->RawValue().capacity() + c->Bytes().capacity();
        size += VerbatimUsage(e->comments_) + VerbatimUsage(e->cdata_);
        for (const auto& c : e->children_) {
            if (c)
                pending.push_back(c.get());
        }
    }
    return size;
}

void XmlElement::Compact()
{
    // The recursive visit reaches each loaded descendant. Contents and CDATA arrays keep their
    // capacity.
    VisitTree(true, [](XmlElement& e) {
        e.children_.shrink_to_fit();
        e.attributes_.shrink_to_fit();
        e.comments_.shrink_to_fit();
    });
}

// ---- Header ----------------------------------------------------------------------

int XmlHeader::Compare(const XmlHeader* other) const
{
    // The declaration must match exactly.
    if (!other || declaration_ != other->declaration_)
        return 1;
    // The prolog is compared only when both sides have one, so an empty prolog matches any prolog.
    if (!prolog_.empty() && !other->prolog_.empty() && prolog_ != other->prolog_)
        return 1;
    return SameVerbatim(comments_, other->comments_) ? 0 : 1;
}

bool XmlHeader::IntegrityTest() const
{
    for (const auto& c : comments_) {
        if (c->Text().empty())
            return false;
    }
    return true;
}

size_t XmlHeader::MemoryUsage() const
{
    return sizeof(XmlHeader) + VerbatimUsage(comments_) + declaration_.capacity() + prolog_.capacity();
}

void XmlHeader::Compact() { comments_.shrink_to_fit(); }

// ---- Document --------------------------------------------------------------------

int XmlDocument::Compare(const XmlDocument* other) const
{
    if (!other)
        return 1;
    // A missing header equals only another missing header. A document with a header and one
    // without compare as different, 1.
    const bool headersEqual = header_ && other->header_ ? header_->Compare(other->header_.get()) == 0
                                                        : !header_ && !other->header_;
    // The roots follow the same rule as the headers: both present and equal, or both missing.
    const bool rootsEqual = root_ && other->root_ ? root_->Compare(other->root_.get()) == 0 : !root_ && !other->root_;
    return headersEqual && rootsEqual ? 0 : 1;
}

bool XmlDocument::IntegrityTest() const
{
    // A document without a header, with an empty declaration or without a root fails, even when
    // its root tree passes.
    return header_ && !header_->Declaration().empty() && header_->IntegrityTest() && root_ && root_->IntegrityTest();
}

size_t XmlDocument::MemoryUsage() const
{
    // A missing header or root adds 0.
    return (header_ ? header_->MemoryUsage() : 0) + (root_ ? root_->MemoryUsage() : 0);
}

void XmlDocument::Compact()
{
    // Header and root are compacted independently; a missing one is skipped.
    if (header_)
        header_->Compact();
    if (root_)
        root_->Compact();
}
