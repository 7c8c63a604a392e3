// Backslash key paths: finding an element by the names of direct children,
// and an element's own path below the root.
#include "core/xml/XmlElement.h"

using nk::XmlCutAtNul;

XmlElement* XmlElement::FindByKeyPath(std::string_view path)
{
    path = XmlCutAtNul(path);
    XmlElement* current = this;
    if (path.empty())
        return current;
    size_t start = 0;
    for (;;) {
        const size_t slash = path.find('\\', start);
        const std::string_view segment = path.substr(start, slash == std::string_view::npos ? std::string_view::npos
                                                                                            : slash - start);
        XmlElement* next = current->Child(static_cast<size_t>(current->FindChildIndex(segment)));
        if (!next)
            return nullptr;
        current = next;
        if (slash == std::string_view::npos)
            return current;
        start = slash + 1;
    }
}

const XmlElement* XmlElement::FindByKeyPath(std::string_view path) const
{
    return const_cast<XmlElement*>(this)->FindByKeyPath(path);
}

std::string XmlElement::GetFullName(bool raw) const
{
    // The chain is gathered upwards, then joined from the top down.
    std::vector<const XmlElement*> chain;
    for (const XmlElement* e = this; e->parent_; e = e->parent_)
        chain.push_back(e);
    std::string name;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (it != chain.rbegin())
            name += '\\';
        name += (*it)->GetName(raw);
    }
    return name;
}
