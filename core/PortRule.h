// The rule for a port number the user types: in a grid cell, in the batch
// port dialog and in the Change Port command alike.
//
// Accepted: one to five ASCII digits and nothing else (no blank, sign or
// trailing letter), with a value from 1 to 65535; leading zeros are allowed
// ("080"). What is stored (grid cell, device record) is the plain decimal
// number without leading zeros ("80"). Texts are UTF-8.
#pragma once

#include <string>

namespace nk {

constexpr int kPortNumberMax = 65535;

// The port the text names, or 0 when the text is refused.
int PortNumberFromText(const std::string& text);

// The stored form of an accepted port: "%d". Empty for a value outside
// 1..65535.
std::string PortNumberText(int port);

}  // namespace nk
