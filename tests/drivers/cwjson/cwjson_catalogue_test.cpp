/*
 * Tests the CwJson request catalogue and its reply readers. BuildWholeCatalogue runs the request
 * builder for each action index in order and collects the text, the message id it reported and
 * whether the action has a typed reply. The first test checks framing, head members, body shape
 * and reader presence for all 81 actions against naming rules. Table tests then compare built
 * bodies with expected JSON, and fill typed and generic records from sample replies to show how
 * lists are capped, texts cut and numbers clamped. The last test gives every prefix of one reply
 * to the readers.
 */
#include "drivers/cwjson/CwJsonCatalogue.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using nk::CwJsonAction;
using nk::CwJsonBody;
using Json = nlohmann::ordered_json;

// Takes the "CWP<length>@" frame off a request; fails when it is not exact.
std::string Unframe(const std::string& text)
{
    // The first '@' splits the frame, and the length digits lie between index 3 and it; for
    // example "CWP7@{\"a\":1}" yields {"a":1}.
    const auto at = text.find('@');
    if (text.rfind("CWP", 0) != 0 || at == std::string::npos)
        return "<no frame>";
    const std::string json = text.substr(at + 1);
    // The digits are compared as text with the JSON's byte count, so a padded count such as
    // "CWP07@" is also refused; the sentinel strings then fail the caller's JSON parse.
    if (text.substr(3, at - 3) != std::to_string(json.size()))
        return "<wrong length>";
    return json;
}

// rfind starting at position 0 can only match at index 0, so this is a prefix test.
bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// One catalogue entry: the action, the request text it built, the message id the builder wrote
// back, and whether the action's Reply type is non-void.
struct Built {
    CwJsonAction action;
    std::string text;
    int32_t id;
    bool replyReader;
};

// Each index in the pack is cast straight to a CwJsonAction, so this covers the actions 0 to N-1
// and instantiates every builder at compile time.
template <std::size_t... I>
std::vector<Built> BuildWholeCatalogue(std::index_sequence<I...>)
{
    std::vector<Built> out;
    auto one = [&out](auto tag) {
        // The tag's type carries the action as a constant, which lets it be a template argument.
        constexpr CwJsonAction a = decltype(tag)::value;
        int32_t id = 0;
        // A default-constructed request record is built with token "77", and the builder stores
        // the assigned message id through the pointer.
        std::string text = nk::BuildCwJsonRequest<a>(typename nk::CwJsonRecords<a>::Request{}, "77", &id);
        out.push_back({a, std::move(text), id, !std::is_void_v<typename nk::CwJsonRecords<a>::Reply>});
    };
    (one(std::integral_constant<CwJsonAction, static_cast<CwJsonAction>(I)>{}), ...);
    return out;
}

