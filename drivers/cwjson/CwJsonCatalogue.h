// The catalogue of the 81 CW_JSON actions of the TKR61VV family. One table
// says for each action whether its request is framed, what its body is and
// whether a reply reader exists; the records say what the bodies hold. One
// request builder and one reply reader serve every action:
//
//   BuildCwJsonRequest<CwJsonAction::GetNetwork>(query, token, &id)
//   ParseCwJsonActionReply<CwJsonAction::GetNetwork>(replyText, &network)
//
// Actions with a known layout have typed records; the others use
// CwJsonGenericRecord, an ordered list of members.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "drivers/cwjson/CwJsonMessage.h"
#include "drivers/cwjson/JsonDocument.h"
#include "drivers/cwjson/JsonText.h"

namespace nk {

// The enumerator order is the row order of kCwJsonCatalogue, because CwJsonInfo indexes the table
// by the enumerator's value. A new action needs its row at the same position, and
// kCwJsonActionCount must be raised with it.
enum class CwJsonAction : int {
    Auth,
    HeartBeat,
    QueryDeviceCapability,
    GetDeviceInfo,
    SetDeviceInfo,
    GetVideoEncode,
    SetVideoEncode,
    QueryAudioCapability,
    GetAudio,
    SetAudio,
    QueryVideoCapability,
    GetColorVideo,
    SetColorVideo,
    GetVideo,
    SetVideo,
    GetVideoOsd,
    SetVideoOsd,
    GetCoverArea,
    SetCoverArea,
    QueryNetworkCapability,
    GetNetwork,
    SetNetwork,
    GetWireless,
    SetWireless,
    GetNetworkProtocol,
    SetNetworkProtocol,
    QueryAssistDeviceCapability,
    GetAssistDevice,
    SetAssistDevice,
    GetTimeZoneList,
    SetTimeZoneList,
    GetTime,
    SetTime,
    GetUsersList,
    SetUsers,
    ManageData,
    GetDevStatus,
    QueryPtzCapability,
    GetPtz,
    SetPtz,
    SetPtzRaw,
    CallPtzPt,
    GetPtzTour,
    SetPtzTour,
    CallPtzTour,
    SetPtzZone,
    GetPtzPattern,
    SetPtzPattern,
    GetPtzPreset,
    SetPtzPreset,
    GetPtzKeepWatch,
    SetPtzKeepWatch,
    CallPtz3D,
    GetCameraLens,
    SetCameraLens,
    SetCameraAF,
    SetCameraZoom,
    SetCameraIris,
    SetCameraIrcut,
    GetMotionDetection,
    SetMotionDetection,
    GetAlarmParam,
    SetAlarmParam,
    GetIoAlarmParam,
    SetIoAlarmParam,
    GetAlarmActionParam,
    SetAlarmActionParam,
    GetRecordSnapParam,
    SetRecordSnapParam,
    SnapPic,
    GetRecordParam,
    SetRecordParam,
    GetSdFile,
    GetSdRecord,
    UploadSdFile,
    DelSdFile,
    SearchFile,
    UpdateDevice,
    GetUpdateDeviceState,
    QueryVideoStreamType,
    QueryVideoStreamTypeCapability,
};

// Checked against the table's row count by the static_assert below. The enumerators themselves are
// not counted, so this number must be kept in step with them by hand.
inline constexpr std::size_t kCwJsonActionCount = 81;

// Chooses the body node BeginRequest adds, and also the default Request record in CwJsonRecords:
// only Object defaults to a generic record, and the other kinds default to CwJsonEmptyRecord.
enum class CwJsonBody {
    None,    // head only
    Object,  // an object member holding the record's members
    Empty,   // an empty object member
    Array,   // an array member holding one object element per entry
};

// framed is read by FinishRequest, body by BeginRequest, and hasReader chooses the default Reply
// type and gates ParseCwJsonActionReply through its static_assert.
struct CwJsonActionInfo {
    CwJsonAction action;
    const char* name;  // the action without the "CW_JSON_" prefix
    bool framed;
    CwJsonBody body;
    bool hasReader;
};

namespace cwjson_detail {
// The parameters come in a different order from the struct so that rows can end early: hasReader
// is always given, and body and framed default to Object and true. For example, Row(GetNetwork,
// "GetNetwork", true) gives a framed action with an object body and a reader.
constexpr CwJsonActionInfo Row(CwJsonAction a, const char* name, bool hasReader, CwJsonBody body = CwJsonBody::Object,
                               bool framed = true)
{
    return CwJsonActionInfo{a, name, framed, body, hasReader};
}
}  // namespace cwjson_detail

// clang-format off
inline constexpr CwJsonActionInfo kCwJsonCatalogue[] = {
#define NK_CWJSON_ROW(a, ...) cwjson_detail::Row(CwJsonAction::a, #a, __VA_ARGS__)
    NK_CWJSON_ROW(Auth, true, CwJsonBody::Object, false),
    NK_CWJSON_ROW(HeartBeat, false, CwJsonBody::None, false),
    NK_CWJSON_ROW(QueryDeviceCapability, true),
    NK_CWJSON_ROW(GetDeviceInfo, true),
    NK_CWJSON_ROW(SetDeviceInfo, true),
    NK_CWJSON_ROW(GetVideoEncode, true),
    NK_CWJSON_ROW(SetVideoEncode, false, CwJsonBody::Array),
    NK_CWJSON_ROW(QueryAudioCapability, true),
    NK_CWJSON_ROW(GetAudio, true),
    NK_CWJSON_ROW(SetAudio, false),
    NK_CWJSON_ROW(QueryVideoCapability, true),
    NK_CWJSON_ROW(GetColorVideo, true),
    NK_CWJSON_ROW(SetColorVideo, false),
    NK_CWJSON_ROW(GetVideo, true),
    NK_CWJSON_ROW(SetVideo, false),
    NK_CWJSON_ROW(GetVideoOsd, true),
    NK_CWJSON_ROW(SetVideoOsd, false),
    NK_CWJSON_ROW(GetCoverArea, true),
    NK_CWJSON_ROW(SetCoverArea, false),
    NK_CWJSON_ROW(QueryNetworkCapability, true),
    NK_CWJSON_ROW(GetNetwork, true),
    NK_CWJSON_ROW(SetNetwork, false),
    NK_CWJSON_ROW(GetWireless, true),
    NK_CWJSON_ROW(SetWireless, false),
    NK_CWJSON_ROW(GetNetworkProtocol, true),
    NK_CWJSON_ROW(SetNetworkProtocol, false),
    NK_CWJSON_ROW(QueryAssistDeviceCapability, true),
    NK_CWJSON_ROW(GetAssistDevice, true),
    NK_CWJSON_ROW(SetAssistDevice, false),
    NK_CWJSON_ROW(GetTimeZoneList, true),
    NK_CWJSON_ROW(SetTimeZoneList, false),
    NK_CWJSON_ROW(GetTime, true),
    NK_CWJSON_ROW(SetTime, false),
    NK_CWJSON_ROW(GetUsersList, true),
    NK_CWJSON_ROW(SetUsers, false),
    NK_CWJSON_ROW(ManageData, false),
    NK_CWJSON_ROW(GetDevStatus, true, CwJsonBody::Empty),
    NK_CWJSON_ROW(QueryPtzCapability, true),
    NK_CWJSON_ROW(GetPtz, true),
    NK_CWJSON_ROW(SetPtz, false),
    NK_CWJSON_ROW(SetPtzRaw, false),
    NK_CWJSON_ROW(CallPtzPt, false),
    NK_CWJSON_ROW(GetPtzTour, true),
    NK_CWJSON_ROW(SetPtzTour, false),
    NK_CWJSON_ROW(CallPtzTour, false),
    NK_CWJSON_ROW(SetPtzZone, false),
    NK_CWJSON_ROW(GetPtzPattern, true),
    NK_CWJSON_ROW(SetPtzPattern, false),
    NK_CWJSON_ROW(GetPtzPreset, true),
    NK_CWJSON_ROW(SetPtzPreset, false),
    NK_CWJSON_ROW(GetPtzKeepWatch, true),
    NK_CWJSON_ROW(SetPtzKeepWatch, false),
    NK_CWJSON_ROW(CallPtz3D, false),
    NK_CWJSON_ROW(GetCameraLens, true),
    NK_CWJSON_ROW(SetCameraLens, false),
    NK_CWJSON_ROW(SetCameraAF, false),
    NK_CWJSON_ROW(SetCameraZoom, false),
    NK_CWJSON_ROW(SetCameraIris, false),
    NK_CWJSON_ROW(SetCameraIrcut, false),
    NK_CWJSON_ROW(GetMotionDetection, true),
    NK_CWJSON_ROW(SetMotionDetection, false),
    NK_CWJSON_ROW(GetAlarmParam, true),
    NK_CWJSON_ROW(SetAlarmParam, false),
    NK_CWJSON_ROW(GetIoAlarmParam, true),
    NK_CWJSON_ROW(SetIoAlarmParam, false),
    NK_CWJSON_ROW(GetAlarmActionParam, true),
    NK_CWJSON_ROW(SetAlarmActionParam, false),
    NK_CWJSON_ROW(GetRecordSnapParam, true),
    NK_CWJSON_ROW(SetRecordSnapParam, false),
    NK_CWJSON_ROW(SnapPic, false),
    NK_CWJSON_ROW(GetRecordParam, true),
    NK_CWJSON_ROW(SetRecordParam, false),
    NK_CWJSON_ROW(GetSdFile, true),
    NK_CWJSON_ROW(GetSdRecord, true),
    NK_CWJSON_ROW(UploadSdFile, false),
    NK_CWJSON_ROW(DelSdFile, false, CwJsonBody::Empty),
    NK_CWJSON_ROW(SearchFile, true),
    NK_CWJSON_ROW(UpdateDevice, false),
    NK_CWJSON_ROW(GetUpdateDeviceState, true, CwJsonBody::Empty),
    NK_CWJSON_ROW(QueryVideoStreamType, false),
    NK_CWJSON_ROW(QueryVideoStreamTypeCapability, false),
#undef NK_CWJSON_ROW
};
// clang-format on

namespace cwjson_detail {
// Walks the rows and fails at the first row whose action value differs from its index, which turns
// a misplaced row into a compile error instead of a wrong lookup.
constexpr bool RowsInEnumOrder()
{
    for (std::size_t i = 0; i < std::size(kCwJsonCatalogue); ++i) {
        if (static_cast<std::size_t>(kCwJsonCatalogue[i].action) != i)
            return false;
    }
    return true;
}
}  // namespace cwjson_detail
static_assert(std::size(kCwJsonCatalogue) == kCwJsonActionCount, "one row per action");
static_assert(cwjson_detail::RowsInEnumOrder(), "rows follow the order of CwJsonAction");

// A constant-time lookup that is correct only because the static_asserts above hold. It is
// constexpr so that CwJsonRecords and the static_assert in ParseCwJsonActionReply can use it at
// compile time.
constexpr const CwJsonActionInfo& CwJsonInfo(CwJsonAction action)
{
    return kCwJsonCatalogue[static_cast<std::size_t>(action)];
}

// "CW_JSON_" followed by the action.
std::string CwJsonActionName(CwJsonAction action);

// ---------------------------------------------------------------------------
// Records. Each lists its members once, in body order, in Fields(record, v);
// the same list drives the builder and the reader.

inline constexpr std::size_t kCwJsonFileListCapacity = 3072;
inline constexpr std::size_t kCwJsonTimeZoneCapacity = 256;     // zones kept from a list
inline constexpr std::size_t kCwJsonVideoStreamCapacity = 4;    // streams kept from a list
inline constexpr std::size_t kCwJsonGenericListCapacity = 256;  // entries kept per generic list

// A body without members (empty object, or no body at all).
struct CwJsonEmptyRecord {
    // Visits nothing, so the builder leaves the body node empty and the reader changes nothing.
    // When the body is None, WriteBody is not called at all.
    template <class R, class V>
    static void Fields(R&, V&)
    {
    }
};

// On building, both texts are escaped and written in full; the capacity only bounds what a reader
// keeps.
struct CwJsonAuthRequest {
    std::string UserName;
    std::string UserPassword;
    template <class R, class V>
    static void Fields(R& r, V& v)
    {
        v.Text("UserName", r.UserName, kCwJsonTextCapacity);
        v.Text("UserPassword", r.UserPassword, kCwJsonTextCapacity);
    }
};

// If a reply lacks token, the field keeps whatever it held before the call.
struct CwJsonAuthReply {
    std::string token;
    template <class R, class V>
    static void Fields(R& r, V& v)
    {
        v.Text("token", r.token, kCwJsonTextCapacity);
    }
};

struct CwJsonManageData {
    int32_t DataCmd = 0;  // 5 reboots the device
    template <class R, class V>
    static void Fields(R& r, V& v)
    {
        v.Number("DataCmd", r.DataCmd);
    }
};

// A query: 1 asks the device for that member.
struct CwJsonDeviceInfoQuery {
    // Every flag is written as a number, including those left at 0, so a default query sends eight
    // members, each 0.
    uint8_t DeviceName = 0, DeviceID = 0, HardwareVersion = 0, UbootVersion = 0, LinuxVersion = 0, SoftWareVersion = 0,
            UiVersion = 0, RamInfo = 0;
    template <class R, class V>
    static void Fields(R& r, V& v)
    {
        v.Flag("DeviceName", r.DeviceName);
        v.Flag("DeviceID", r.DeviceID);
        v.Flag("HardwareVersion", r.HardwareVersion);
        v.Flag("UbootVersion", r.UbootVersion);
        v.Flag("LinuxVersion", r.LinuxVersion);
        v.Flag("SoftWareVersion", r.SoftWareVersion);
        v.Flag("UiVersion", r.UiVersion);
        v.Flag("RamInfo", r.RamInfo);
    }
};

// Each text the reply carries is cut by CutUtf8 to kCwJsonTextCapacity. Members the reply omits
// keep their old values, so a record reused across replies can mix values from both.
struct CwJsonDeviceInfo {
    std::string DeviceName, DeviceID, HardwareVersion, UbootVersion, LinuxVersion, SoftWareVersion, UiVersion, RamInfo;
    template <class R, class V>
    static void Fields(R& r, V& v)
    {
        v.Text("DeviceName", r.DeviceName, kCwJsonTextCapacity);
        v.Text("DeviceID", r.DeviceID, kCwJsonTextCapacity);
        v.Text("HardwareVersion", r.HardwareVersion, kCwJsonTextCapacity);
        v.Text("UbootVersion", r.UbootVersion, kCwJsonTextCapacity);
        v.Text("LinuxVersion", r.LinuxVersion, kCwJsonTextCapacity);
        v.Text("SoftWareVersion", r.SoftWareVersion, kCwJsonTextCapacity);
        v.Text("UiVersion", r.UiVersion, kCwJsonTextCapacity);
        v.Text("RamInfo", r.RamInfo, kCwJsonTextCapacity);
    }
};

// Only these two members are sent, in this order.
struct CwJsonSetDeviceInfo {
    std::string DeviceName, RamInfo;
    template <class R, class V>
    static void Fields(R& r, V& v)
    {
        v.Text("DeviceName", r.DeviceName, kCwJsonTextCapacity);
        v.Text("RamInfo", r.RamInfo, kCwJsonTextCapacity);
    }
};

struct CwJsonSetDeviceInfoReply {
    // Filled from the reply text through LeadingInt32, and left at its value when the reply has no
    // RetResult.
    int32_t RetResult = 0;
    template <class R, class V>
    static void Fields(R& r, V& v)
    {
        v.Number("RetResult", r.RetResult);
    }
};

// Same scheme as CwJsonDeviceInfoQuery: one numeric flag per member, all ten written.
struct CwJsonNetworkQuery {
    uint8_t IPType = 0, IPv4Address = 0, IPv4Mask = 0, IPv4Gateway = 0, IPv4DNS = 0, IPv6Address = 0, IPv6Mask = 0,
            IPv6Gateway = 0, IPv6DNS = 0, MacAddress = 0;
    template <class R, class V>
    static void Fields(R& r, V& v)
    {
        v.Flag("IPType", r.IPType);
        v.Flag("IPv4Address", r.IPv4Address);
        v.Flag("IPv4Mask", r.IPv4Mask);
        v.Flag("IPv4Gateway", r.IPv4Gateway);
        v.Flag("IPv4DNS", r.IPv4DNS);
        v.Flag("IPv6Address", r.IPv6Address);
        v.Flag("IPv6Mask", r.IPv6Mask);
        v.Flag("IPv6Gateway", r.IPv6Gateway);
        v.Flag("IPv6DNS", r.IPv6DNS);
        v.Flag("MacAddress", r.MacAddress);
    }
};

// SetNetwork's request and GetNetwork's reply.
struct CwJsonNetwork {
    // When building, this promotes to the int32_t Number overload. When reading, the value is
    // clamped to the int16_t range, so a parsed 70000 is stored as 32767 and -40000 as -32768.
    int16_t IPType = 0;
    std::string IPv4Address, IPv4Mask, IPv4Gateway, IPv4DNS, IPv6Address, IPv6Mask, IPv6Gateway, IPv6DNS, MacAddress;
    template <class R, class V>
    static void Fields(R& r, V& v)
    {
        v.Number("IPType", r.IPType);
        v.Text("IPv4Address", r.IPv4Address, kCwJsonTextCapacity);
        v.Text("IPv4Mask", r.IPv4Mask, kCwJsonTextCapacity);
        v.Text("IPv4Gateway", r.IPv4Gateway, kCwJsonTextCapacity);
        v.Text("IPv4DNS", r.IPv4DNS, kCwJsonTextCapacity);
        v.Text("IPv6Address", r.IPv6Address, kCwJsonTextCapacity);
        v.Text("IPv6Mask", r.IPv6Mask, kCwJsonTextCapacity);
        v.Text("IPv6Gateway", r.IPv6Gateway, kCwJsonTextCapacity);
        v.Text("IPv6DNS", r.IPv6DNS, kCwJsonTextCapacity);
        v.Text("MacAddress", r.MacAddress, kCwJsonTextCapacity);
    }
};

// SetNetworkProtocol's request and GetNetworkProtocol's reply. The members
// whose names start with 28181 (the GB/T 28181 platform link) carry a Gb
// prefix here.
struct CwJsonNetworkProtocol {
    // Fields writes the members in the order they are listed in Fields, not in declaration order.
    // Reading looks each member up by name, so the order in a reply does not matter.
    int32_t TCLPort = 0, TCLEnable = 0, HttpPort = 0, RtspPort = 0;
    std::string Gb28181AlarmOutId, Gb28181AlarmInId, Gb28181ChannelId, Gb28181DeviceId, Gb28181ServerId;
    int32_t Gb28181HBIntervals = 0, Gb28181RegIntervals = 0;
    std::string Gb28181Password;
    int32_t Gb28181Port = 0;
    std::string Gb28181Address;
    int32_t Gb28181Enable = 0, OnvifEnable = 0, CGIEnable = 0;
    std::string SmtpReceive, SmtpSend, SmtpPassword, SmtpName;
    int32_t SmtpServerAuther = 0, SmtpServerPort = 0;
    std::string SmtpServerAddress, FtpUploadPath, FtpPassword, FtpName;
    int32_t FtpPort = 0;
    std::string FtpAddress;
    int32_t SnmpPort = 0, SnmpEnable = 0;
    std::string DdnsPassword, DdnsName;
    int32_t DdnsProtocol = 0, UpnpEnable = 0;

