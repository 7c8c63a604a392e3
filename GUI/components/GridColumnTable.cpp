#include "GUI/components/GridColumnTable.h"

bool FactoryMode = false;

std::vector<std::unique_ptr<GridColumn>> GridColumnTable;

const wxString CategoryNames[9] = {"N/A", "IPCAM", "DVR", "MDVR", "NVR", "IPCAM", "IPCAM", "DVR", "N/A"};
const wxString NameEncodingNames[3] = {"ASCII", "UTF8", "Unknown"};
const wxString IpModeNames[2] = {"DHCP", "Static IP"};
const wxString ProtocolVendorNames[6] = {"", "Nuuo", "Afreey", "DynaColor", "I-Catch", "ONVIF"};

namespace {

struct ColumnSpec {
    const char* key;
    int kind;
    const char* languagePath;
    bool factoryOnly;
};

const ColumnSpec kColumns[] = {
    {"CHECK", kColumnKindCheck, "", false},
    {"MACHINENAME", kColumnKindShown, "table/title/machinename", false},
    {"MACADDR", kColumnKindShown, "table/title/macaddr", false},
    {"MODELNAME", kColumnKindShown, "table/title/modal", false},
    {"IPADDR", kColumnKindShown, "table/title/ipv4addr", false},
    {"IPTYPE", kColumnKindShown, "table/title/iptype", false},
    {"PORT", kColumnKindShown, "table/title/httpport", false},
    {"STATUS", kColumnKindShown, "table/title/status", false},
    {"MASK", kColumnKindHidden, "table/title/ipv4mask", false},
    {"GATEWAY", kColumnKindHidden, "table/title/ipv4gateway", false},
    {"DNS1", kColumnKindHidden, "table/title/ipv4dns1", false},
    {"DNS2", kColumnKindHidden, "table/title/ipv4dns2", false},
    {"MCU", kColumnKindShown, "", true},
    {"FWVERSION", kColumnKindShown, "table/title/fwversion", false},
    {"SERIALNUM", kColumnKindHidden, "table/title/serialnum", false},
    {"CATEGORY", kColumnKindHidden, "table/title/category", false},
    {"IPV6ADDR", kColumnKindHidden, "table/title/ipv6addr", false},
    {"IPV6GATEWAY", kColumnKindHidden, "table/title/ipv6gateway", false},
    {"IPV6DNS", kColumnKindHidden, "table/title/ipv6dns", false},
    {"PROTOCOL", kColumnKindInternal, "", false},
    {"NAMEENCTYPE", kColumnKindInternal, "", false},
    {"USERNAME", kColumnKindInternal, "", false},
    {"PASSWORD", kColumnKindInternal, "", false},
    {"OLDMACADDR", kColumnKindInternal, "", false},
    {"OLDIPADDR", kColumnKindInternal, "", false},
};

}  // namespace

void BuildGridColumnTable()
{
    ClearGridColumnTable();
    for (const ColumnSpec& spec : kColumns) {
        if (spec.factoryOnly && !FactoryMode)
            continue;
        auto column = std::make_unique<GridColumn>();
        column->key = spec.key;
        column->title = column->key;
        column->languagePath = spec.languagePath;
        column->kind = spec.kind;
        column->index = static_cast<int>(GridColumnTable.size());
        GridColumnTable.push_back(std::move(column));
    }
    const int check = ColumnIndexByKey(ColumnKeyCheck());
    if (check >= 0)
        GridColumnTable[check]->title.clear();
}

void ClearGridColumnTable() { GridColumnTable.clear(); }

int ColumnIndexByKey(const wxString& key)
{
    for (std::size_t i = 0; i < GridColumnTable.size(); ++i) {
        if (GridColumnTable[i]->key == key)
            return static_cast<int>(i);
    }
    return -1;
}

wxString ColumnKeyCheck() { return "CHECK"; }
wxString ColumnKeyMachineName() { return "MACHINENAME"; }
wxString ColumnKeyMacAddr() { return "MACADDR"; }
wxString ColumnKeyModelName() { return "MODELNAME"; }
wxString ColumnKeyIpAddr() { return "IPADDR"; }
wxString ColumnKeyIpType() { return "IPTYPE"; }
wxString ColumnKeyPort() { return "PORT"; }
wxString ColumnKeyStatus() { return "STATUS"; }
wxString ColumnKeyMask() { return "MASK"; }
wxString ColumnKeyGateway() { return "GATEWAY"; }
wxString ColumnKeyDns1() { return "DNS1"; }
wxString ColumnKeyDns2() { return "DNS2"; }
wxString ColumnKeyMcu() { return "MCU"; }
wxString ColumnKeyFwVersion() { return "FWVERSION"; }
wxString ColumnKeySerialNum() { return "SERIALNUM"; }
wxString ColumnKeyCategory() { return "CATEGORY"; }
wxString ColumnKeyIpv6Addr() { return "IPV6ADDR"; }
wxString ColumnKeyIpv6Gateway() { return "IPV6GATEWAY"; }
wxString ColumnKeyIpv6Dns() { return "IPV6DNS"; }
wxString ColumnKeyProtocol() { return "PROTOCOL"; }
wxString ColumnKeyNameEncType() { return "NAMEENCTYPE"; }
wxString ColumnKeyUserName() { return "USERNAME"; }
wxString ColumnKeyPassword() { return "PASSWORD"; }
wxString ColumnKeyOldMacAddr() { return "OLDMACADDR"; }
wxString ColumnKeyOldIpAddr() { return "OLDIPADDR"; }