TEST(CwJsonCatalogue, EveryActionBuildsItsRequest)
{
    const auto built = BuildWholeCatalogue(std::make_index_sequence<nk::kCwJsonActionCount>{});
    // The fixed count of 81 ties the test to the catalogue size, so adding or removing an action
    // means updating these numbers.
    ASSERT_EQ(built.size(), 81u);
    std::set<std::string> names;
    for (std::size_t i = 0; i < built.size(); ++i) {
        const auto& b = built[i];
        const auto& info = nk::CwJsonInfo(b.action);
        const std::string name = info.name;
        SCOPED_TRACE(name);
        names.insert(name);
        // Only Auth and HeartBeat go out as bare JSON; every other action must carry the CWP
        // frame, and info.framed has to agree.
        const bool unframed = name == "Auth" || name == "HeartBeat";
        EXPECT_EQ(info.framed, !unframed);
        const std::string json = unframed ? b.text : Unframe(b.text);
        EXPECT_EQ(StartsWith(b.text, "CWP"), !unframed);
        // The parse does not throw, so a frame sentinel turns into a discarded value and the
        // assert prints the offending text.
        const Json msg = Json::parse(json, nullptr, false);
        ASSERT_FALSE(msg.is_discarded()) << json;
        const auto& head = msg.at("head");
        EXPECT_EQ(head.at("action"), "CW_JSON_" + name);
        EXPECT_EQ(nk::CwJsonActionName(b.action), "CW_JSON_" + name);
        EXPECT_EQ(head.at("version"), "1.0");
        EXPECT_EQ(head.at("type"), "request");
        EXPECT_EQ(head.at("token"), "77");
        EXPECT_EQ(head.at("message_id"), b.id);
        // The builds ran back to back, so each id must be exactly one above the id of the previous
        // action.
        if (i > 0) {
            EXPECT_EQ(b.id, built[i - 1].id + 1);
        }

        // Three actions send an empty body object, HeartBeat sends no body member, SetVideoEncode
        // sends an array, and all the rest send an object.
        const bool emptyBody = name == "GetDevStatus" || name == "DelSdFile" || name == "GetUpdateDeviceState";
        if (name == "HeartBeat") {
            EXPECT_EQ(info.body, CwJsonBody::None);
            EXPECT_FALSE(msg.contains("body"));
        } else if (name == "SetVideoEncode") {
            EXPECT_EQ(info.body, CwJsonBody::Array);
            EXPECT_TRUE(msg.at("body").is_array());
        } else {
            EXPECT_EQ(info.body, emptyBody ? CwJsonBody::Empty : CwJsonBody::Object);
            EXPECT_TRUE(msg.at("body").is_object());
            if (emptyBody) {
                EXPECT_TRUE(msg.at("body").empty());
            }
        }

        // Reply-reader rule: Auth, every Get action, every Query action except the two stream-type
        // ones, plus SetDeviceInfo and SearchFile. Both the info flag and a non-void Reply type
        // must follow it.
        const bool reader = name == "Auth" || StartsWith(name, "Get") ||
                            (StartsWith(name, "Query") && name != "QueryVideoStreamType" &&
                             name != "QueryVideoStreamTypeCapability") ||
                            name == "SetDeviceInfo" || name == "SearchFile";
        EXPECT_EQ(info.hasReader, reader);
        EXPECT_EQ(b.replyReader, reader);
    }
    // 81 distinct names for 81 actions means no two actions share a name.
    EXPECT_EQ(names.size(), 81u);
}

// The body of a framed request, parsed.
Json Body(const std::string& framed) { return Json::parse(Unframe(framed)).at("body"); }

// One body case: a label for failure output, a lambda that builds the whole framed request, and
// the expected body as JSON text. It is compared after parsing, so whitespace does not matter.
struct BodyCase {
    const char* name;
    std::function<std::string()> build;
    const char* body;
};

// Each field gets its own value, 1 to 35 or a text carrying its number, so a member written under
// the wrong key shows up. The password holds a quote to exercise escaping.
nk::CwJsonNetworkProtocol SampleProtocol()
{
    nk::CwJsonNetworkProtocol p;
    p.TCLPort = 1;
    p.TCLEnable = 2;
    p.HttpPort = 3;
    p.RtspPort = 4;
    p.Gb28181AlarmOutId = "a5";
    p.Gb28181AlarmInId = "a6";
    p.Gb28181ChannelId = "a7";
    p.Gb28181DeviceId = "a8";
    p.Gb28181ServerId = "a9";
    p.Gb28181HBIntervals = 10;
    p.Gb28181RegIntervals = 11;
    p.Gb28181Password = "p\"12";
    p.Gb28181Port = 13;
    p.Gb28181Address = "a14";
    p.Gb28181Enable = 15;
    p.OnvifEnable = 16;
    p.CGIEnable = 17;
    p.SmtpReceive = "a18";
    p.SmtpSend = "a19";
    p.SmtpPassword = "a20";
    p.SmtpName = "a21";
    p.SmtpServerAuther = 22;
    p.SmtpServerPort = 23;
    p.SmtpServerAddress = "a24";
    p.FtpUploadPath = "/a25";
    p.FtpPassword = "a26";
    p.FtpName = "a27";
    p.FtpPort = 28;
    p.FtpAddress = "a29";
    p.SnmpPort = 30;
    p.SnmpEnable = 31;
    p.DdnsPassword = "a32";
    p.DdnsName = "a33";
    p.DdnsProtocol = 34;
    p.UpnpEnable = 35;
    return p;
}

