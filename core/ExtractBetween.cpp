/*
 * Returns a copy of the text between the first begin marker and the end marker that follows it.
 */
#include "core/ExtractBetween.h"

std::string ExtractBetween(std::string_view text, std::string_view begin, std::string_view end)
{
    if (text.empty() || end.empty())
        return std::string();
    const std::size_t found = text.find(begin);
    if (found == std::string_view::npos)
        return std::string();
    const std::size_t start = found + begin.size();
    // The end is searched for only after begin, so "a]b[c]" with "[" and "]" gives "c".
    const std::size_t stop = text.find(end, start);
    if (stop == std::string_view::npos)
        return std::string();
    return std::string(text.substr(start, stop - start));
}
