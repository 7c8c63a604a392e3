// Rows of the device grid for tests and benchmarks: texts by column key, as
// the main window lists a device.
#pragma once

#include <map>

#include <wx/grid.h>
#include <wx/string.h>

#include "GUI/components/GridColumnTable.h"
#include "GUI/components/RowView.h"

namespace nktest {

// Column key -> cell text; keys not in the grid's mode (MCU outside factory
// mode) are left out when the row is added.
using GridRow = std::map<wxString, wxString>;

// A plausible device, different for every n: maker's cameras and recorders,
// ONVIF, Afreey and DynaColor devices, addresses in 192.168.x.y.
inline GridRow DeviceRow(int n)
{
    static const char* const kModels[] = {"ZN-IPC2230", "ZN-NVR1608", "DS-2CD2042", "AF-D3104", "DC-VD8720"};
    static const char* const kProtocols[] = {"ZTIPCam", "ZTDVR", "ONVIF", "Afreey", "DynaColor"};
    static const char* const kCategories[] = {"IPCAM", "NVR", "IPCAM", "DVR", "IPCAM"};
    static const char* const kNames[] = {"Lobby", "Parking", "Warehouse", "Gate", "Office"};
    const int kind = n % 5;
    const int b = (n / 250) % 250, c = n % 250 + 2;
    const wxString ip = wxString::Format("192.168.%d.%d", b, c);
    const wxString mac = wxString::Format("00:1A:2B:%02X:%02X:%02X", (n >> 16) & 0xFF, (n >> 8) & 0xFF, n & 0xFF);
    const wxString port = kind == 1 ? "8080" : "80";
    GridRow row = {
        {"MACHINENAME", wxString::Format("%s %d", kNames[kind], n + 1)},
        {"MACADDR", mac},
        {"MODELNAME", kModels[kind]},
        {"IPADDR", ip},
        {"IPTYPE", n % 3 == 0 ? "DHCP" : "Static IP"},
        {"PORT", port},
        {"STATUS", kind == 2 ? "ONVIF" : (kind == 3 ? "Login function is not supported for this model" : "")},
        {"MASK", "255.255.255.0"},
        {"GATEWAY", wxString::Format("192.168.%d.1", b)},
        {"DNS1", "8.8.8.8"},
        {"DNS2", "8.8.4.4"},
        {"MCU", "1.07"},
        {"FWVERSION", wxString::Format("V2.%d.%d_170126", kind, n % 10)},
        {"SERIALNUM", "N/A"},
        {"CATEGORY", kCategories[kind]},
        {"IPV6ADDR", wxString::Format("fe80::21a:2bff:fe%02x:%04x", (n >> 16) & 0xFF, n & 0xFFFF)},
        {"IPV6GATEWAY", "N/A"},
        {"IPV6DNS", "N/A"},
        {"PROTOCOL", kProtocols[kind]},
        {"NAMEENCTYPE", kind == 3 ? "ASCII" : "UTF8"},
        {"USERNAME", ""},
        {"PASSWORD", ""},
        {"OLDMACADDR", mac},
        {"OLDIPADDR", ip + ":" + port},
    };
    return row;
}

// Appends one row with the grid's default height, the CHECK cell drawn as a
// check box as the main window does; the new row's index.
inline int AppendGridRow(wxGrid& grid, const GridRow& cells)
{
    grid.AppendRows(1);
    const int row = grid.GetNumberRows() - 1;
    const int check = ColumnIndexByKey(ColumnKeyCheck());
    grid.SetCellRenderer(row, check, new wxGridCellBoolRenderer);
    for (const auto& [key, text] : cells) {
        const int col = ColumnIndexByKey(key);
        if (col >= 0)
            grid.SetCellValue(row, col, text);
    }
    return row;
}

// Lists device n through the table's view as the search lists a record: a
// row, its cells (`name` in MACHINENAME when given), its lock (even n
// locked).
inline void ListDeviceRow(nk::RowView& rows, int n, const wxString& name = wxString())
{
    const int row = rows.AddRow();
    for (const auto& [key, text] : DeviceRow(n))
        rows.WriteCell(row, key.utf8_string(), (key == "MACHINENAME" && !name.empty() ? name : text).utf8_string());
    rows.LockRow(row, n % 2 == 0);
}

}  // namespace nktest
