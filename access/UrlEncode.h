// Percent-encoding of the texts that the controller puts into a device URL.
//
// Two forms, both writing "%" and two upper-case hexadecimal digits:
//   - a query value (the Afreey and DynaColor address changes): the blank,
//     "%", "&", "#", "+" and every byte outside the printable ASCII range
//     (below 0x20, 0x7F and above) are encoded; everything else, "=" and "/"
//     among it, stands as it is;
//   - a path text (the set-parameter page named by a camera model): every
//     byte outside A-Z, a-z, 0-9, ".", "_", "~" and "-" is encoded, so the
//     text stays one name: it can neither name another page ("/") nor start
//     a query or a fragment ("?", "#").
#pragma once

#include <string>

namespace nk {

std::string EncodeQueryValue(const std::string& text);
std::string EncodePathText(const std::string& text);

}  // namespace nk