    template <class R, class V>
    static void Fields(R& r, V& v)
    {
        // Every text member of this record shares one bound, applied only when reading.
        const std::size_t cap = kCwJsonTextCapacity;
        v.Number("TCLPort", r.TCLPort);
        v.Number("TCLEnable", r.TCLEnable);
        v.Number("HttpPort", r.HttpPort);
        v.Number("RtspPort", r.RtspPort);
        v.Text("28181AlarmOutId", r.Gb28181AlarmOutId, cap);
        v.Text("28181AlarmInId", r.Gb28181AlarmInId, cap);
        v.Text("28181ChannelId", r.Gb28181ChannelId, cap);
        v.Text("28181DeviceId", r.Gb28181DeviceId, cap);
        v.Text("28181ServerId", r.Gb28181ServerId, cap);
        v.Number("28181HBIntervals", r.Gb28181HBIntervals);
        v.Number("28181RegIntervals", r.Gb28181RegIntervals);
        v.Text("28181Password", r.Gb28181Password, cap);
        v.Number("28181Port", r.Gb28181Port);
        v.Text("28181Address", r.Gb28181Address, cap);
        v.Number("28181Enable", r.Gb28181Enable);
        v.Number("OnvifEnable", r.OnvifEnable);
        v.Number("CGIEnable", r.CGIEnable);
        v.Text("SmtpReceive", r.SmtpReceive, cap);
        v.Text("SmtpSend", r.SmtpSend, cap);
        v.Text("SmtpPassword", r.SmtpPassword, cap);
        v.Text("SmtpName", r.SmtpName, cap);
        v.Number("SmtpServerAuther", r.SmtpServerAuther);
        v.Number("SmtpServerPort", r.SmtpServerPort);
        v.Text("SmtpServerAddress", r.SmtpServerAddress, cap);
        v.Text("FtpUploadPath", r.FtpUploadPath, cap);
        v.Text("FtpPassword", r.FtpPassword, cap);
        v.Text("FtpName", r.FtpName, cap);
        v.Number("FtpPort", r.FtpPort);
        v.Text("FtpAddress", r.FtpAddress, cap);
        v.Number("SnmpPort", r.SnmpPort);
        v.Number("SnmpEnable", r.SnmpEnable);
        v.Text("DdnsPassword", r.DdnsPassword, cap);
        v.Text("DdnsName", r.DdnsName, cap);
        v.Number("DdnsProtocol", r.DdnsProtocol);
        v.Number("UpnpEnable", r.UpnpEnable);
    }
};

// One stream object of the SetVideoEncode array; each member is written as a number and read
// through LeadingInt32.
struct CwJsonVideoStream {
    int32_t StreamId = 0, VideoSize = 0, VideoQuality = 0, VideoFramerate = 0, VideoGop = 0, VideoBitrateCtrlMode = 0,
            VideoEncodeFormat = 0, H264Profiles = 0, VideoCBRBitrate = 0, VideoVBRMinBitrate = 0,
            VideoVBRMaxBitrate = 0;
    template <class R, class V>
    static void Fields(R& r, V& v)
    {
        v.Number("StreamId", r.StreamId);
        v.Number("VideoSize", r.VideoSize);
        v.Number("VideoQuality", r.VideoQuality);
        v.Number("VideoFramerate", r.VideoFramerate);
        v.Number("VideoGop", r.VideoGop);
        v.Number("VideoBitrateCtrlMode", r.VideoBitrateCtrlMode);
        v.Number("VideoEncodeFormat", r.VideoEncodeFormat);
        v.Number("H264Profiles", r.H264Profiles);
        v.Number("VideoCBRBitrate", r.VideoCBRBitrate);
        v.Number("VideoVBRMinBitrate", r.VideoVBRMinBitrate);
        v.Number("VideoVBRMaxBitrate", r.VideoVBRMaxBitrate);
    }
};

// A stream as GetVideoEncode reports it: the settable members and Reserve,
// kept as text since its form is not fixed.
struct CwJsonVideoStreamState : CwJsonVideoStream {
    // Read and written after all the base members, because Fields runs the base list first; a
    // Reserve absent from a reply leaves the string unchanged.
    std::string Reserve;
    template <class R, class V>
    static void Fields(R& r, V& v)
    {
        // Passing the derived record works because the base's templated Fields only touches
        // members the derived type inherits.
        CwJsonVideoStream::Fields(r, v);
        v.Text("Reserve", r.Reserve, kCwJsonTextCapacity);
    }
};

// The body itself is the list (an array of stream objects).
struct CwJsonVideoEncode {
    std::vector<CwJsonVideoStream> Streams;
    template <class R, class V>
    static void Fields(R& r, V& v)
    {
        // The empty name makes the body node itself the array, which matches the Array body of
        // SetVideoEncode. Only the first kCwJsonVideoStreamCapacity streams are written, so six
        // streams give four array elements.
        v.List("", r.Streams, kCwJsonVideoStreamCapacity);
    }
};

struct CwJsonVideoEncodeState {
    std::vector<CwJsonVideoStreamState> Streams;
    template <class R, class V>
    static void Fields(R& r, V& v)
    {
        // Read only when the reply's body is an array. An object body leaves Streams untouched,
        // and more than four stream objects are cut to four.
        v.List("", r.Streams, kCwJsonVideoStreamCapacity);
    }
};

struct CwJsonTimeZone {
    int32_t TimeZoneCityId = 0;
    std::string CityName;
    int32_t TimeZone = 0, DaylightSaveTimeEnable = 0, StartDay = 0, StartMonth = 0, EndDay = 0, EndMonth = 0,
            OffsetTime = 0;
    template <class R, class V>
    static void Fields(R& r, V& v)
    {
        v.Number("TimeZoneCityId", r.TimeZoneCityId);
        v.Text("CityName", r.CityName, kCwJsonTextCapacity);
        v.Number("TimeZone", r.TimeZone);
        v.Number("DaylightSaveTimeEnable", r.DaylightSaveTimeEnable);
        v.Number("StartDay", r.StartDay);
        v.Number("StartMonth", r.StartMonth);
        v.Number("EndDay", r.EndDay);
        v.Number("EndMonth", r.EndMonth);
        v.Number("OffsetTime", r.OffsetTime);
    }
};

struct CwJsonTimeZoneList {
    // Written and read as a member of its own; nothing checks it against the length of
    // TimeZoneList.
    int32_t TimeCityZoneCount = 0;
    std::vector<CwJsonTimeZone> TimeZoneList;
    template <class R, class V>
    static void Fields(R& r, V& v)
    {
        v.Number("TimeCityZoneCount", r.TimeCityZoneCount);
        // Both the builder and the reader stop at kCwJsonTimeZoneCapacity entries; a reader that
        // finds no TimeZoneList member keeps the old vector.
        v.List("TimeZoneList", r.TimeZoneList, kCwJsonTimeZoneCapacity);
    }
};

struct CwJsonSearchFile {
    // All six members are always sent as numbers, defaults included.
    int32_t ChannelID = 0, FileType = 0, First = 0, FileNum = 0, StartTime = 0, EndTime = 0;
    template <class R, class V>
    static void Fields(R& r, V& v)
    {
        v.Number("ChannelID", r.ChannelID);
        v.Number("FileType", r.FileType);
        v.Number("First", r.First);
        v.Number("FileNum", r.FileNum);
        v.Number("StartTime", r.StartTime);
        v.Number("EndTime", r.EndTime);
    }
};

struct CwJsonSearchFileReply {
    int32_t Complete = 0;
    std::string FileList;  // at most kCwJsonFileListCapacity bytes
    template <class R, class V>
    static void Fields(R& r, V& v)
    {
        // If a reply has no Complete member, the field keeps its previous value.
        v.Number("Complete", r.Complete);
        v.Text("FileList", r.FileList, kCwJsonFileListCapacity);
    }
};

struct CwJsonUpdateDevice {
    // FileSize travels as an int32_t, so the builder cannot express sizes beyond that type's
    // range.
    int32_t UpdateCmd = 0, FileSize = 0;
    std::string FileName;
    template <class R, class V>
    static void Fields(R& r, V& v)
    {
        v.Number("UpdateCmd", r.UpdateCmd);
        v.Number("FileSize", r.FileSize);
        v.Text("FileName", r.FileName, kCwJsonTextCapacity);
    }
};

struct CwJsonUpdateDeviceState {
    // Typically read repeatedly while polling; members a reply omits keep the previous poll's
    // values.
    int32_t UpdateState = 0, UpdatePercent = 0;
    template <class R, class V>
    static void Fields(R& r, V& v)
    {
        v.Number("UpdateState", r.UpdateState);
        v.Number("UpdatePercent", r.UpdatePercent);
    }
};

// Declared ahead because CwJsonGenericMember holds a vector of this still-incomplete type, which
// std::vector permits in a member declaration.
struct CwJsonGenericRecord;

// One member of a generic record: a number, a text, or a list of objects.
struct CwJsonGenericMember {
    // Only the field that matches kind is written; number and text are ignored for a List, and
    // entries is ignored for the other two kinds.
    enum class Kind { Number, Text, List };
    std::string name;
    Kind kind = Kind::Number;
    int32_t number = 0;
    std::string text;                          // Kind::Text; read replies keep kCwJsonTextCapacity bytes
    // When read from a reply, each entry holds only numbers and texts, and a list keeps at most
    // kCwJsonGenericListCapacity entries.
    std::vector<CwJsonGenericRecord> entries;  // Kind::List: one record per object element
};

// The record of the actions whose layout is not fixed: the builder writes the
// members in order; the reader replaces them by the members of the reply body
// (numbers, strings, and lists of objects; list entries hold numbers and
// strings, at most kCwJsonGenericListCapacity entries per list).
struct CwJsonGenericRecord {
    // Order matters for building, since members are written exactly in this order, and duplicate
    // names are written as they stand.
    std::vector<CwJsonGenericMember> members;
};

// The records of each action; actions without a reply reader have Reply void.
template <CwJsonAction A>
struct CwJsonRecords {
    using Request =
        std::conditional_t<CwJsonInfo(A).body == CwJsonBody::Object, CwJsonGenericRecord, CwJsonEmptyRecord>;
    using Reply = std::conditional_t<CwJsonInfo(A).hasReader, CwJsonGenericRecord, void>;
};

// A specialization replaces the default records of one action. The defaults are a generic Request
// only for Object bodies (an empty record otherwise) and a generic Reply only when the row has a
// reader (void otherwise). For example, GetDevStatus, with an Empty body and a reader, builds with
// CwJsonEmptyRecord and reads into CwJsonGenericRecord.
#define NK_CWJSON_RECORDS(action, request, reply) \
    template <>                                   \
    struct CwJsonRecords<CwJsonAction::action> {  \
        using Request = request;                  \
        using Reply = reply;                      \
    }
NK_CWJSON_RECORDS(Auth, CwJsonAuthRequest, CwJsonAuthReply);
// Reply is void to match the row's hasReader of false; any reply type given here would still be
// rejected by the static_assert in ParseCwJsonActionReply.
NK_CWJSON_RECORDS(ManageData, CwJsonManageData, void);
NK_CWJSON_RECORDS(GetDeviceInfo, CwJsonDeviceInfoQuery, CwJsonDeviceInfo);
NK_CWJSON_RECORDS(SetDeviceInfo, CwJsonSetDeviceInfo, CwJsonSetDeviceInfoReply);
NK_CWJSON_RECORDS(GetNetwork, CwJsonNetworkQuery, CwJsonNetwork);
NK_CWJSON_RECORDS(SetNetwork, CwJsonNetwork, void);
// The query side keeps the generic record while the reply gets a typed record; GetVideoEncode and
// GetTimeZoneList below follow the same split.
NK_CWJSON_RECORDS(GetNetworkProtocol, CwJsonGenericRecord, CwJsonNetworkProtocol);
NK_CWJSON_RECORDS(SetNetworkProtocol, CwJsonNetworkProtocol, void);
NK_CWJSON_RECORDS(GetVideoEncode, CwJsonGenericRecord, CwJsonVideoEncodeState);
NK_CWJSON_RECORDS(SetVideoEncode, CwJsonVideoEncode, void);
NK_CWJSON_RECORDS(GetTimeZoneList, CwJsonGenericRecord, CwJsonTimeZoneList);
NK_CWJSON_RECORDS(SetTimeZoneList, CwJsonTimeZoneList, void);
NK_CWJSON_RECORDS(SearchFile, CwJsonSearchFile, CwJsonSearchFileReply);
NK_CWJSON_RECORDS(UpdateDevice, CwJsonUpdateDevice, void);
// The empty request record matches the row's Empty body, so the request carries an empty body
// object.
NK_CWJSON_RECORDS(GetUpdateDeviceState, CwJsonEmptyRecord, CwJsonUpdateDeviceState);
#undef NK_CWJSON_RECORDS

// ---------------------------------------------------------------------------

namespace cwjson_detail {

// Adds the head and, unless the action has none, the body; returns the body.
JsonNode* BeginRequest(JsonDocument& doc, CwJsonAction action, const std::string& token, int32_t* messageId);
// Writes the document, framed unless the action is sent unframed.
std::string FinishRequest(JsonDocument& doc, CwJsonAction action);
// Parses a reply; its `body` object or array, or none.
const JsonNode* ParseBody(JsonDocument& doc, std::string_view reply);

// Writes a generic record's members in order, recursing into each list entry as an object element.
void WriteGenericBody(JsonNode* target, const CwJsonGenericRecord& record);
// Replaces the record's members with the body's numbers, texts, and lists of objects read one
// level deep.
void ReadGenericBody(const JsonNode* body, CwJsonGenericRecord* record);

// Adds a record's members to a body node.
class BodyWriter {
public:
    // The node is not owned; it lives in the JsonDocument being built.
    explicit BodyWriter(JsonNode* target) : target_(target) {}

