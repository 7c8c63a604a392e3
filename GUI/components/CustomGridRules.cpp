// The device grid's rules that need no window: names, addresses, MAC
// addresses, sort keys, the key filter and the search fields.
#include <climits>
#include <cstdlib>

#include <wx/defs.h>

#include "GUI/components/CustomGrid.h"
#include "GUI/components/GridColumnTable.h"
#include "core/Ipv4Text.h"

namespace {

// This is true at the first character of `name` found in `characters`; an empty name gives false.
bool ContainsAnyOf(const wxString& name, const wxString& characters)
{
    for (wxUniChar c : name) {
        if (characters.Find(c) != wxNOT_FOUND)
            return true;
    }
    return false;
}

// Leading blanks, an optional sign, digits up to the first other character,
// clamped to int; no digits give 0.
int ReadSigned(const wxString& text)
{
    // strtol reads the UTF-8 bytes, and a long may be wider than int, hence the clamps: "  -12px"
    // gives -12, and "abc" gives 0.
    const wxScopedCharBuffer bytes = text.utf8_str();
    const long value = std::strtol(bytes.data(), nullptr, 10);
    if (value < INT_MIN)
        return INT_MIN;
    if (value > INT_MAX)
        return INT_MAX;
    return static_cast<int>(value);
}

bool IsHexDigit(wxUniChar c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

bool CustomGrid::IsNameFileSafe(const wxString& name) { return !ContainsAnyOf(name, "?:\\*/|><&\""); }

bool CustomGrid::IsNameMarkupSafe(const wxString& name) { return !ContainsAnyOf(name, "'=><&\""); }

bool CustomGrid::IsNameAscii(const wxString& name)
{
    for (wxUniChar c : name) {
        if (c.GetValue() >= 128)
            return false;
    }
    return true;
}

// For the protocols at entries 2 and 3 of ProtocolVendorNames, the name must be ASCII and
// markup-safe whatever the encoding. Any other protocol needs a file-safe name, and needs ASCII as
// well only when the encoding is entry 0 of NameEncodingNames.
bool CustomGrid::IsMachineNameValid(const wxString& name, const wxString& encoding, const wxString& protocol)
{
    if (protocol == ProtocolVendorNames[2] || protocol == ProtocolVendorNames[3])
        return IsNameAscii(name) && IsNameMarkupSafe(name);
    if (!IsNameFileSafe(name))
        return false;
    return encoding != NameEncodingNames[0] || IsNameAscii(name);
}

std::uint32_t CustomGrid::IpToNumber(const wxString& text) { return nk::Ipv4TextToNumber(text.utf8_string()); }

wxString CustomGrid::NumberToIp(std::uint32_t number) { return wxString::FromUTF8(nk::Ipv4NumberToText(number)); }

bool CustomGrid::IsIpAddressText(const wxString& text) { return nk::IsIpv4AddressText(text.utf8_string()); }

wxString CustomGrid::MacAddressFromText(const wxString& text)
{
    constexpr std::size_t kMacTextLength = 17;  // "00:1A:2B:3C:4D:5E"
    // The text must be exactly 17 characters. Every third one (index 2, 5, 8 and so on) must be
    // ':' and the rest must be hex digits. So "00-1a-2b-3c-4d-5e" fails at index 2, while
    // "00:1a:2b:3c:4d:5e" comes back upper-cased; a failure gives an empty string.
    if (text.length() != kMacTextLength)
        return wxString();
    for (std::size_t i = 0; i < kMacTextLength; ++i) {
        const wxUniChar c = text[i];
        const bool separator = i % 3 == 2;
        if (separator ? c != ':' : !IsHexDigit(c))
            return wxString();
    }
    return text.Upper();
}

// The five address columns sort by numeric value and the port column as padded digits; every other
// column, and any negative one, sorts as plain text.
CustomGrid::SortKind CustomGrid::SortKindOfColumn(int col)
{
    if (col < 0)
        return kSortText;
    const wxString addressKeys[] = {ColumnKeyIpAddr(), ColumnKeyMask(), ColumnKeyGateway(), ColumnKeyDns1(),
                                    ColumnKeyDns2()};
    for (const wxString& key : addressKeys) {
        if (ColumnIndexByKey(key) == col)
            return kSortAddress;
    }
    return ColumnIndexByKey(ColumnKeyPort()) == col ? kSortPort : kSortText;
}

CustomGrid::SortKey CustomGrid::MakeSortKey(SortKind kind, const wxString& cell)
{
    SortKey key;
    switch (kind) {
    case kSortAddress: key.number = IpToNumber(cell); break;
    // Zero-padding to five digits makes text comparison follow numeric order from 0 to 99999: "80"
    // becomes "00080" and sorts before "00443".
    case kSortPort: key.text = wxString::Format("%05d", ReadSigned(cell)); break;
    case kSortText: key.text = cell; break;
    }
    return key;
}

// Only the field the kind filled is compared: the number for addresses, the text otherwise.
bool CustomGrid::SortKeyLess(SortKind kind, const SortKey& a, const SortKey& b)
{
    if (kind == kSortAddress)
        return a.number < b.number;
    return a.text.compare(b.text) < 0;
}

bool CustomGrid::KeyPasses(int keyCode, int modifiers, bool editorShown, bool isBusy)
{
    if (editorShown)
        return true;
    // Without an open editor only a few keys pass here: Alt alone with F4, and Ctrl alone with A
    // or F in either case. Any other mix holding Ctrl or Alt is stopped.
    if (modifiers & (wxMOD_CONTROL | wxMOD_ALT)) {
        if (modifiers == wxMOD_ALT)
            return keyCode == WXK_F4;
        if (modifiers == wxMOD_CONTROL)
            return keyCode == 'A' || keyCode == 'F' || keyCode == 'a' || keyCode == 'f';
        return false;
    }
    // Without Ctrl or Alt, Escape always passes and F5 passes only while not busy.
    if (keyCode == WXK_ESCAPE)
        return true;
    return keyCode == WXK_F5 && !isBusy;
}

// Search fields 1 to 9 name grid columns; any other field, 0 included, gives -1.
int CustomGrid::SearchFieldColumn(int field)
{
    switch (field) {
    case 1: return ColumnIndexByKey(ColumnKeyMachineName());
    case 2: return ColumnIndexByKey(ColumnKeyModelName());
    case 3: return ColumnIndexByKey(ColumnKeyIpAddr());
    case 4: return ColumnIndexByKey(ColumnKeyMacAddr());
    case 5: return ColumnIndexByKey(ColumnKeyFwVersion());
    case 6: return ColumnIndexByKey(ColumnKeyCategory());
    case 7: return ColumnIndexByKey(ColumnKeyIpType());
    case 8: return ColumnIndexByKey(ColumnKeyPort());
    case 9: return ColumnIndexByKey(ColumnKeyStatus());
    default: return -1;
    }
}
