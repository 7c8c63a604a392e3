// The blank device record as every producer starts it, as a test fixture:
// tabs between the pieces, two blanks before the root's attribute, every
// leaf "N/A" except the empty DeviceName.
#pragma once

#include <string>

namespace nktest {

std::string BlankDeviceRecord(const std::string& version = "1.0");

}  // namespace nktest