// The expected body for SampleProtocol. The Gb28181 fields appear under keys beginning with
// "28181". The reader test also feeds this text back as a reply body.
const char kProtocolBody[] =
    R"({"TCLPort":1,"TCLEnable":2,"HttpPort":3,"RtspPort":4,"28181AlarmOutId":"a5","28181AlarmInId":"a6",)"
    R"("28181ChannelId":"a7","28181DeviceId":"a8","28181ServerId":"a9","28181HBIntervals":10,)"
    R"("28181RegIntervals":11,"28181Password":"p\"12","28181Port":13,"28181Address":"a14","28181Enable":15,)"
    R"("OnvifEnable":16,"CGIEnable":17,"SmtpReceive":"a18","SmtpSend":"a19","SmtpPassword":"a20",)"
    R"("SmtpName":"a21","SmtpServerAuther":22,"SmtpServerPort":23,"SmtpServerAddress":"a24",)"
    R"("FtpUploadPath":"/a25","FtpPassword":"a26","FtpName":"a27","FtpPort":28,"FtpAddress":"a29",)"
    R"("SnmpPort":30,"SnmpEnable":31,"DdnsPassword":"a32","DdnsName":"a33","DdnsProtocol":34,"UpnpEnable":35})";

TEST(CwJsonBuilders, BodiesOfTheTypedAndGenericRecords)
{
    const BodyCase cases[] = {
        {"ManageData", [] { return nk::BuildCwJsonRequest<CwJsonAction::ManageData>({5}, "t"); }, R"({"DataCmd":5})"},
        {"GetDeviceInfo",
         [] {
             // Only the flagged members are set to 1, yet the body lists every query member, with
             // the unset ones as 0.
             nk::CwJsonDeviceInfoQuery q;
             q.DeviceName = 1;
             q.RamInfo = 1;
             return nk::BuildCwJsonRequest<CwJsonAction::GetDeviceInfo>(q, "t");
         },
         R"({"DeviceName":1,"DeviceID":0,"HardwareVersion":0,"UbootVersion":0,"LinuxVersion":0,)"
         R"("SoftWareVersion":0,"UiVersion":0,"RamInfo":1})"},
        {"SetDeviceInfo",
         [] {
             // The name holds a quote and a trailing backslash, and both must come out escaped.
             return nk::BuildCwJsonRequest<CwJsonAction::SetDeviceInfo>({"Cam \"1\"\\", "512M"}, "t");
         },
         R"({"DeviceName":"Cam \"1\"\\","RamInfo":"512M"})"},
        {"GetNetwork",
         [] {
             nk::CwJsonNetworkQuery q;
             q.IPType = 1;
             q.MacAddress = 1;
             return nk::BuildCwJsonRequest<CwJsonAction::GetNetwork>(q, "t");
         },
         R"({"IPType":1,"IPv4Address":0,"IPv4Mask":0,"IPv4Gateway":0,"IPv4DNS":0,"IPv6Address":0,)"
         R"("IPv6Mask":0,"IPv6Gateway":0,"IPv6DNS":0,"MacAddress":1})"},
        {"SetNetwork",
         [] {
             // Text members that were not set are written as empty strings, not left out.
             nk::CwJsonNetwork n;
             n.IPType = 0;
             n.IPv4Address = "10.0.0.2";
             n.IPv4DNS = "8.8.8.8";
             n.MacAddress = "00:11:22:33:44:55";
             return nk::BuildCwJsonRequest<CwJsonAction::SetNetwork>(n, "t");
         },
         R"({"IPType":0,"IPv4Address":"10.0.0.2","IPv4Mask":"","IPv4Gateway":"","IPv4DNS":"8.8.8.8",)"
         R"("IPv6Address":"","IPv6Mask":"","IPv6Gateway":"","IPv6DNS":"","MacAddress":"00:11:22:33:44:55"})"},
        {"SetNetworkProtocol",
         [] { return nk::BuildCwJsonRequest<CwJsonAction::SetNetworkProtocol>(SampleProtocol(), "t"); }, kProtocolBody},
        {"SetVideoEncode",
         [] {
             // The two streams become a two-element array that forms the whole body, and each
             // element lists every stream member.
             nk::CwJsonVideoEncode e;
             e.Streams.resize(2);
             e.Streams[0].StreamId = 0;
             e.Streams[0].VideoCBRBitrate = 4096;
             e.Streams[1].StreamId = 1;
             e.Streams[1].VideoVBRMaxBitrate = 512;
             return nk::BuildCwJsonRequest<CwJsonAction::SetVideoEncode>(e, "t");
         },
         R"([{"StreamId":0,"VideoSize":0,"VideoQuality":0,"VideoFramerate":0,"VideoGop":0,"VideoBitrateCtrlMode":0,)"
         R"("VideoEncodeFormat":0,"H264Profiles":0,"VideoCBRBitrate":4096,"VideoVBRMinBitrate":0,"VideoVBRMaxBitrate":0},)"
         R"({"StreamId":1,"VideoSize":0,"VideoQuality":0,"VideoFramerate":0,"VideoGop":0,"VideoBitrateCtrlMode":0,)"
         R"("VideoEncodeFormat":0,"H264Profiles":0,"VideoCBRBitrate":0,"VideoVBRMinBitrate":0,"VideoVBRMaxBitrate":512}])"},
        {"SetTimeZoneList",
         [] {
             nk::CwJsonTimeZoneList l;
             l.TimeCityZoneCount = 1;
             l.TimeZoneList.resize(1);
             l.TimeZoneList[0].TimeZoneCityId = 7;
             // The non-ASCII bytes of the city name must come out as the same UTF-8 text as the
             // expected literal.
             l.TimeZoneList[0].CityName = "Z\xc3\xbcrich";
             l.TimeZoneList[0].TimeZone = 1;
             l.TimeZoneList[0].OffsetTime = 60;
             return nk::BuildCwJsonRequest<CwJsonAction::SetTimeZoneList>(l, "t");
         },
         R"({"TimeCityZoneCount":1,"TimeZoneList":[{"TimeZoneCityId":7,"CityName":"Zürich","TimeZone":1,)"
         R"("DaylightSaveTimeEnable":0,"StartDay":0,"StartMonth":0,"EndDay":0,"EndMonth":0,"OffsetTime":60}]})"},
        {"SearchFile",
         [] {
             // Brace order follows the members: channel, file type, first, file count, start time
             // and end time.
             return nk::BuildCwJsonRequest<CwJsonAction::SearchFile>({0, 1, 2, 3, 1700000000, 1700003600}, "t");
         },
         R"({"ChannelID":0,"FileType":1,"First":2,"FileNum":3,"StartTime":1700000000,"EndTime":1700003600})"},
        {"UpdateDevice",
         [] {
             return nk::BuildCwJsonRequest<CwJsonAction::UpdateDevice>({1, 1048576, "fw.bin"}, "t");
         },
         R"({"UpdateCmd":1,"FileSize":1048576,"FileName":"fw.bin"})"},
        {"GenericSetPtzPreset",
         [] {
             using M = nk::CwJsonGenericMember;
             // A generic member is a name, a kind, a number, a text and nested entries, and only
             // the field that matches the kind is written. An empty entry record comes out as {}.
             nk::CwJsonGenericRecord r;
             r.members.push_back({"PresetNum", M::Kind::Number, 3, "", {}});
             r.members.push_back({"Name", M::Kind::Text, 0, "door \"A\"", {}});
             nk::CwJsonGenericRecord entry;
             entry.members.push_back({"Id", M::Kind::Number, 9, "", {}});
             r.members.push_back({"Presets", M::Kind::List, 0, "", {entry, nk::CwJsonGenericRecord{}}});
             return nk::BuildCwJsonRequest<CwJsonAction::SetPtzPreset>(r, "t");
         },
         R"({"PresetNum":3,"Name":"door \"A\"","Presets":[{"Id":9},{}]})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Body(c.build()), Json::parse(c.body)) << c.name;
}