    // The flag goes out as a plain number, so any value other than 0 or 1 is sent unchanged.
    void Flag(const char* name, uint8_t flag) { target_->AddMember(kJsonNumberMember, name, std::string(), flag); }
    void Number(const char* name, int32_t value) { target_->AddMember(kJsonNumberMember, name, std::string(), value); }
    // Deleted so that a record with an int64_t member can be read but cannot be built; the builder
    // refuses it instead of narrowing it.
    void Number(const char* name, int64_t value) = delete;
    // The value is escaped before it is stored, and the capacity plays no part when writing.
    void Text(const char* name, const std::string& value, std::size_t /*capacity*/)
    {
        target_->AddMember(kJsonStringMember, name, EscapeJsonString(value), 0);
    }
    // An empty name makes the target itself the list.
    template <class Entry>
    void List(const char* name, const std::vector<Entry>& entries, std::size_t capacity)
    {
        // Only the first character is tested, so any non-empty name adds an array member under
        // that key.
        JsonNode* list = *name == '\0' ? target_ : target_->AddMember(kJsonArrayMember, name, std::string(), 0);
        // The smaller of the two bounds: 6 entries with capacity 4 gives 4, and 2 entries gives 2.
        const std::size_t count = entries.size() < capacity ? entries.size() : capacity;
        for (std::size_t i = 0; i < count; ++i) {
            // Each entry gets its own writer on a fresh object element, and the entry type's own
            // Fields list fills it.
            BodyWriter entry(list->AddMember(kJsonObjectElement, std::string(), std::string(), 0));
            Entry::Fields(entries[i], entry);
        }
    }

private:
    JsonNode* target_;
};

// Fills a record from a body node (or a head); members that are missing keep
// their value.
class BodyReader {
public:
    // Which of the members given more than once under one name is read: the
    // first (bodies) or the last (a head, whose members are copied in the
    // order they come).
    enum class Repeated { First, Last };

