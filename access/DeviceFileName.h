// The one place where a file name that a device supplied (a reply header's
// "filename=" value, for one) becomes the name of a local file. Every caller
// that saves a device's bytes under a name the device chose goes through it.
#pragma once

#include <string>

namespace nk {

// The safe form of a device-supplied file name, or "" when there is none:
//   1. every quotation mark and carriage return is dropped, and the text is
//      cut at its first ";" (what follows are further header parameters);
//   2. blanks and tabs at either end go;
//   3. only what follows the last "/" or "\" is kept, so no folder part of
//      the device's choosing survives;
//   4. the result is refused ("") when it is empty, "." or "..", starts with
//      ".", holds ":" or holds a control character (below 0x20, or 0x7F).
// `"cfg_a"` gives cfg_a, `"a.gz"; size=1` gives a.gz, ../../x and ..\x give x.
std::string SafeDeviceFileName(const std::string& deviceName);

}  // namespace nk
