// The path interface: parse, find by slash path, read and change texts and
// existing attributes.
#include "core/xml/XmlDocument.h"
#include "core/xml/XmlElement.h"

using nk::kXmlKindMemory;
using nk::XmlCutAtNul;
using nk::XmlUtf16ToUtf8;

// A null pointer is parsed as empty text.
int XmlElement::Parse(const char* text) { return Parse(std::string_view(text ? text : "")); }

int XmlElement::Parse(std::string_view text)
{
    // The text is parsed into a temporary document. This method fails with -1 when no root results
    // or the status is 2. Otherwise the parsed root is detached, so it outlives the document, and
    // handed to TakeParsedTree.
    XmlDocument document;
    document.Load(text, kXmlKindMemory);
    if (!document.Root() || document.Status() == 2)
        return -1;
    const std::unique_ptr<XmlElement> root = document.DetachRoot();
    TakeParsedTree(*root);
    return 0;
}

// UTF-16 text is converted to UTF-8 and goes through the same parse.
int XmlElement::Parse(std::u16string_view text) { return Parse(std::string_view(XmlUtf16ToUtf8(text))); }

XmlElement* XmlElement::FindByPath(std::string_view path)
{
    path = XmlCutAtNul(path);
    if (path.empty())
        return nullptr;
    // A path equal to this element's own name, as NameIs judges it, selects the element itself
    // before any search. So "a" on an element named "a" returns that element, not a descendant
    // "a".
    if (NameIs(path))
        return this;
    // Every segment, empty ones included, selects the first descendant of
    // that name below the element the previous segment selected.
    XmlElement* current = this;
    size_t start = 0;
    for (;;) {
        const size_t slash = path.find('/', start);
        const std::string_view segment = path.substr(start, slash == std::string_view::npos ? std::string_view::npos
                                                                                            : slash - start);
        current = current->FindChild(segment);
        // The first segment that selects nothing ends the walk with null; otherwise the last
        // segment's element is returned.
        if (!current || slash == std::string_view::npos)
            return current;
        start = slash + 1;
    }
}

const XmlElement* XmlElement::FindByPath(std::string_view path) const
{
    return const_cast<XmlElement*>(this)->FindByPath(path);
}

int XmlElement::GetText(std::string_view path, std::string& out) const
{
    const XmlElement* e = FindByPath(path);
    if (!e)
        return -1;
    // Only the first content counts. An element without contents gives an empty text and still
    // returns 0.
    out = e->contents_.empty() ? std::string() : e->contents_.front()->GetValue(false);
    return 0;
}

int XmlElement::GetAttribute(std::string_view path, std::string_view name, std::string& out) const
{
    // The output is cleared first, so a failed lookup leaves it empty; GetText leaves its output
    // untouched on -1.
    out.clear();
    const XmlElement* e = FindByPath(path);
    const XmlAttribute* a = e ? e->FindAttribute(name) : nullptr;
    if (!a)
        return -1;
    out = a->GetValue(false);
    return 0;
}

int XmlElement::SetText(std::string_view path, std::string_view value)
{
    XmlElement* e = FindByPath(path);
    if (!e)
        return -1;
    // A new content is added only when there is none; otherwise just the first content's value is
    // replaced.
    if (e->contents_.empty())
        e->AddContent(value, 0);
    else
        e->contents_.front()->SetValue(value, false);
    return 0;
}

int XmlElement::SetAttribute(std::string_view path, std::string_view name, std::string_view value)
{
    XmlElement* e = FindByPath(path);
    XmlAttribute* a = e ? e->FindAttribute(name, false) : nullptr;
    // Nothing is created here: -1 when either the element or the attribute is missing.
    if (!a)
        return -1;
    a->SetValue(value, false);
    return 0;
}
