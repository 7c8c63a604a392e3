// The profile interface: values by section and key in a document or a file.
#include "core/xml/XmlProfile.h"

#include "core/xml/XmlBase64.h"

#include <algorithm>
#include <cerrno>
#include <memory>

#include <iconv.h>
#include <langinfo.h>
#include <sys/stat.h>

using nk::kXmlKindFile;
using nk::kXmlKindMemory;
using nk::kXmlMaxDepth;
using nk::XmlBinaryBytes;
using nk::XmlBinaryText;
using nk::XmlCutAtNul;
using nk::XmlUtf16ToUtf8;

namespace {

// The segments of a section; empty segments (doubled or trailing
// backslashes) name nothing.
std::vector<std::string_view> Segments(std::string_view section)
{
    std::vector<std::string_view> segments;
    section = XmlCutAtNul(section);
    size_t start = 0;
    // "<=" lets the text after the last backslash form a segment. For "a\\\\b\\" (a, two
    // backslashes, b, backslash), the segments are "a" and "b", and the empty ones are skipped.
    // The empty section gives no segments, so the root is selected.
    while (start <= section.size()) {
        // std::min turns npos into the text's end, so the last segment ends there and start passes
        // the size, ending the loop.
        const size_t end = std::min(section.find('\\', start), section.size());
        if (end > start)
            segments.push_back(section.substr(start, end - start));
        start = end + 1;
    }
    return segments;
}

// The section's element, or null when a segment is missing; with `create`,
// missing segments are appended as new children made from their text.
XmlElement* Section(XmlElement* root, std::string_view section, bool create)
{
    XmlElement* e = root;
    for (const std::string_view segment : Segments(section)) {
        // Once a segment was missing without `create`, each later segment returns null here. After
        // the last segment, a null `e` is returned as it is.
        if (!e)
            return nullptr;
        // One level per segment: only direct children are searched, never deeper descendants.
        XmlElement* next = e->Child(static_cast<size_t>(e->FindChildIndex(segment)));
        // The new child is appended with `e` as its parent and the segment text as its name.
        if (!next && create)
            next = e->AddChild(std::make_unique<XmlElement>(e, segment));
        e = next;
    }
    return e;
}

// What the file named holds, ready to be changed and saved: a missing file
// gives an empty document; null when the file exists but cannot be read or
// does not parse, since saving it would destroy what was not read.
std::unique_ptr<XmlDocument> LoadForChange(std::string_view fileName)
{
    const std::string name(XmlCutAtNul(fileName));
    if (name.empty())
        return nullptr;
    auto document = std::make_unique<XmlDocument>();
    struct stat info;
    // Only a missing file (ENOENT) still gives a document. Any other stat failure, such as a
    // denied path, gives null.
    if (lstat(name.c_str(), &info) != 0) {
        if (errno != ENOENT)
            return nullptr;
        document->Load(name, kXmlKindFile);
        return document;
    }
    // An existing file is read into memory first, so a read failure gives null before any parse.
    const std::optional<std::string> text = XmlReadFile(name);
    if (!text)
        return nullptr;
    document->Load(*text, kXmlKindMemory);
    // Status 2 is the same value Parse treats as failure.
    if (document->Status() == 2)
        return nullptr;
    return document;
}

// Runs the change on the document, or on the file loaded for it and then
// saved; 1 when changed (and saved), else 0.
template <class Change>
int ChangeProfile(std::string_view fileName, XmlDocument* document, Change change)
{
    if (document)
        return change(*document) ? 1 : 0;
    const std::unique_ptr<XmlDocument> loaded = LoadForChange(fileName);
    // A change that reports false leaves the file unwritten, for example a refused depth or a
    // missing element to rename.
    if (!loaded || !change(*loaded))
        return 0;
    // The save's result becomes the function's result.
    return loaded->Save(std::string(XmlCutAtNul(fileName)), true, kXmlKindFile);
}

// Runs the reader on the document, or on the file loaded for the one call.
template <class Reader>
auto ReadProfile(std::string_view fileName, XmlDocument* document, Reader reader)
{
    // The const view keeps a reader from changing the caller's document.
    if (document)
        return reader(static_cast<const XmlDocument&>(*document));
    // The load's status is not checked. A file that gives no root makes GetValue return an empty
    // value, so getters fall back to their defaults.
    const XmlDocument loaded(XmlCutAtNul(fileName), kXmlKindFile);
    return reader(loaded);
}

// Numbers are formatted and read as typed attribute values are.
template <class Set>
std::string Formatted(Set set)
{
    // The number is written into a throwaway attribute by its typed setter and read back as text.
    // The default thus takes the same form as a stored value.
    XmlAttribute value("value", std::string_view());
    set(value);
    return value.GetValue(false);
}

// The text is wrapped in a temporary attribute so the typed getters parse it.
XmlAttribute Value(const std::string& text) { return XmlAttribute("value", text); }

// The text converted between two character sets; the text itself when either
// is unknown or the text does not convert.
std::string Convert(const std::string& text, const std::string& to, const std::string& from)
{
    const iconv_t cd = iconv_open(to.c_str(), from.c_str());
    // iconv_open reports an unknown character set with (iconv_t)-1.
    if (cd == reinterpret_cast<iconv_t>(-1))
        return text;
    std::string out;
    // iconv takes a non-const input pointer, so the text is copied.
    std::string in = text;
    char* inPtr = in.data();
    size_t inLeft = in.size();
    char buffer[1024];
    bool ok = true;
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        const size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        out.append(buffer, sizeof buffer - outLeft);
        // E2BIG only means the buffer is full. The converted part is already appended, and the
        // loop goes on with a fresh buffer. Any other error, such as an invalid sequence, abandons
        // the conversion.
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            ok = false;
            break;
        }
    }
    if (ok) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        // A call with null input flushes any closing shift sequence of a stateful encoding.
        if (iconv(cd, nullptr, nullptr, &outPtr, &outLeft) == static_cast<size_t>(-1))
            ok = false;
        out.append(buffer, sizeof buffer - outLeft);
    }
    iconv_close(cd);
    // All or nothing: partial output is never returned.
    return ok ? out : text;
}

