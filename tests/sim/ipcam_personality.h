// ipcam: one of the maker's IP cameras, as its firmware upgrade sees it.
//
//   GET /cgi-bin/fwUpgradeInfo       the packets it runs: an XML text with a
//                                    "PacketNum" element and one literal
//                                    "<Packet>" block (id, ver, forceUpdate) per
//                                    packet of the option "packets"
//   PUT /cgi-bin/FW_Upgrade.cgi      a firmware bundle, walked and checked
//   PUT /PSIA/System/updateFirmware  here with its own reader and Boost.CRC:
//                                    200 and status code 1 when sound, else
//                                    400 and status code 4
//   GET /cgi-bin/Config.cgi?cmd=FW_Upgrade_status
//                                    200, then one progress frame (the binary
//                                    protocol's header, command 0x0601, an XML
//                                    payload) per value of the option
//                                    "progress"
//   GET /PSIA/Custom/Zentarion/events
//                                    200, then one 308-byte event record with
//                                    the progress flag set per value
//   PUT /cgi-bin/Reboot.cgi          200; the camera then reboots for
//   PUT /cgi-bin/Config.cgi?cmd=load_default
//                                    "reboot_time" seconds (logged as
//                                    "reboot" or "load_default")
//   GET /PSIA/Custom/Zentarion/singleEvent
//                                    an XML event with "flashBurningPercentage"
//                                    (the next value of "flash") and
//                                    "rebootTime" (a status request, a
//                                    reboot or a new "flash" starts it over)
//   GET /PSIA/Custom/Zentarion/PTZ/channels/0/deviceInfo
//                                    "<MCUversion>" of the option "mcu_version",
//                                    for the factory account "user1" with the
//                                    option "factory_password" only (Basic;
//                                    the device's own account does not count)
//
// Each record or frame of a stream is a part held until the control command
// "step" releases it, or, with the option "pace", written that many ms after
// the one before. Every firmware upload is logged to "<log>.ipcam", one line
// each: "firmware ok ids=1,2" or "firmware refused REASON"; so is every
// reboot and factory default.
//
// Options (also at run time, through the control command "option"):
//   packets      "id:ver:force,..." (default none)
//   packet_num   the PacketNum text (default the number of packets; "none"
//                leaves the element out)
//   progress     "10,50,100": the values a stream reports (default none)
//   status       the status value of every frame (default 1)
//   split        index of the record or frame sent as two parts, cut in its
//                middle (default none)
//   junk         bytes sent before the first record or frame
//   stream_end   "close" after the last part, or "silence" (the default)
//   pace         ms between stream parts instead of "step" (default: step)
//   split_delay  ms before the second half of the "split" part (default: pace)
//   foreign      progress of a frame with command 0x0602 sent before every
//                frame (default none)
//   crlf         "1": every frame's payload holds "\r\n\r\n"
//   info_status  the status of the upgrade information (default 200; another
//                status answers an error page)
//   expect_ids   "2,3": an upload whose packet ids differ is refused ("ids")
//   reboot_time  the "rebootTime" text (default 3; "none" leaves it out)
//   flash        "10,50,70": "flashBurningPercentage" of successive event
//                pages, the last repeated (default 0; "none" leaves it out)
//   mcu_version  the motor controller's version (default "MCU-1.0")
//   factory_password  the factory account's password (default none: the
//                page answers 401)
//
// Shared as a header so that a personality of a device that is more than one
// of these can hold this one as a part.
#pragma once

#include "tests/sim/auth.h"
#include "tests/sim/device.h"
#include "tests/sim/personality.h"
#include "tests/sim/ztbin_wire.h"

#include <boost/crc.hpp>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace nksim {
namespace ipcam_personality {

const char kInfoPath[] = "/cgi-bin/fwUpgradeInfo";
const char kUploadPath[] = "/cgi-bin/FW_Upgrade.cgi";
const char kPsiaUploadPath[] = "/PSIA/System/updateFirmware";
const char kStatusPath[] = "/cgi-bin/Config.cgi?cmd=FW_Upgrade_status";
const char kEventsPath[] = "/PSIA/Custom/Zentarion/events";
const char kRebootPath[] = "/cgi-bin/Reboot.cgi";
const char kLoadDefaultPath[] = "/cgi-bin/Config.cgi?cmd=load_default";
const char kSingleEventPath[] = "/PSIA/Custom/Zentarion/singleEvent";
const char kMcuPath[] = "/PSIA/Custom/Zentarion/PTZ/channels/0/deviceInfo";
const char kFactoryUser[] = "user1";
const uint16_t kFirmwareStatus = 0x0601;
const uint16_t kOtherCommand = 0x0602;

inline std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, separator);)
        if (!part.empty())
            out.push_back(part);
    return out;
}

