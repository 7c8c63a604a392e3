// Pictures built into the program: every PNG file of the source tree's
// resources/ folder, named by its file name without ".png" (the window icon
// "LogoIcon", tool pictures). The build turns them into a generated source.
#pragma once

#include <cstddef>

#include <wx/bitmap.h>
#include <wx/icon.h>
#include <wx/string.h>

namespace nk {

struct EmbeddedResource {
    const char* name;
    const unsigned char* data;
    std::size_t size;
};

// Every picture, in file-name order; the last entry has a null name.
extern const EmbeddedResource kEmbeddedResources[];

// The named picture's entry; nullptr when there is none.
const EmbeddedResource* FindEmbeddedResource(const wxString& name);

// The named picture decoded; an invalid bitmap or icon when there is none or
// it does not decode. User-interface thread only.
wxBitmap ResourceBitmap(const wxString& name);
wxIcon ResourceIcon(const wxString& name);

}  // namespace nk