    // Bodies use First, and callers reading a head pass Last; the source node is not owned.
    explicit BodyReader(const JsonNode* source, Repeated repeated = Repeated::First)
        : source_(source), repeated_(repeated)
    {
    }

    void Text(const char* name, std::string& field, std::size_t capacity)
    {
        // Texts are cut by CutUtf8 to at most capacity bytes; a missing member leaves the field as
        // it was.
        if (const JsonNode* m = Member(name))
            field = CutUtf8(m->value, capacity);
    }
    void Number(const char* name, int32_t& field)
    {
        if (const JsonNode* m = Member(name))
            field = LeadingInt32(m->value);
    }
    void Number(const char* name, int16_t& field)
    {
        if (const JsonNode* m = Member(name)) {
            // Read as an int32_t first, then clamped below rather than wrapped by the narrowing
            // cast.
            const int32_t v = LeadingInt32(m->value);
            // For example, -40000 becomes -32768, and 1200 is kept as it is.
            field = static_cast<int16_t>(v < std::numeric_limits<int16_t>::min()   ? std::numeric_limits<int16_t>::min()
                                         : v > std::numeric_limits<int16_t>::max() ? std::numeric_limits<int16_t>::max()
                                                                                   : v);
        }
    }
    // Has no writer counterpart, since BodyWriter deletes its int64_t overload.
    void Number(const char* name, int64_t& field)
    {
        if (const JsonNode* m = Member(name))
            field = LeadingInt64(m->value);
    }
    // An empty name reads the source itself as the list. Object elements fill
    // the entries in order; entries beyond the capacity are ignored.
    template <class Entry>
    void List(const char* name, std::vector<Entry>& entries, std::size_t capacity)
    {
        // A name that is given but missing yields null, which returns early below.
        const JsonNode* list = *name == '\0' ? source_ : Member(name);
        // Array elements are accepted as well as array members. A missing node or any other kind
        // returns without touching entries, so the old list survives.
        if (list == nullptr || (list->kind != kJsonArrayMember && list->kind != kJsonArrayElement))
            return;
        // Cleared only once a list is known to exist, so a reply with an empty array empties the
        // vector, while a reply without the list keeps it.
        entries.clear();
        // Only object elements count toward capacity; other elements are skipped and take no slot.
        for (const JsonNode* e = list->FirstChild(); e != nullptr && entries.size() < capacity; e = e->Next()) {
            if (e->kind != kJsonObjectElement)
                continue;
            // Each entry starts from its defaults, so members an element lacks read as zero or
            // empty rather than carrying over from other entries.
            Entry entry{};
            // Nested readers always use Repeated::First, whatever mode the outer reader has.
            BodyReader reader(e);
            Entry::Fields(entry, reader);
            entries.push_back(std::move(entry));
        }
    }

private:
    // First relies on FindChild. Last scans every child and keeps the final key match, so each
    // lookup costs one pass over the source's children.
    const JsonNode* Member(std::string_view name) const
    {
        if (repeated_ == Repeated::First)
            return source_->FindChild(name);
        const JsonNode* last = nullptr;
        for (const JsonNode* m = source_->FirstChild(); m != nullptr; m = m->Next()) {
            if (m->key == name)
                last = m;
        }
        return last;
    }

