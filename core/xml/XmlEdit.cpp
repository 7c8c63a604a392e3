// Tree inspection and editing: depth, siblings, descendants, moving,
// replacing, sorting and merging children, temporary and borrowed children.
#include <algorithm>
#include <cctype>
#include <utility>

#include "core/xml/XmlDocument.h"
#include "core/xml/XmlElement.h"

using nk::XmlCutAtNul;

namespace {

// Byte-wise comparison with ASCII letters folded to lower case.
bool LessIgnoringCase(const std::string& a, const std::string& b)
{
    // Casting each char to unsigned char before std::tolower keeps bytes above 127 inside the
    // range tolower accepts; "alpha" sorts before "Beta" because 'a' is compared with 'b'.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
}

}  // namespace

int XmlElement::GetDepth() const
{
    // Counts the ancestors up the parent_ chain, so an element with no parent has depth 0 and its
    // direct child has depth 1.
    int depth = 0;
    for (const XmlElement* e = parent_; e; e = e->parent_)
        ++depth;
    return depth;
}

XmlElement* XmlElement::NextSibling() const
{
    // The position comes from the parent's slot list; -1 means there is no parent or this element
    // is not in its children_.
    const int i = parent_ ? parent_->IndexOfChild(this) : -1;
    if (i < 0)
        return nullptr;
    // Empty slots (null entries in children_) are passed over, so the result is the next loaded
    // child and not simply index + 1.
    for (size_t k = static_cast<size_t>(i) + 1; k < parent_->children_.size(); ++k) {
        if (parent_->children_[k])
            return parent_->children_[k].get();
    }
    return nullptr;
}

XmlElement* XmlElement::PreviousSibling() const
{
    const int i = parent_ ? parent_->IndexOfChild(this) : -1;
    // With no parent, or when this element is not found, i is -1, the loop starts at -2 and never
    // runs.
    for (int k = i - 1; k >= 0; --k) {
        if (parent_->children_[static_cast<size_t>(k)])
            return parent_->children_[static_cast<size_t>(k)].get();
    }
    return nullptr;
}

XmlElement* XmlElement::FindChildByAttribute(std::string_view name, std::string_view value)
{
    // The value is cut at its first NUL before matching; the first child that has the attribute
    // with an equal value wins.
    value = XmlCutAtNul(value);
    for (const auto& c : children_) {
        const XmlAttribute* a = c ? c->FindAttribute(name) : nullptr;
        if (a && a->GetValue() == value)
            return c.get();
    }
    return nullptr;
}

const XmlElement* XmlElement::FindChildByAttribute(std::string_view name, std::string_view value) const
{
    return const_cast<XmlElement*>(this)->FindChildByAttribute(name, value);
}

size_t XmlElement::CollectDescendants(std::vector<XmlElement*>& out, int depth) const
{
    // The output is cleared even when depth is 0; the callback returns false each time, which
    // keeps the walk going until every descendant in range has been collected.
    out.clear();
    if (depth == 0)
        return 0;
    FirstDescendant(depth, [&](XmlElement* c) {
        out.push_back(c);
        return false;
    });
    return out.size();
}

size_t XmlElement::CountDescendants(int depth) const
{
    size_t count = 0;
    // This element starts at level 1. Each popped element adds all of its slots, empty ones
    // included, but is only expanded while level <= depth or depth is negative. With depth 1,
    // [A[B,C]] counts A and is not descended, giving 1.
    std::vector<std::pair<const XmlElement*, int>> pending{{this, 1}};
    while (!pending.empty()) {
        const auto [e, level] = pending.back();
        pending.pop_back();
        count += e->children_.size();
        if (depth >= 0 && level > depth)
            continue;
        for (const auto& c : e->children_) {
            if (c)
                pending.emplace_back(c.get(), level + 1);
        }
    }
    return count;
}

XmlElement* XmlElement::MoveChild(size_t from, size_t to)
{
    if (from >= children_.size() || to >= children_.size())
        return nullptr;
    std::string file;
    // The file of an unloaded slot is carried along, so the empty slot keeps its file after the
    // move. Since `to` applies after removal, moving 0 to 2 in [A,B,C] gives [B,C,A].
    std::unique_ptr<XmlElement> child = TakeSlot(from, &file);
    XmlElement* moved = child.get();
    InsertSlot(to, std::move(child), std::move(file));
    return moved;
}

bool XmlElement::ReplaceChild(size_t index, std::unique_ptr<XmlElement> child, std::unique_ptr<XmlElement>* old)
{
    if (index >= children_.size() || !child)
        return false;
    // The old child is reloaded to be handed back; when that fails its file
    // goes with the slot.
    if (old)
        ReloadSlot(index);
    // No file pointer is passed, so an empty slot that could not be reloaded has its file deleted
    // here.
    std::unique_ptr<XmlElement> previous = TakeSlot(index);
    child->parent_ = this;
    InsertSlot(index, std::move(child));
    // A borrowed old child is released, not destroyed; after the move `previous` is null, so `old`
    // ends up reset.
    if (IsBorrowed(previous.get()))
        Drop(std::move(previous));
    if (previous && old) {
        previous->parent_ = nullptr;
        *old = std::move(previous);
    } else if (old) {
        old->reset();
    }
    return true;
}

