// The process's private folder for children swapped out to files.
//
// The folder is made (mode 0700, under $TMPDIR or the system's temporary
// folder) at the first swap and removed with its files when the process
// exits; a child process started by fork makes its own. Only files written
// here are read back, and never beyond the size written.
#pragma once

#include <string>
#include <string_view>

namespace nk {

// The folder's path; empty while nothing was swapped out in this process.
std::string XmlSwapFolder();
// Creates the file `name` in the folder (never through an existing entry)
// holding `bytes`; returns its path, or "" when the name exists or the
// folder or file cannot be made.
std::string XmlSwapWrite(const std::string& name, std::string_view bytes);
// The bytes of a file XmlSwapWrite made and that is still there.
bool XmlSwapRead(const std::string& path, std::string& out);
void XmlSwapRemove(const std::string& path);
// Whether any swapped-out file is kept (a quick test before walking trees).
bool XmlSwapInUse();

}  // namespace nk
