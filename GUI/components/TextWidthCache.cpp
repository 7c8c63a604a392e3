/*
 * Finds a font's width table in two steps: a lookup by the address of the font's shared data, then
 * a linear scan for an equal FontKey, so copies and equal fonts share one table. Each font whose
 * address is recorded is held, so the address stays valid. Trim limits the held fonts and the
 * total number of texts.
 */
#include "GUI/components/TextWidthCache.h"

namespace nk {

namespace {

// Font objects whose data the cache holds: a grid whose rows each have a
// font object of their own makes one per row.
constexpr std::size_t kMaxHeldFonts = 1024;

}  // namespace

TextWidthCache::FontKey::FontKey(const wxFont& font)
{
    // An invalid font keeps the default key, so all invalid fonts share one table.
    if (!font.IsOk())
        return;
    points = font.GetFractionalPointSize();
    family = font.GetFamily();
    style = font.GetStyle();
    weight = font.GetNumericWeight();
    underlined = font.GetUnderlined();
    struckThrough = font.GetStrikethrough();
    encoding = font.GetEncoding();
    // Lowered, so face names match in any letter case.
    face = font.GetFaceName().Lower();
}

bool TextWidthCache::FontKey::operator==(const FontKey& other) const
{
    return points == other.points && family == other.family && style == other.style && weight == other.weight &&
           underlined == other.underlined && struckThrough == other.struckThrough && encoding == other.encoding &&
           face == other.face;
}

TextWidthCache::Widths& TextWidthCache::InFont(const wxFont& font)
{
    const wxObjectRefData* data = font.GetRefData();
    const auto known = byData_.find(data);
    if (known != byData_.end())
        return tables_[known->second];
    const FontKey key(font);
    std::size_t slot = 0;
    while (slot < fonts_.size() && !(fonts_[slot] == key))
        ++slot;
    if (slot == fonts_.size()) {
        fonts_.push_back(key);
        tables_.emplace_back();
    }
    // Held even when an equal key was found, since byData_ now knows its address.
    held_.push_back(font);
    byData_.emplace(data, slot);
    return tables_[slot];
}

void TextWidthCache::Trim(std::size_t maxTexts)
{
    if (held_.size() > kMaxHeldFonts) {
        // Addresses mean something only while their fonts are held, so both go; the tables remain,
        // found again by key.
        byData_.clear();
        held_.clear();
    }
    std::size_t texts = 0;
    for (const Widths& table : tables_)
        texts += table.size();
    if (texts > maxTexts)
        Clear();
}

void TextWidthCache::Clear()
{
    byData_.clear();
    held_.clear();
    tables_.clear();
    fonts_.clear();
}

}  // namespace nk
