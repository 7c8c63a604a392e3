// The capability bits a listed device starts with, by the driver kind of its
// record ("Property"): a text of 14 characters "0" or "1", character k giving
// bit k; the empty text for a kind the table does not know. No kind starts
// authorised: a login sets that bit.
#pragma once

#include <string>

namespace nk {

std::string CapabilityStringFor(const std::string& kind);
// The bits of CapabilityStringFor(kind); 0 for an unknown kind.
unsigned CapabilityBitsFor(const std::string& kind);

}  // namespace nk
