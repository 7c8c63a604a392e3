/*
 * Moves element text between callers and a process-wide clipboard hook, whose pointer a mutex
 * guards. Copying exports the element and hands the text to the hook. Importing takes text from
 * the caller or the hook, checks it cheaply, parses it as a memory document and returns a
 * duplicate of the root. Without a hook, copying returns false and importing returns null.
 */
#include "core/xml/XmlClipboard.h"

#include "core/xml/XmlDocument.h"

#include <mutex>

using nk::kXmlKindMemory;
using nk::XmlCutAtNul;
using nk::XmlIsSpace;

namespace {

std::mutex g_hookMutex;
std::shared_ptr<nk::XmlClipboardHook> g_hook;

// True when the text has an element beyond its declaration.
bool HoldsElement(std::string_view text)
{
    size_t pos = 0;
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        pos = 3;
    while (pos < text.size() && XmlIsSpace(text[pos]))
        ++pos;
    if (text.substr(pos, 5) == "<?xml") {
        const size_t end = text.find("?>", pos);
        if (end == std::string_view::npos)
            return false;
        pos = end + 2;
    }
    // Any later "<" counts, a comment included; text like "<!--x-->" then fails the root check in
    // XmlImportElement.
    return text.find('<', pos) != std::string_view::npos;
}

}  // namespace

namespace nk {

void SetXmlClipboardHook(std::shared_ptr<XmlClipboardHook> hook)
{
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_hook = std::move(hook);
}

std::shared_ptr<XmlClipboardHook> GetXmlClipboardHook()
{
    std::lock_guard<std::mutex> lock(g_hookMutex);
    return g_hook;
}

}  // namespace nk

bool XmlElement::CopyToClipboard() const
{
    // The hook is copied under the lock, so a concurrent SetXmlClipboardHook cannot destroy it
    // during PutText.
    const std::shared_ptr<nk::XmlClipboardHook> hook = nk::GetXmlClipboardHook();
    if (!hook)
        return false;
    std::string text;
    Export(text, true, true);
    return hook->PutText(text);
}

std::unique_ptr<XmlElement> XmlImportElement(std::string_view text)
{
    text = XmlCutAtNul(text);
    if (!HoldsElement(text))
        return nullptr;
    const XmlDocument document(text, kXmlKindMemory);
    if (document.Status() == 2 || !document.Root())
        return nullptr;
    // The duplicate outlives the local document, which frees its own tree on return.
    return document.Root()->Duplicate();
}

std::unique_ptr<XmlElement> XmlImportElement()
{
    const std::shared_ptr<nk::XmlClipboardHook> hook = nk::GetXmlClipboardHook();
    const std::optional<std::string> text = hook ? hook->GetText() : std::nullopt;
    return text ? XmlImportElement(*text) : nullptr;
}