// The character set of a code page number: 0 is the locale's.
std::string CodePageName(unsigned codePage)
{
    // For example, 1252 becomes "CP1252"; whether iconv knows such a name depends on the system.
    return codePage == 0 ? std::string(nl_langinfo(CODESET)) : "CP" + std::to_string(codePage);
}

}  // namespace

// ---- XmlDocument ---------------------------------------------------------------

std::string XmlDocument::GetValue(std::string_view section, std::string_view key) const
{
    // A document without a root gives an empty value. Section returns that null root for the empty
    // section, and null at the first segment otherwise.
    const XmlElement* e = Section(root_.get(), section, false);
    const XmlAttribute* a = e ? e->FindAttribute(key) : nullptr;
    return a ? a->GetValue(false) : std::string();
}

bool XmlDocument::SetValue(std::string_view section, std::optional<std::string_view> key,
                           std::optional<std::string_view> value)
{
    // A tree deeper than the parser reads would not load again.
    if (Segments(section).size() >= kXmlMaxDepth)
        return false;
    // An empty document gets a root first, so a setter builds the tree from nothing.
    if (!root_)
        root_ = std::make_unique<XmlElement>();
    // With `create` set, missing segments are added, and the steps below use `e` without a null
    // check.
    XmlElement* e = Section(root_.get(), section, true);
    if (!key) {
        XmlElement* parent = e->Parent();
        // The root has no parent to be removed from, so clearing the empty section replaces the
        // whole tree with a new empty root.
        if (!parent)
            root_ = std::make_unique<XmlElement>();
        else
            parent->RemoveChild(static_cast<size_t>(parent->IndexOfChild(e)));
        return true;
    }
    if (!value) {
        // With a key but no value, the attribute is removed; true is returned whether or not it
        // existed.
        e->RemoveAttribute(e->FindAttribute(*key));
        return true;
    }
    // Once the depth check passes, setting a value always reports true.
    e->FindAttribute(*key, true)->SetValue(*value, false);
    return true;
}

