// The protocol names: the texts that select a driver and a capability set.
// Discovery writes them into the Protocol and Property fields of device
// records; the drivers and the main window compare against them. Each is a
// function returning a new text, so every name exists in this one place.
#pragma once

#include <string>

// Driver and capability keys of the device families.
std::string PROTOCOL_TKR61VV();    // "TKR61VV"
std::string PROTOCOL_SDM705();     // "SDM705"
std::string PROTOCOL_ZTP2();       // "ZTP2": the maker's recorders answering the binary search without flags
std::string PROTOCOL_ZTDVR();      // "ZTDVR": the maker's older recorders, a second driver of the "ZTP2" kind
std::string PROTOCOL_ZTIPCAM();    // "ZTIPCam": the maker's IP cameras (binary search with flags)
std::string PROTOCOL_IPCAM();      // "IPCam": the maker's XML search replies of category "IPCAM"
std::string PROTOCOL_DVR();        // "DVR": the maker's XML search replies of any other category
std::string PROTOCOL_ICATCHDVR();  // "ICatchDvr": iCatch-based recorders
std::string PROTOCOL_ONVIF();      // "ONVIF"
std::string PROTOCOL_VALUEIP();    // "ValueIP"

// Keys kept beside the main window's capability table.
std::string PROTOCOL_ZTP3();       // "ZTP3": binary search with flags and an unknown address mode
std::string PROTOCOL_VQD();        // "VQD": the maker's XML search replies of category "VQD"
std::string PROTOCOL_NUUO();       // "Nuuo"
std::string PROTOCOL_AFREEY();     // "Afreey"
std::string PROTOCOL_DYNACOLOR();  // "DynaColor"
std::string PROTOCOL_RAYSHARP();   // "RaySharp"
