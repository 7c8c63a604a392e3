#pragma once

#include <string>
#include <string_view>

// The text after the first `begin` (an empty `begin` starts at 0) up to the
// next `end`; "" when the text is empty, either marker is missing, or `end`
// is empty.
std::string ExtractBetween(std::string_view text, std::string_view begin, std::string_view end);
