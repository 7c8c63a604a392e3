// The blank device record as every producer starts it, as a test fixture:
// tabs between the pieces, two blanks before the root's attribute, every
// leaf "N/A" except the empty DeviceName.
#pragma once

#include <string>

namespace nktest {

std::string BlankDeviceRecord(const std::string& version = "1.0");

// The text at `path` of a record (a DeviceInfo record a report carried);
// `missing` when the record does not parse or the element is not there.
std::string RecordLeaf(const std::string& record, const char* path, const std::string& missing = "");

}  // namespace nktest
