/*
 * Maps a device's driver kind to the capability bits it starts with. A fixed table of kind texts
 * and 14-character bit strings is searched front to back, and the matching string is either
 * returned as text or folded into an unsigned mask.
 */
#include "operations/CapabilityTable.h"

#include "operations/CommandRules.h"

namespace nk {
namespace {

struct KindBits {
    const char* kind;
    const char* bits;
};

// Compared exactly, in this order. ValueIP devices accept no mask, gateway
// or DNS change, so they do not offer them.
constexpr KindBits kTable[] = {
    {"Afreey", "01111111111111"},    {"DynaColor", "01111111111111"}, {"IPCam", "01111111111111"},
    {"VQD", "00000000000000"},       {"DVR", "01001111111111"},       {"ZTP3", "01000111111110"},
    {"ZTP2", "01000111111110"},      {"ZTIPCam", "01111111111111"},   {"ZTDVR", "01000111000010"},
    {"SDM705", "00000111000011"},    {"Nuuo", "00000000000000"},      {"ONVIF", "00000000000000"},
    {"ICatchDvr", "00000111001010"}, {"TKR61VV", "00000111000011"},   {"ValueIP", "01111111000011"},
    {"RaySharp", "00000000000000"},
};

}  // namespace

std::string CapabilityStringFor(const std::string& kind)
{
    // The comparison is exact and case-sensitive, so a kind spelled differently, or not listed,
    // falls through to the empty string.
    for (const KindBits& entry : kTable) {
        if (kind == entry.kind)
            return entry.bits;
    }
    return std::string();
}

unsigned CapabilityBitsFor(const std::string& kind)
{
    const std::string text = CapabilityStringFor(kind);
    unsigned bits = 0;
    // Character k sets bit k, so "01111111111111" gives every bit but CAP_AUTHORISED (bit 0), that
    // is 0x3FFE; characters past kCapabilityCount are ignored, and an unknown kind's empty string
    // gives 0.
    for (int k = 0; k < static_cast<int>(text.size()) && k < kCapabilityCount; ++k) {
        if (text[k] == '1')
            bits |= 1u << k;
    }
    return bits;
}

}  // namespace nk