// ---- Reading -------------------------------------------------------------------

std::string XmlGetString(std::string_view section, std::string_view key, std::string_view defaultValue,
                         std::string_view fileName, XmlDocument* document)
{
    std::string value = ReadProfile(fileName, document, [&](const XmlDocument& d) { return d.GetValue(section, key); });
    // An empty stored value counts as missing, so it reads back as the default.
    return value.empty() ? std::string(XmlCutAtNul(defaultValue)) : value;
}

int32_t XmlGetInt(std::string_view section, std::string_view key, int32_t defaultValue, std::string_view fileName,
                  XmlDocument* document)
{
    const std::string fallback = Formatted([&](XmlAttribute& a) { a.SetInt(defaultValue); });
    // The default is formatted first, so stored and missing values pass through the same GetInt
    // parse. For example, a missing key with default 42 gives the text of 42, read back as 42.
    return Value(XmlGetString(section, key, fallback, fileName, document)).GetInt();
}

uint32_t XmlGetUInt(std::string_view section, std::string_view key, uint32_t defaultValue, std::string_view fileName,
                    XmlDocument* document)
{
    const std::string fallback = Formatted([&](XmlAttribute& a) { a.SetUInt(defaultValue); });
    return Value(XmlGetString(section, key, fallback, fileName, document)).GetUInt();
}

int64_t XmlGetInt64(std::string_view section, std::string_view key, int64_t defaultValue, std::string_view fileName,
                    XmlDocument* document)
{
    const std::string fallback = Formatted([&](XmlAttribute& a) { a.SetInt64(defaultValue); });
    return Value(XmlGetString(section, key, fallback, fileName, document)).GetInt64();
}

uint64_t XmlGetUInt64(std::string_view section, std::string_view key, uint64_t defaultValue, std::string_view fileName,
                      XmlDocument* document)
{
    const std::string fallback = Formatted([&](XmlAttribute& a) { a.SetUInt64(defaultValue); });
    return Value(XmlGetString(section, key, fallback, fileName, document)).GetUInt64();
}

float XmlGetFloat(std::string_view section, std::string_view key, float defaultValue, std::string_view fileName,
                  XmlDocument* document)
{
    const std::string fallback = Formatted([&](XmlAttribute& a) { a.SetFloat(defaultValue); });
    return Value(XmlGetString(section, key, fallback, fileName, document)).GetFloat();
}

std::string XmlGetBinary(std::string_view section, std::string_view key, std::string_view defaultText, size_t maxBytes,
                         std::string_view fileName, XmlDocument* document)
{
    // The default text is decoded like a stored value, so it must be in the stored binary form,
    // not raw bytes.
    std::string bytes = XmlBinaryBytes(XmlGetString(section, key, defaultText, fileName, document));
    // Longer results are truncated: 10 decoded bytes with `maxBytes` 4 give the first 4.
    if (bytes.size() > maxBytes)
        bytes.resize(maxBytes);
    return bytes;
}

std::string XmlGetStringCodePage(std::string_view section, std::string_view key, std::string_view defaultValue,
                                 unsigned codePage, std::string_view fileName, XmlDocument* document)
{
    // An empty default lets a missing value be told apart. Only a stored value is converted; the
    // default is returned as given.
    const std::string value = XmlGetString(section, key, {}, fileName, document);
    if (value.empty())
        return std::string(XmlCutAtNul(defaultValue));
    return Convert(value, CodePageName(codePage), "UTF-8");
}

// ---- Writing -------------------------------------------------------------------

int XmlSetString(std::string_view section, std::optional<std::string_view> key, std::optional<std::string_view> value,
                 std::string_view fileName, XmlDocument* document)
{
    return ChangeProfile(fileName, document, [&](XmlDocument& d) { return d.SetValue(section, key, value); });
}

int XmlSetInt(std::string_view section, std::string_view key, int32_t value, std::string_view fileName,
              XmlDocument* document)
{
    // The number is stored as text formatted by the same attribute setter the typed getters'
    // defaults use.
    return XmlSetString(section, key, Formatted([&](XmlAttribute& a) { a.SetInt(value); }), fileName, document);
}