void XmlElement::SortChildren(const ChildOrder& less)
{
    // Sorting needs the children themselves; slots that stay empty go last.
    ReloadAll();
    // The files of unloaded slots are indexed by slot, so each empty slot keeps its own file while
    // the loaded children are gathered in order.
    std::vector<std::string> files(children_.size());
    for (UnloadedSlot& u : unloaded_)
        files[u.index] = std::move(u.file);
    unloaded_.clear();
    std::vector<std::unique_ptr<XmlElement>> loaded;
    std::vector<std::string> emptySlots;
    for (size_t i = 0; i < children_.size(); ++i) {
        if (children_[i])
            loaded.push_back(std::move(children_[i]));
        else
            emptySlots.push_back(std::move(files[i]));
    }
    const auto order = [&less](const std::unique_ptr<XmlElement>& a, const std::unique_ptr<XmlElement>& b) {
        return less ? less(*a, *b) : LessIgnoringCase(a->GetName(), b->GetName());
    };
    // stable_sort keeps children with equal keys in their earlier order. Without a comparator they
    // are ordered by name, ignoring case.
    std::stable_sort(loaded.begin(), loaded.end(), order);
    children_ = std::move(loaded);
    for (std::string& file : emptySlots)
        InsertSlot(children_.size(), nullptr, std::move(file));
}

void XmlElement::SortAttributes(const AttributeOrder& less)
{
    std::stable_sort(attributes_.begin(), attributes_.end(),
                     [&less](const std::unique_ptr<XmlAttribute>& a, const std::unique_ptr<XmlAttribute>& b) {
                         return less ? less(*a, *b) : LessIgnoringCase(a->GetName(), b->GetName());
                     });
}

void XmlElement::Merge(const XmlElement& other, bool overwrite)
{
    // An explicit stack of (target, source, next child of the source) does what
    // a recursion would, in the same order, without its depth.
    struct Frame {
        XmlElement* target;
        const XmlElement* source;
        size_t next;
    };
    // Attributes are merged only on a frame's first visit (next == 0); `mine != &a` stops a
    // self-merge from setting a value from itself.
    std::vector<Frame> stack{{this, &other, 0}};
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next == 0) {
            for (size_t k = 0; k < f.source->attributes_.size(); ++k) {
                const XmlAttribute& a = *f.source->attributes_[k];
                XmlAttribute* mine = f.target->FindAttribute(a.GetName(), false);
                if (!mine)
                    f.target->AddAttribute(std::make_unique<XmlAttribute>(a.RawName(), a.RawValue(), true));
                else if (overwrite && mine != &a)
                    mine->SetValue(a.RawValue(), true);
            }
        }
        if (f.next >= f.source->children_.size()) {
            stack.pop_back();
            continue;
        }
        // `f` is not used after push_back below, which matters because growing the stack can
        // reallocate and leave that reference dangling.
        const XmlElement* child = f.source->children_[f.next++].get();
        if (!child)
            continue;
        XmlElement* target = f.target;
        // A source child with a match from FindChild is merged into it; otherwise a full duplicate
        // is appended.
        if (XmlElement* same = target->FindChild(child->GetName()))
            stack.push_back({same, child, 0});
        else
            target->AddChild(child->Duplicate());
    }
}

size_t XmlElement::RemoveTemporaryChildren(bool recursive)
{
    size_t removed = 0;
    VisitTree(recursive, [&removed](XmlElement& e) {
        // Going from the last slot down means removing slot i-1 never shifts a slot that has not
        // been checked yet.
        for (size_t i = e.children_.size(); i > 0; --i) {
            const XmlElement* c = e.children_[i - 1].get();
            if (c && c->temporary_) {
                e.RemoveChild(i - 1);
                ++removed;
            }
        }
    });
    return removed;
}

size_t XmlElement::RemoveTemporaryAttributes(bool recursive)
{
    size_t removed = 0;
    VisitTree(recursive, [&removed](XmlElement& e) {
        const size_t before = e.attributes_.size();
        e.attributes_.erase(std::remove_if(e.attributes_.begin(), e.attributes_.end(),
                                           [](const std::unique_ptr<XmlAttribute>& a) { return a->IsTemporary(); }),
                            e.attributes_.end());
        // The count is the size difference left by the erase-remove.
        removed += before - e.attributes_.size();
    });
    return removed;
}

int XmlElement::AddBorrowedChild(XmlElement* child, size_t index)
{
    // An ancestor (or this element) among its own descendants would make
    // every walk over the tree endless.
    for (const XmlElement* e = this; e; e = e->parent_) {
        if (e == child)
            return -1;
    }
    if (!child)
        return -1;
    const bool append = index >= children_.size();
    // Recording the pointer in borrowed_ makes removal and destruction release the child instead
    // of deleting it.
    borrowed_.push_back(child);
    InsertSlot(index, std::unique_ptr<XmlElement>(child));
    return static_cast<int>(append ? children_.size() : index);
}

size_t XmlElement::RemoveBorrowedChildren()
{
    size_t removed = 0;
    // Walking backwards keeps indices stable, and Drop releases each borrowed child without
    // destroying it.
    for (size_t i = children_.size(); i > 0; --i) {
        if (IsBorrowed(children_[i - 1].get())) {
            Drop(TakeSlot(i - 1));
            ++removed;
        }
    }
    borrowed_.clear();
    return removed;
}

size_t XmlDocument::RemoveTemporary(bool recursive)
{
    if (!root_)
        return 0;
    // Temporary children are removed first, so attributes are only removed from the elements that
    // remain.
    return root_->RemoveTemporaryChildren(recursive) + root_->RemoveTemporaryAttributes(recursive);
}