TEST(CwJsonBuilders, ListsBeyondTheirCapacityAreCut)
{
    nk::CwJsonVideoEncode e;
    // The three streams beyond kCwJsonVideoStreamCapacity are dropped, so the array holds exactly
    // the capacity.
    e.Streams.resize(nk::kCwJsonVideoStreamCapacity + 3);
    EXPECT_EQ(Body(nk::BuildCwJsonRequest<CwJsonAction::SetVideoEncode>(e, "t")).size(),
              nk::kCwJsonVideoStreamCapacity);
}

struct ReplyCase {
    const char* name;
    std::function<void()> check;
};

TEST(CwJsonReplyReaders, TypedRecordsFromSampleReplies)
{
    // The shared start of every reply; each case appends its body plus one closing brace for the
    // outer object.
    const std::string head = R"({"head":{"type":"response","code":200},"body":)";
    const ReplyCase cases[] = {
        {"GetDeviceInfo",
         [&] {
             nk::CwJsonDeviceInfo r;
             // UiVersion is missing from the reply, so its prefilled value must survive. The
             // unknown member is ignored, the 40-byte DeviceID is cut to 32, and the number 256 is
             // read into the text RamInfo as "256".
             r.UiVersion = "kept";
             ASSERT_TRUE(nk::ParseCwJsonActionReply<CwJsonAction::GetDeviceInfo>(
                 head + R"({"DeviceName":"Cam 1","DeviceID":")" + std::string(40, 'D') +
                     R"(","HardwareVersion":"H1","UbootVersion":"U1","LinuxVersion":"L1","SoftWareVersion":"S1",)"
                     R"("RamInfo":256,"Unknown":"x"}})",
                 &r));
             EXPECT_EQ(r.DeviceName, "Cam 1");
             EXPECT_EQ(r.DeviceID, std::string(32, 'D'));
             EXPECT_EQ(r.SoftWareVersion, "S1");
             EXPECT_EQ(r.UiVersion, "kept");
             EXPECT_EQ(r.RamInfo, "256");
         }},
        {"SetDeviceInfo",
         [&] {
             nk::CwJsonSetDeviceInfoReply r;
             ASSERT_TRUE(nk::ParseCwJsonActionReply<CwJsonAction::SetDeviceInfo>(head + R"({"RetResult":-3}})", &r));
             EXPECT_EQ(r.RetResult, -3);
         }},
        {"GetNetwork",
         [&] {
             nk::CwJsonNetwork r;
             ASSERT_TRUE(nk::ParseCwJsonActionReply<CwJsonAction::GetNetwork>(
                 head + R"({"IPType":70000,"IPv4Address":"10.1.2.3","IPv4Gateway":"10.1.2.1","MacAddress":"AA"}})",
                 &r));
             // 70000 is out of range for IPType and reads as 32767 rather than wrapping.
             EXPECT_EQ(r.IPType, 32767);
             EXPECT_EQ(r.IPv4Address, "10.1.2.3");
             EXPECT_EQ(r.IPv4Gateway, "10.1.2.1");
             EXPECT_EQ(r.MacAddress, "AA");
         }},
        {"GetNetworkProtocol",
         [&] {
             nk::CwJsonNetworkProtocol r;
             ASSERT_TRUE(nk::ParseCwJsonActionReply<CwJsonAction::GetNetworkProtocol>(
                 head + std::string(kProtocolBody) + "}", &r));
             const auto expected = SampleProtocol();
             EXPECT_EQ(r.HttpPort, expected.HttpPort);
             EXPECT_EQ(r.Gb28181Password, "p\\\"12");  // texts are kept as they stand in the reply
             EXPECT_EQ(r.Gb28181Port, 13);
             EXPECT_EQ(r.FtpUploadPath, "/a25");
             EXPECT_EQ(r.UpnpEnable, 35);
         }},
        {"GetVideoEncode",
         [&] {
             nk::CwJsonVideoEncodeState r;
             ASSERT_TRUE(nk::ParseCwJsonActionReply<CwJsonAction::GetVideoEncode>(
                 head + R"([{"StreamId":0,"VideoSize":5,"VideoVBRMaxBitrate":8192,"Reserve":"r0"},7,)"
                        R"({"StreamId":1,"VideoFramerate":15,"Reserve":2}]})",
                 &r));
             ASSERT_EQ(r.Streams.size(), 2u);
             EXPECT_EQ(r.Streams[0].VideoSize, 5);
             EXPECT_EQ(r.Streams[0].VideoVBRMaxBitrate, 8192);
             EXPECT_EQ(r.Streams[0].Reserve, "r0");
             EXPECT_EQ(r.Streams[1].StreamId, 1);
             EXPECT_EQ(r.Streams[1].VideoFramerate, 15);
             EXPECT_EQ(r.Streams[1].Reserve, "2");
         }},
        {"GetTimeZoneList",
         [&] {
             // 300 zones with ids 0 to 299. The count member is kept as sent, but only
             // kCwJsonTimeZoneCapacity entries are stored; the last kept id is 255, so 256 are
             // stored here.
             std::string zones;
             for (int i = 0; i < 300; ++i)
                 zones += std::string(i ? "," : "") + R"({"TimeZoneCityId":)" + std::to_string(i) +
                          R"(,"CityName":"c)" + std::to_string(i) + R"(","OffsetTime":-30})";
             nk::CwJsonTimeZoneList r;
             ASSERT_TRUE(nk::ParseCwJsonActionReply<CwJsonAction::GetTimeZoneList>(
                 head + R"({"TimeCityZoneCount":300,"TimeZoneList":[)" + zones + "]}}", &r));
             EXPECT_EQ(r.TimeCityZoneCount, 300);
             ASSERT_EQ(r.TimeZoneList.size(), nk::kCwJsonTimeZoneCapacity);
             EXPECT_EQ(r.TimeZoneList.back().TimeZoneCityId, 255);
             EXPECT_EQ(r.TimeZoneList.back().CityName, "c255");
             EXPECT_EQ(r.TimeZoneList.back().OffsetTime, -30);
         }},
        {"SearchFile",
         [&] {
             nk::CwJsonSearchFileReply r;
             ASSERT_TRUE(nk::ParseCwJsonActionReply<CwJsonAction::SearchFile>(
                 head + R"({"Complete":1,"FileList":")" + std::string(4000, 'f') + R"("}})", &r));
             EXPECT_EQ(r.Complete, 1);
             EXPECT_EQ(r.FileList, std::string(3072, 'f'));
         }},
        {"GetUpdateDeviceState",
         [&] {
             nk::CwJsonUpdateDeviceState r;
             ASSERT_TRUE(nk::ParseCwJsonActionReply<CwJsonAction::GetUpdateDeviceState>(
                 head + R"({"UpdateState":2,"UpdatePercent":"87"}})", &r));
             EXPECT_EQ(r.UpdateState, 2);
             EXPECT_EQ(r.UpdatePercent, 87);
         }},
        {"Auth",
         [&] {
             nk::CwJsonAuthReply r;
             ASSERT_TRUE(nk::ParseCwJsonActionReply<CwJsonAction::Auth>(head + R"({"token":"abc"}})", &r));
             EXPECT_EQ(r.token, "abc");
         }},
        {"GenericGetTime",
         [&] {
             using M = nk::CwJsonGenericMember;
             nk::CwJsonGenericRecord r;
             // The reader replaces the earlier members, so "old" is gone. The boolean On and the
             // object Obj are not kept, which leaves three members; Zone is cut to 32 bytes.
             r.members.push_back({"old", M::Kind::Number, 1, "", {}});
             ASSERT_TRUE(nk::ParseCwJsonActionReply<CwJsonAction::GetTime>(
                 head + R"({"Year":2024,"Zone":")" + std::string(40, 'z') +
                     R"(","On":true,"Slots":[{"Start":1,"Name":"a","Deep":[{"x":1}]},5,{}],"Obj":{"x":1}}})",
                 &r));
             ASSERT_EQ(r.members.size(), 3u);
             EXPECT_EQ(r.members[0].name, "Year");
             EXPECT_EQ(r.members[0].kind, M::Kind::Number);
             EXPECT_EQ(r.members[0].number, 2024);
             EXPECT_EQ(r.members[1].kind, M::Kind::Text);
             EXPECT_EQ(r.members[1].text, std::string(32, 'z'));
             EXPECT_EQ(r.members[2].kind, M::Kind::List);
             // In Slots the bare 5 is skipped and {} becomes an empty entry. The nested Deep list
             // is not kept inside the first entry, so it has only Start and Name.
             ASSERT_EQ(r.members[2].entries.size(), 2u);
             ASSERT_EQ(r.members[2].entries[0].members.size(), 2u);
             EXPECT_EQ(r.members[2].entries[0].members[1].text, "a");
             EXPECT_TRUE(r.members[2].entries[1].members.empty());
         }},
    };
    for (const auto& c : cases) {
        // The trace labels failures inside each lambda, where an ASSERT returns only from that
        // lambda.
        SCOPED_TRACE(c.name);
        c.check();
    }
}