inline uint32_t Le32(const std::string& b, size_t at)
{
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}

inline void PutBe32(std::string& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = char((v >> (24 - 8 * i)) & 0xff);
}

// The ids of a sound bundle, or a reason why it is not one.
inline bool WalkBundle(const std::string& b, std::vector<uint32_t>* ids, std::string* reason)
{
    if (b.size() < 16) {
        *reason = "short";
        return false;
    }
    if (b.compare(0, 4, "0818") != 0 || b.compare(8, 4, "2CRC") != 0) {
        *reason = "marks";
        return false;
    }
    const uint64_t end = b.size() - 4;
    uint64_t at = 12;
    for (uint32_t n = Le32(b, 4), i = 0; i < n; ++i) {
        if (at + 72 > end) {
            *reason = "walk";
            return false;
        }
        ids->push_back(Le32(b, size_t(at)));
        at += 72 + uint64_t(Le32(b, size_t(at) + 4));
    }
    if (at != end) {
        *reason = "walk";
        return false;
    }
    boost::crc_32_type crc;
    crc.process_bytes(b.data(), size_t(end));
    if (crc.checksum() != Le32(b, size_t(end))) {
        *reason = "crc";
        return false;
    }
    return true;
}

inline std::string Frame(const nksim::ztbin::Mac& mac, int status, int progress, bool crlf = false,
                         uint16_t command = kFirmwareStatus)
{
    const std::string payload = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + std::string(crlf ? "\r\n\r\n" : "") +
                                "<FWUpgradeStatus><status>" + std::to_string(status) + "</status><progress>" +
                                std::to_string(progress) + "</progress></FWUpgradeStatus>";
    return nksim::ztbin::Header(command, mac, nksim::ztbin::Mac{}, 0, payload.size()) + payload;
}

inline std::string Record(int percent)
{
    std::string r(308, '\0');
    PutBe32(r, 0, 0xA74F80E6u);
    PutBe32(r, 4, 256);
    r[15] = char(0x8A);
    r[116] = char(0x02);
    r[179] = char(uint8_t(percent));
    PutBe32(r, 304, 0xABCD8765u);
    return r;
}

class IpCam : public nksim::Personality {
public:
    void Start(nksim::Device& d) override
    {
        nksim::ztbin::ParseMacText(d.config().mac, &mac_);
        events_.Open(d.config().log_path, ".ipcam");
    }

    bool OnHttp(nksim::Device& d, const nksim::HttpRequest& r, nksim::Reply* out) override
    {
        if (r.method == "GET" && r.target == kInfoPath)
            return UpgradeInfo(d, out);
        if (r.method == "PUT" && (r.target == kUploadPath || r.target == kPsiaUploadPath))
            return Upload(d, r, out);
        if (r.method == "GET" && (r.target == kStatusPath || r.target == kEventsPath))
            return Stream(d, r.target == kEventsPath, out);
        if (r.method == "PUT" && (r.target == kRebootPath || r.target == kLoadDefaultPath))
            return Reboot(d, r.target == kRebootPath ? "reboot" : "load_default", out);
        if (r.method == "GET" && r.target == kSingleEventPath)
            return SingleEvent(d, out);
        if (r.method == "GET" && r.target == kMcuPath)
            return McuVersion(d, r, out);
        return false;
    }

    // The motor controller's page checks the factory account itself.
    bool NeedsAuth(const nksim::HttpRequest& r) override { return r.target != kMcuPath; }

private:
    void Log(const std::string& line) { events_.Write(line); }

    bool Reboot(nksim::Device& d, const char* what, nksim::Reply* out)
    {
        Log(std::string(what) + " " + d.Option("reboot_time", "3"));
        flash_index_ = 0;
        out->status = 200;
        out->headers.emplace_back("Content-Type", "text/xml");
        out->body = "<ResponseStatus><statusCode>1</statusCode><statusString>OK</statusString></ResponseStatus>";
        return true;
    }

    bool SingleEvent(nksim::Device& d, nksim::Reply* out)
    {
        std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<singleEvent>\r\n";
        const std::string flash = d.Option("flash", "0");
        if (flash != flash_option_) {
            flash_option_ = flash;
            flash_index_ = 0;
        }
        if (flash != "none") {
            const auto values = Split(flash, ',');
            std::string value = values.empty() ? "0" : values[std::min(flash_index_, values.size() - 1)];
            ++flash_index_;
            body += "<flashBurningPercentage>" + value + "</flashBurningPercentage>\r\n";
        }
        const std::string reboot = d.Option("reboot_time", "3");
        if (reboot != "none")
            body += "<rebootTime>" + reboot + "</rebootTime>\r\n";
        body += "</singleEvent>\r\n";
        out->status = 200;
        out->headers.emplace_back("Content-Type", "text/xml");
        out->body = body;
        return true;
    }

