/*
 * Defines the factory-mode switch, the global column table and the window's copies of the cell
 * vocabularies, and builds the table from a fixed list of specs. BuildGridColumnTable walks
 * kColumns in order, skips factory-only rows unless FactoryMode is set, and sets each column's
 * index to its position, so the MCU column exists only in factory mode and moves the columns after
 * it. Titles start as the key; LanguageManager::ApplyTexts later replaces them for columns that
 * have a language path. The ColumnKey functions return the operations keys as wxString for use
 * with ColumnIndexByKey.
 */
#include "GUI/components/GridColumnTable.h"

#include "operations/DeviceColumns.h"

bool FactoryMode = false;

// Owns each column; BuildGridColumnTable fills it and ClearGridColumnTable empties it.
std::vector<std::unique_ptr<GridColumn>> GridColumnTable;

// The operations layer's texts, constant-initialised before these.
const wxString CategoryNames[9] = {
    nk::kCategoryNames[0], nk::kCategoryNames[1], nk::kCategoryNames[2], nk::kCategoryNames[3], nk::kCategoryNames[4],
    nk::kCategoryNames[5], nk::kCategoryNames[6], nk::kCategoryNames[7], nk::kCategoryNames[8],
};
const wxString NameEncodingNames[3] = {nk::kNameEncodingNames[0], nk::kNameEncodingNames[1], nk::kNameEncodingNames[2]};
const wxString IpModeNames[2] = {nk::kIpModeNames[0], nk::kIpModeNames[1]};
const wxString ProtocolVendorNames[6] = {
    nk::kProtocolVendorNames[0], nk::kProtocolVendorNames[1], nk::kProtocolVendorNames[2],
    nk::kProtocolVendorNames[3], nk::kProtocolVendorNames[4], nk::kProtocolVendorNames[5],
};

namespace {

// One row of the built-in list: the key, a ColumnKind value, the language key path ("" when
// untranslated), and whether it appears only in factory mode.
struct ColumnSpec {
    const char* key;
    int kind;
    const char* languagePath;
    bool factoryOnly;
};

// The order here is the grid column order. With CHECK at 0, FW version is column 13 in factory
// mode and column 12 otherwise, because the MCU row before it is skipped.
const ColumnSpec kColumns[] = {
    {nk::kColumnKeyCheck, kColumnKindCheck, "", false},
    {nk::kColumnKeyMachineName, kColumnKindShown, "table/title/machinename", false},
    {nk::kColumnKeyMacAddr, kColumnKindShown, "table/title/macaddr", false},
    {nk::kColumnKeyModelName, kColumnKindShown, "table/title/modal", false},
    {nk::kColumnKeyIpAddr, kColumnKindShown, "table/title/ipv4addr", false},
    {nk::kColumnKeyIpType, kColumnKindShown, "table/title/iptype", false},
    {nk::kColumnKeyPort, kColumnKindShown, "table/title/httpport", false},
    {nk::kColumnKeyStatus, kColumnKindShown, "table/title/status", false},
    {nk::kColumnKeyMask, kColumnKindHidden, "table/title/ipv4mask", false},
    {nk::kColumnKeyGateway, kColumnKindHidden, "table/title/ipv4gateway", false},
    {nk::kColumnKeyDns1, kColumnKindHidden, "table/title/ipv4dns1", false},
    {nk::kColumnKeyDns2, kColumnKindHidden, "table/title/ipv4dns2", false},
    {nk::kColumnKeyMcu, kColumnKindShown, "", true},
    {nk::kColumnKeyFwVersion, kColumnKindShown, "table/title/fwversion", false},
    {nk::kColumnKeySerialNum, kColumnKindHidden, "table/title/serialnum", false},
    {nk::kColumnKeyCategory, kColumnKindHidden, "table/title/category", false},
    {nk::kColumnKeyIpv6Addr, kColumnKindHidden, "table/title/ipv6addr", false},
    {nk::kColumnKeyIpv6Gateway, kColumnKindHidden, "table/title/ipv6gateway", false},
    {nk::kColumnKeyIpv6Dns, kColumnKindHidden, "table/title/ipv6dns", false},
    {nk::kColumnKeyProtocol, kColumnKindInternal, "", false},
    {nk::kColumnKeyNameEncType, kColumnKindInternal, "", false},
    {nk::kColumnKeyUserName, kColumnKindInternal, "", false},
    {nk::kColumnKeyPassword, kColumnKindInternal, "", false},
    {nk::kColumnKeyOldMacAddr, kColumnKindInternal, "", false},
    {nk::kColumnKeyOldIpAddr, kColumnKindInternal, "", false},
};

}  // namespace