    // Must outlive the reader; it points into the JsonDocument that parsed the reply.
    const JsonNode* source_;
    Repeated repeated_;
};

template <class Record>
void WriteBody(JsonNode* body, const Record& record)
{
    // Chosen at compile time: generic records walk their member list, and the others run their own
    // Fields list with a writer.
    if constexpr (std::is_same_v<Record, CwJsonGenericRecord>) {
        WriteGenericBody(body, record);
    } else {
        BodyWriter writer(body);
        Record::Fields(record, writer);
    }
}

template <class Record>
void ReadBody(const JsonNode* body, Record* record)
{
    // Generic records are cleared and refilled, while typed records are merged member by member.
    if constexpr (std::is_same_v<Record, CwJsonGenericRecord>) {
        ReadGenericBody(body, record);
    } else {
        BodyReader reader(body);
        Record::Fields(*record, reader);
    }
}

}  // namespace cwjson_detail

// Builds the request of an action: head with the token and the next message
// id (stored in `messageId` when given), body from the record, written and,
// except for Auth and HeartBeat, framed with "CWP".
template <CwJsonAction A>
std::string BuildCwJsonRequest(const typename CwJsonRecords<A>::Request& record, const std::string& token,
                               int32_t* messageId = nullptr)
{
    // The document is local, so body nodes never outlive this call and the text is returned by
    // value.
    JsonDocument doc;
    JsonNode* body = cwjson_detail::BeginRequest(doc, A, token, messageId);
    // Null when the action has no body, as for HeartBeat; the record is then ignored.
    if (body != nullptr)
        cwjson_detail::WriteBody(body, record);
    return cwjson_detail::FinishRequest(doc, A);
}

// Reads the body of an action's reply into its record. False, with the record
// unchanged, when the reply does not parse or has no body.
template <CwJsonAction A>
bool ParseCwJsonActionReply(std::string_view reply, typename CwJsonRecords<A>::Reply* record)
{
    // Fires for actions whose row has no reader, before the void Reply type would be used as a
    // pointer.
    static_assert(CwJsonInfo(A).hasReader, "this action has no reply reader");
    // A null record counts as a failure instead of being parsed into nothing.
    if (record == nullptr)
        return false;
    JsonDocument doc;
    // The body points into doc, which stays alive until ReadBody has finished.
    const JsonNode* body = cwjson_detail::ParseBody(doc, reply);
    if (body == nullptr)
        return false;
    // Returns true whenever a body was found, even if none of its members matched the record.
    cwjson_detail::ReadBody(body, record);
    return true;
}

}  // namespace nk
