/*
 * Finds built-in pictures by name in the table that ends with a null name, and decodes them from
 * memory as PNG into bitmaps and icons.
 */
#include "GUI/components/ResourceImages.h"

#include <wx/image.h>
#include <wx/mstream.h>

namespace nk {

const EmbeddedResource* FindEmbeddedResource(const wxString& name)
{
    // Scans linearly until the entry whose name is null.
    for (const EmbeddedResource* entry = kEmbeddedResources; entry->name != nullptr; ++entry) {
        if (name == entry->name)
            return entry;
    }
    return nullptr;
}

wxBitmap ResourceBitmap(const wxString& name)
{
    const EmbeddedResource* entry = FindEmbeddedResource(name);
    if (entry == nullptr)
        return wxBitmap();
    // The PNG handler is registered on first use, and only once.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    wxMemoryInputStream stream(entry->data, entry->size);
    wxImage image;
    // A damaged picture is reported by the toolkit's own log message.
    if (!image.LoadFile(stream, wxBITMAP_TYPE_PNG))
        return wxBitmap();
    return wxBitmap(image);
}

wxIcon ResourceIcon(const wxString& name)
{
    wxIcon icon;
    // A missing or undecodable picture gives an invalid bitmap, which leaves the icon as
    // default-built.
    const wxBitmap bitmap = ResourceBitmap(name);
    if (bitmap.IsOk())
        icon.CopyFromBitmap(bitmap);
    return icon;
}

}  // namespace nk
