/*
 * Moves UTF-8 text to and from the system clipboard through wx. Each call opens the clipboard with
 * a scoped guard, so every return path closes it again. Writing converts UTF-8 into a wx text
 * object; reading accepts only Unicode text and converts it back with ToUtf8.
 */
#include "GUI/components/WxXmlClipboard.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>

#include "GUI/components/NetkestraConfigPath.h"

namespace nk {

namespace {

// Opens the clipboard for the object's lifetime.
class OpenClipboard {
public:
    // open_ is false when no clipboard object exists or Open fails, and then the destructor does
    // not call Close.
    OpenClipboard() : open_(wxTheClipboard && wxTheClipboard->Open()) {}
    ~OpenClipboard()
    {
        if (open_)
            wxTheClipboard->Close();
    }
    // Copying is deleted, so each successful Open is matched by exactly one Close.
    OpenClipboard(const OpenClipboard&) = delete;
    OpenClipboard& operator=(const OpenClipboard&) = delete;
    bool IsOpen() const { return open_; }

private:
    bool open_;
};

}  // namespace

bool WxXmlClipboard::PutText(const std::string& text)
{
    OpenClipboard clipboard;
    if (!clipboard.IsOpen())
        return false;
    // The clipboard owns the data object from here on.
    return wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8(text.data(), text.size())));
}

std::optional<std::string> WxXmlClipboard::GetText()
{
    OpenClipboard clipboard;
    if (!clipboard.IsOpen() || !wxTheClipboard->IsSupported(wxDF_UNICODETEXT))
        return std::nullopt;
    wxTextDataObject data;
    if (!wxTheClipboard->GetData(data))
        return std::nullopt;
    return ToUtf8(data.GetText());
}

}  // namespace nk