void BuildGridColumnTable()
{
    // Clearing first makes a rebuild after FactoryMode changes start again at index 0 instead of
    // appending.
    ClearGridColumnTable();
    for (const ColumnSpec& spec : kColumns) {
        if (spec.factoryOnly && !FactoryMode)
            continue;
        auto column = std::make_unique<GridColumn>();
        column->key = spec.key;
        // The key is the header until ApplyTexts runs; MCU and the internal columns have no path
        // and keep it.
        column->title = column->key;
        column->languagePath = spec.languagePath;
        column->kind = spec.kind;
        // The size before the push equals the new column's position, so index matches its place in
        // the table.
        column->index = static_cast<int>(GridColumnTable.size());
        GridColumnTable.push_back(std::move(column));
    }
    // CHECK has no language path, so ApplyTexts never touches it; clearing here gives it an empty
    // header.
    const int check = ColumnIndexByKey(ColumnKeyCheck());
    if (check >= 0)
        GridColumnTable[check]->title.clear();
}

void ClearGridColumnTable() { GridColumnTable.clear(); }

int ColumnIndexByKey(const wxString& key)
{
    // A linear scan of the current table. It gives -1 for the MCU key outside factory mode, and
    // for any key when the table is empty.
    for (std::size_t i = 0; i < GridColumnTable.size(); ++i) {
        if (GridColumnTable[i]->key == key)
            return static_cast<int>(i);
    }
    return -1;
}

// Each returns a new wxString of the operations key and works even before the table is built.
wxString ColumnKeyCheck() { return nk::kColumnKeyCheck; }
wxString ColumnKeyMachineName() { return nk::kColumnKeyMachineName; }
wxString ColumnKeyMacAddr() { return nk::kColumnKeyMacAddr; }
wxString ColumnKeyModelName() { return nk::kColumnKeyModelName; }
wxString ColumnKeyIpAddr() { return nk::kColumnKeyIpAddr; }
wxString ColumnKeyIpType() { return nk::kColumnKeyIpType; }
wxString ColumnKeyPort() { return nk::kColumnKeyPort; }
wxString ColumnKeyStatus() { return nk::kColumnKeyStatus; }
wxString ColumnKeyMask() { return nk::kColumnKeyMask; }
wxString ColumnKeyGateway() { return nk::kColumnKeyGateway; }
wxString ColumnKeyDns1() { return nk::kColumnKeyDns1; }
wxString ColumnKeyDns2() { return nk::kColumnKeyDns2; }
wxString ColumnKeyMcu() { return nk::kColumnKeyMcu; }
wxString ColumnKeyFwVersion() { return nk::kColumnKeyFwVersion; }
wxString ColumnKeySerialNum() { return nk::kColumnKeySerialNum; }
wxString ColumnKeyCategory() { return nk::kColumnKeyCategory; }
wxString ColumnKeyIpv6Addr() { return nk::kColumnKeyIpv6Addr; }
wxString ColumnKeyIpv6Gateway() { return nk::kColumnKeyIpv6Gateway; }
wxString ColumnKeyIpv6Dns() { return nk::kColumnKeyIpv6Dns; }
wxString ColumnKeyProtocol() { return nk::kColumnKeyProtocol; }
wxString ColumnKeyNameEncType() { return nk::kColumnKeyNameEncType; }
wxString ColumnKeyUserName() { return nk::kColumnKeyUserName; }
wxString ColumnKeyPassword() { return nk::kColumnKeyPassword; }
wxString ColumnKeyOldMacAddr() { return nk::kColumnKeyOldMacAddr; }
wxString ColumnKeyOldIpAddr() { return nk::kColumnKeyOldIpAddr; }
