// Decimal numbers in device texts.
#pragma once

#include <cstdint>
#include <string_view>

namespace nk {

// Reads a decimal integer from the start of `text` as formatted stream input
// does: white space skipped, an optional sign, then digits up to the first
// other character. False, and `value` unchanged, when no digit follows or the
// number does not fit 32 bits.
bool ReadDecimal(std::string_view text, std::int32_t& value);

}  // namespace nk
