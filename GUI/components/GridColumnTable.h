// The device grid's columns. Every reader and writer of a grid cell finds its
// column by key through ColumnIndexByKey, never by a fixed number: factory
// mode adds the MCU column and shifts the ones after it. The keys are those
// of operations/DeviceColumns.h.
#pragma once

#include <memory>
#include <vector>

#include <wx/string.h>

// Process-wide switch of factory mode (set from the command line at start-up,
// before the settings object is built).
extern bool FactoryMode;

enum ColumnKind : int {
    kColumnKindCheck = 0,     // the check-box column, always grid column 0
    kColumnKindInternal = 1,  // per-row data, never shown, never stored
    kColumnKindShown = 2,     // orderable, shown by the built-in defaults
    kColumnKindHidden = 3,    // orderable, hidden by the built-in defaults
};

struct GridColumn {
    wxString key;
    // Header text: the language text of languagePath once texts are applied;
    // columns without a path keep their key (CHECK: empty).
    wxString title;
    // Key path of the title in a language document; empty when untranslated.
    wxString languagePath;
    int index = 0;  // grid column index, the position in GridColumnTable
    int kind = kColumnKindCheck;
};

extern std::vector<std::unique_ptr<GridColumn>> GridColumnTable;

// Empties the table, then fills it for the current FactoryMode.
void BuildGridColumnTable();
void ClearGridColumnTable();

// Index of the first column whose key equals `key` exactly, or -1.
int ColumnIndexByKey(const wxString& key);

wxString ColumnKeyCheck();
wxString ColumnKeyMachineName();
wxString ColumnKeyMacAddr();
wxString ColumnKeyModelName();
wxString ColumnKeyIpAddr();
wxString ColumnKeyIpType();
wxString ColumnKeyPort();
wxString ColumnKeyStatus();
wxString ColumnKeyMask();
wxString ColumnKeyGateway();
wxString ColumnKeyDns1();
wxString ColumnKeyDns2();
wxString ColumnKeyMcu();  // found only in factory mode
wxString ColumnKeyFwVersion();
wxString ColumnKeySerialNum();
wxString ColumnKeyCategory();
wxString ColumnKeyIpv6Addr();
wxString ColumnKeyIpv6Gateway();
wxString ColumnKeyIpv6Dns();
wxString ColumnKeyProtocol();
wxString ColumnKeyNameEncType();
wxString ColumnKeyUserName();
wxString ColumnKeyPassword();
wxString ColumnKeyOldMacAddr();
wxString ColumnKeyOldIpAddr();

// Cell vocabularies: texts written into or compared with cells, never
// translated; the window's copies of operations/DeviceColumns.h.
extern const wxString CategoryNames[9];
extern const wxString NameEncodingNames[3];
extern const wxString IpModeNames[2];
extern const wxString ProtocolVendorNames[6];
