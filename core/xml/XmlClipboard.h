// The clipboard of the XML library. The library holds no GUI toolkit: the
// program installs a hook that reaches the system clipboard, tests install
// their own. Without a hook the clipboard behaves as an empty one that takes
// nothing.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/xml/XmlElement.h"

namespace nk {

class XmlClipboardHook {
public:
    virtual ~XmlClipboardHook() = default;
    // Replaces the clipboard's content by the UTF-8 text. False when the
    // clipboard cannot be opened.
    virtual bool PutText(const std::string& text) = 0;
    // The clipboard's plain text in UTF-8; none when it holds no text or
    // cannot be opened.
    virtual std::optional<std::string> GetText() = 0;
};

// Installs the process-wide hook (null removes it).
void SetXmlClipboardHook(std::shared_ptr<XmlClipboardHook> hook);
std::shared_ptr<XmlClipboardHook> GetXmlClipboardHook();

}  // namespace nk

// Parses the text (without one: the clipboard's plain text) as a memory
// document and returns a duplicate of its root; null when the clipboard
// holds no text, when the text holds no element or when it does not parse
// (status 2).
std::unique_ptr<XmlElement> XmlImportElement(std::string_view text);
std::unique_ptr<XmlElement> XmlImportElement();
