// Widths of texts as a cell's plain text renderer draws them, by font: a
// text measured once in a font needs no second measurement, in this column
// fitting or a later one. Bounded by its owner (Trim).
//
// User-interface thread only.
#pragma once

#include <cstddef>
#include <unordered_map>
#include <vector>

#include <wx/font.h>
#include <wx/string.h>

namespace nk {

class TextWidthCache {
public:
    using Widths = std::unordered_map<wxString, int, wxStringHash, wxStringEqual>;

    // The widths measured in `font`: the same table for fonts that draw
    // alike (face, size, style, weight, lines, encoding), however many copies
    // of them the cells hold. The reference holds until the next InFont or
    // Trim.
    Widths& InFont(const wxFont& font);
    // Starts afresh when more than `maxTexts` texts are held, and lets go of
    // the font copies it holds past a few hundred (their tables stay, found
    // again by equal fonts); call between fittings, never while a table
    // from InFont is in use.
    void Trim(std::size_t maxTexts);
    // Forgets every width (the screen's resolution changed).
    void Clear();

private:
    // What makes two fonts draw a text alike. The toolkit's own font
    // comparison also compares pixel sizes, which it finds by laying out a
    // text: far dearer than the measurement the cache saves.
    struct FontKey {
        double points = 0;
        int family = 0;
        int style = 0;
        int weight = 0;
        bool underlined = false;
        bool struckThrough = false;
        int encoding = 0;
        wxString face;

        explicit FontKey(const wxFont& font);
        bool operator==(const FontKey& other) const;
    };

    std::vector<FontKey> fonts_;
    std::vector<Widths> tables_;
    // Held, so a font's data cannot be freed and its address reused by
    // another font while the cache knows it.
    std::vector<wxFont> held_;
    std::unordered_map<const wxObjectRefData*, std::size_t> byData_;
};

}  // namespace nk
