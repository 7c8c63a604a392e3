// Letter case of UTF-8 texts by the C library's wide-character rules, as the
// windows' texts change case.
#pragma once

#include <string>

namespace nk {

// Every character of the UTF-8 text mapped by towlower (under the current
// locale); bytes that are no well-formed character are kept as they are.
std::string LowerCaseText(const std::string& text);

}  // namespace nk
