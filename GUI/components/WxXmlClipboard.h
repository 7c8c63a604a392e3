// The XML library's clipboard in the program: the system clipboard through
// wx, texts in UTF-8. Used on the main thread only, as every clipboard is.
#pragma once

#include "core/xml/XmlClipboard.h"

namespace nk {

class WxXmlClipboard : public nk::XmlClipboardHook {
public:
    bool PutText(const std::string& text) override;
    std::optional<std::string> GetText() override;
};

}  // namespace nk