    bool McuVersion(nksim::Device& d, const nksim::HttpRequest& r, nksim::Reply* out)
    {
        const nksim::BasicCredentials c = nksim::ParseBasic(r.Header("Authorization"));
        const std::string password = d.Option("factory_password");
        if (!c.present || c.user != kFactoryUser || password.empty() || c.password != password) {
            out->status = 401;
            out->headers.emplace_back("WWW-Authenticate", "Basic realm=\"" + d.config().realm + "\"");
            out->body = "<html><body>401 Unauthorized</body></html>";
            return true;
        }
        out->status = 200;
        out->headers.emplace_back("Content-Type", "text/xml");
        out->body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><PTZDeviceInfo><MCUversion>" +
                    d.Option("mcu_version", "MCU-1.0") + "</MCUversion></PTZDeviceInfo>";
        return true;
    }

    bool UpgradeInfo(nksim::Device& d, nksim::Reply* out)
    {
        const int infoStatus = std::stoi(d.Option("info_status", "200"));
        if (infoStatus != 200) {
            out->status = infoStatus;
            out->headers.emplace_back("Content-Type", "text/html");
            out->body = "<html><body>" + std::to_string(infoStatus) + "</body></html>";
            return true;
        }
        const auto packets = Split(d.Option("packets"), ',');
        std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<FWUpgradeInfo>\r\n";
        const std::string count = d.Option("packet_num", std::to_string(packets.size()));
        if (count != "none")
            body += "<PacketNum>" + count + "</PacketNum>\r\n";
        body += "<PacketList>\r\n";
        for (const auto& p : packets) {
            const auto f = Split(p, ':');
            if (f.size() != 3)
                continue;
            body += "<Packet><id>" + f[0] + "</id><ver>" + f[1] + "</ver><forceUpdate>" + f[2] +
                    "</forceUpdate></Packet>\r\n";
        }
        body += "</PacketList>\r\n</FWUpgradeInfo>\r\n";
        out->status = 200;
        out->headers.emplace_back("Content-Type", "text/xml");
        out->body = body;
        return true;
    }

    bool Upload(nksim::Device& d, const nksim::HttpRequest& r, nksim::Reply* out)
    {
        std::vector<uint32_t> ids;
        std::string reason;
        bool sound = WalkBundle(r.body, &ids, &reason);
        std::string idText;
        for (size_t i = 0; sound && i < ids.size(); ++i)
            idText += (i ? "," : "") + std::to_string(ids[i]);
        const std::string expected = d.Option("expect_ids");
        if (sound && !expected.empty() && expected != idText) {
            sound = false;
            reason = "ids " + idText;
        }
        Log(sound ? "firmware ok ids=" + idText : "firmware refused " + reason);
        out->status = sound ? 200 : 400;
        out->headers.emplace_back("Content-Type", "text/xml");
        out->body = std::string("<ResponseStatus><statusCode>") + (sound ? "1" : "4") + "</statusCode><statusString>" +
                    (sound ? "OK" : "Invalid Bundle") + "</statusString></ResponseStatus>";
        return true;
    }

    bool Stream(nksim::Device& d, bool records, nksim::Reply* out)
    {
        flash_index_ = 0;  // following a new flash
        const int status = std::stoi(d.Option("status", "1"));
        const int split = std::stoi(d.Option("split", "-1"));
        const int pace = std::stoi(d.Option("pace", "-1"));
        const int splitDelay = std::stoi(d.Option("split_delay", std::to_string(pace)));
        const std::string foreign = d.Option("foreign");
        const bool crlf = d.Option("crlf") == "1";
        std::string junk = d.Option("junk");
        const auto values = Split(d.Option("progress"), ',');
        out->status = 200;
        out->headers.emplace_back("Content-Type", "application/octet-stream");
        for (size_t i = 0; i < values.size(); ++i) {
            const int value = std::stoi(values[i]);
            std::string part = junk;
            if (!records && !foreign.empty())
                part += Frame(mac_, status, std::stoi(foreign), crlf, kOtherCommand);
            part += records ? Record(value) : Frame(mac_, status, value, crlf);
            junk.clear();
            if (int(i) == split) {
                out->stream.emplace_back(pace, part.substr(0, part.size() / 2));
                part.erase(0, part.size() / 2);
                out->stream.emplace_back(splitDelay, part);
                continue;
            }
            out->stream.emplace_back(pace, part);
        }
        out->end = d.Option("stream_end", "silence") == "close" ? nksim::Reply::End::Close : nksim::Reply::End::Silence;
        return true;
    }

    nksim::ztbin::Mac mac_{};
    nksim::EventFile events_;
    size_t flash_index_ = 0;
    std::string flash_option_;
};

}  // namespace ipcam_personality
}  // namespace nksim