TEST(CwJsonReplyReaders, ReplyWithoutBodyLeavesTheRecordUnchanged)
{
    // Head only, a body that is a string, text that is not JSON, and an empty string: each read
    // must fail and leave the typed and generic records as they were.
    for (const char* reply : {R"({"head":{"code":0}})", R"({"body":"text"})", "no json", ""}) {
        nk::CwJsonNetwork network;
        network.IPv4Address = "kept";
        EXPECT_FALSE(nk::ParseCwJsonActionReply<CwJsonAction::GetNetwork>(reply, &network)) << reply;
        EXPECT_EQ(network.IPv4Address, "kept");

        nk::CwJsonGenericRecord generic;
        generic.members.push_back({"kept", nk::CwJsonGenericMember::Kind::Number, 1, "", {}});
        EXPECT_FALSE(nk::ParseCwJsonActionReply<CwJsonAction::GetPtz>(reply, &generic)) << reply;
        EXPECT_EQ(generic.members.size(), 1u);
    }
}

TEST(CwJsonReplyReaders, EveryPrefixOfAReplyIsReadInsideTheText)
{
    const std::string reply =
        R"({"head":{"code":200,"reason":"o\"k"},"body":{"TimeCityZoneCount":2,"TimeZoneList":[{"CityName":"a\\",)"
        R"("TimeZone":8},{"TimeZoneCityId":-1,"CityName":"b"}],"x":[1,[2,{"y":z}]]}})";
    // Every prefix from empty to full is given to three readers, and their results are ignored.
    // The test checks only that reading stays within the given text.
    for (std::size_t len = 0; len <= reply.size(); ++len) {
        const std::string prefix = reply.substr(0, len);
        nk::CwJsonTimeZoneList zones;
        nk::ParseCwJsonActionReply<CwJsonAction::GetTimeZoneList>(prefix, &zones);
        nk::CwJsonGenericRecord generic;
        nk::ParseCwJsonActionReply<CwJsonAction::GetTime>(prefix, &generic);
        nk::CwJsonHead h;
        nk::ParseCwJsonReply(prefix, &h);
    }
    nk::CwJsonTimeZoneList zones;
    // The full reply must still read, even though its unrelated x member holds the bare token z.
    ASSERT_TRUE(nk::ParseCwJsonActionReply<CwJsonAction::GetTimeZoneList>(reply, &zones));
    ASSERT_EQ(zones.TimeZoneList.size(), 2u);
    // The escaped backslash is stored as written, as two backslash characters.
    EXPECT_EQ(zones.TimeZoneList[0].CityName, "a\\\\");
    EXPECT_EQ(zones.TimeZoneList[1].TimeZoneCityId, -1);
}

}  // namespace