int XmlSetUInt(std::string_view section, std::string_view key, uint32_t value, std::string_view fileName,
               XmlDocument* document)
{
    return XmlSetString(section, key, Formatted([&](XmlAttribute& a) { a.SetUInt(value); }), fileName, document);
}

int XmlSetInt64(std::string_view section, std::string_view key, int64_t value, std::string_view fileName,
                XmlDocument* document)
{
    return XmlSetString(section, key, Formatted([&](XmlAttribute& a) { a.SetInt64(value); }), fileName, document);
}

int XmlSetUInt64(std::string_view section, std::string_view key, uint64_t value, std::string_view fileName,
                 XmlDocument* document)
{
    return XmlSetString(section, key, Formatted([&](XmlAttribute& a) { a.SetUInt64(value); }), fileName, document);
}

int XmlSetFloat(std::string_view section, std::string_view key, float value, std::string_view fileName,
                XmlDocument* document)
{
    return XmlSetString(section, key, Formatted([&](XmlAttribute& a) { a.SetFloat(value); }), fileName, document);
}

int XmlSetWide(std::string_view section, std::string_view key, std::u16string_view value, std::string_view fileName,
               XmlDocument* document)
{
    // The UTF-16 value is converted to UTF-8 before storing.
    return XmlSetString(section, key, XmlUtf16ToUtf8(value), fileName, document);
}

int XmlSetAnsi(std::string_view section, std::string_view key, std::string_view value, std::string_view fileName,
               XmlDocument* document)
{
    // Text that does not convert from the locale's set is stored unchanged.
    const std::string utf8 = Convert(std::string(XmlCutAtNul(value)), "UTF-8", CodePageName(0));
    return XmlSetString(section, key, utf8, fileName, document);
}

int XmlSetBinary(std::string_view section, std::string_view key, const void* bytes, size_t count,
                 std::string_view fileName, XmlDocument* document)
{
    // The bytes are turned into the binary text form that XmlGetBinary decodes.
    return XmlSetString(section, key, XmlBinaryText(bytes, count), fileName, document);
}

// ---- Elements ------------------------------------------------------------------

int XmlRenameElement(std::string_view keyPath, std::string_view newName, std::string_view fileName,
                     XmlDocument* document)
{
    return ChangeProfile(fileName, document, [&](XmlDocument& d) {
        // The key path walks direct children below the root; an empty key path renames the root
        // itself.
        XmlElement* e = d.Root() ? d.Root()->FindByKeyPath(keyPath) : nullptr;
        if (!e)
            return false;
        e->SetName(newName);
        return true;
    });
}

int XmlListAttributes(std::string_view keyPath, std::vector<std::string>& names, std::vector<std::string>& values,
                      std::string_view fileName)
{
    names.clear();
    values.clear();
    // Only the file is read, never a caller's document, and the load's status is not checked.
    const XmlDocument document(XmlCutAtNul(fileName), kXmlKindFile);
    const XmlElement* e = document.Root() ? document.Root()->FindByKeyPath(keyPath) : nullptr;
    if (!e)
        return 0;
    for (size_t i = 0; i < e->AttributeCount(); ++i) {
        names.push_back(e->Attribute(i)->GetName(false));
        values.push_back(e->Attribute(i)->GetValue(false));
    }
    // Both vectors always hold the same number of entries.
    return static_cast<int>(names.size());
}

int XmlListChildren(std::string_view keyPath, std::vector<std::string>& names, std::string_view fileName)
{
    names.clear();
    const XmlDocument document(XmlCutAtNul(fileName), kXmlKindFile);
    const XmlElement* e = document.Root() ? document.Root()->FindByKeyPath(keyPath) : nullptr;
    if (!e)
        return 0;
    for (size_t i = 0; i < e->ChildCount(); ++i) {
        // Null children are skipped, so the count can be below ChildCount.
        if (const XmlElement* c = e->Child(i))
            names.push_back(c->GetName(false));
    }
    return static_cast<int>(names.size());
}
