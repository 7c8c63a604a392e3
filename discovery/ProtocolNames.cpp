/*
 * Each protocol-name function returns a new std::string holding its fixed text. Discovery writes
 * these texts and other code compares against them, so editing one changes what matches.
 */
#include "discovery/ProtocolNames.h"

std::string PROTOCOL_TKR61VV() { return "TKR61VV"; }
std::string PROTOCOL_SDM705() { return "SDM705"; }
std::string PROTOCOL_ZTP2() { return "ZTP2"; }
std::string PROTOCOL_ZTDVR() { return "ZTDVR"; }
std::string PROTOCOL_ZTIPCAM() { return "ZTIPCam"; }
std::string PROTOCOL_IPCAM() { return "IPCam"; }
std::string PROTOCOL_DVR() { return "DVR"; }
std::string PROTOCOL_ICATCHDVR() { return "ICatchDvr"; }
std::string PROTOCOL_ONVIF() { return "ONVIF"; }
std::string PROTOCOL_VALUEIP() { return "ValueIP"; }

std::string PROTOCOL_ZTP3() { return "ZTP3"; }
std::string PROTOCOL_VQD() { return "VQD"; }
std::string PROTOCOL_NUUO() { return "Nuuo"; }
std::string PROTOCOL_AFREEY() { return "Afreey"; }
std::string PROTOCOL_DYNACOLOR() { return "DynaColor"; }
std::string PROTOCOL_RAYSHARP() { return "RaySharp"; }
