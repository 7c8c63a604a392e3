// ztbin: a device of the maker's binary discovery protocol (port 31501).
//
// It answers a search addressed to all-FF or to its MAC, in its reply mode
// (unicast to the sender or broadcast to the sender's port), with a binary
// description or with a DeviceInfo-shaped XML text; and login, set-
// configuration (fixed form, mode byte 0; variable form, mode byte 1) and
// set-MAC requests addressed to its MAC. Set-configuration and set-MAC change
// its state; a set-configuration address that is one of the device's own
// addresses is where it answers from afterwards.
//
// Every request is logged to "<log>.ztbin", one line each:
//   COMMAND dst=MAC user=ESCAPED password=ESCAPED from=IP
// with the password decoded (each byte shifted right by one bit). The
// answer to a login is the datagram "login" of the switch "slow-login".
//
// Options: form binary|xml|both (both: the binary reply, then the XML one),
// flags, mode, name, port, mask, gateway, category, protocol (the XML
// reply's Protocol text, default "ZTXML"), ipv6 (the XML reply's IPv6
// address), fanout N (answer a search from the first N addresses, the MAC's
// last two bytes counting up). Fault
// options: result N (every result byte), wrong_dest (replies name another
// adapter), short N (cut replies to N bytes), length N (payload-length field
// N), xml_plain (the XML form sends text without any element), unsolicited
// (a login and a set-configuration result with every search reply).
//
// Shared as a header so that a personality of a device that is more than one
// of these can hold this one as a part.
#pragma once

#include "tests/sim/codec.h"
#include "tests/sim/device.h"
#include "tests/sim/personality.h"
#include "tests/sim/ztbin_wire.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <map>
#include <string>

namespace nksim {
namespace ztbin_personality {

using namespace nksim::ztbin;

const int kMaxSendsPerSecond = 2000;

inline std::string Field(const std::string& b, size_t at, size_t size)
{
    std::string text = b.substr(at, size);
    return text.substr(0, text.find('\0'));
}

inline std::string DecodePassword(const std::string& b, size_t at)
{
    std::string out;
    for (size_t i = 0; i < 21 && at + i < b.size() && b[at + i] != 0; ++i)
        out += char(uint8_t(b[at + i]) >> 1);
    return out;
}

// Where the first start tag <name> or <name attributes...> at or after
// `from` ends (just past its ">"); npos when there is none.
inline size_t AfterStartTag(const std::string& xml, const std::string& name, size_t from)
{
    for (size_t open = xml.find("<" + name, from); open != std::string::npos; open = xml.find("<" + name, open + 1)) {
        const size_t next = open + name.size() + 1;
        if (next < xml.size() && (xml[next] == '>' || xml[next] == ' ')) {
            const size_t close = xml.find('>', next);
            return close == std::string::npos ? close : close + 1;
        }
    }
    return std::string::npos;
}

// Text of the first <name> after the first <parent> (or anywhere without
// one); either may carry attributes ("<DeviceName encoding=...>").
inline std::string Element(const std::string& xml, const std::string& parent, const std::string& name)
{
    size_t from = 0;
    if (!parent.empty()) {
        from = AfterStartTag(xml, parent, 0);
        if (from == std::string::npos)
            return "";
    }
    const size_t start = AfterStartTag(xml, name, from);
    if (start == std::string::npos)
        return "";
    const size_t end = xml.find("</" + name + ">", start);
    if (end == std::string::npos)
        return "";
    std::string v = xml.substr(start, end - start);
    for (const auto& [entity, ch] :
         {std::make_pair("&lt;", "<"), std::make_pair("&gt;", ">"), std::make_pair("&amp;", "&")})
        for (size_t at; (at = v.find(entity)) != std::string::npos;)
            v.replace(at, std::string(entity).size(), ch);
    return v;
}

inline std::string XmlText(const std::string& text)
{
    std::string out;
    for (char c : text)
        out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
    return out;
}

class ZtBin : public nksim::Personality {
public:
    ~ZtBin() override
    {
        for (const auto& s : senders_)
            close(s.second);
    }

    void Start(nksim::Device& d) override
    {
        const auto& c = d.config();
        lab_ = nksim::InLabNetworkNamespace();
        ParseMacText(c.mac, &me_.mac);
        ParseIp(c.addresses[0], &me_.address);
        address_ = c.addresses[0];
        followed_ = c.addresses[0];
        me_.flags = uint8_t(std::stoi(d.Option("flags", "5")));
        me_.mode = uint8_t(std::stoi(d.Option("mode", "2")));
        me_.name = d.Option("name", "IPC-" + c.name + "-1.0.3");
        me_.port = uint16_t(std::stoi(d.Option("port", "80")));
        ParseIp(d.Option("mask", "255.255.255.0"), &me_.mask);
        ParseIp(d.Option("gateway", "0.0.0.0"), &me_.gateway);
        events_.Open(c.log_path, ".ztbin");
    }

    void OnUdp(nksim::Device& d, const nksim::Datagram& g) override
    {
        const std::string& b = g.bytes;
        if (!IsMessage(b) || b.size() < kHeader)
            return;
        const uint16_t command = U16(b, 4);
        const Mac dst = MacAt(b, 12);
        const Mac all{0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
        const Mac peer = MacAt(b, 6);
        const size_t payload = U16(b, 20);
        switch (command) {
        case kSearch:
            Log("search", dst, "", "", g.from_ip);
            if (dst == all || dst == me_.mac)
                AnswerSearch(d, g, peer);
            break;
        case kLogin:
            if (b.size() < 64)
                return;
            Log("login", dst, Field(b, 22, 21), DecodePassword(b, 43), g.from_ip);
            if (dst == me_.mac) {
                // Judged as it arrives; the answer may be held ("slow-login").
                const std::string reply = ResultReply(kLoginResult, me_.mac, Dest(d, peer),
                                                      Result(d, Account(d, Field(b, 22, 21), DecodePassword(b, 43))));
                d.AnswerLogin("login", [this, &d, g, reply] { Send(d, g, reply); });
            }
            break;
        case kSetConfig: SetConfig(d, g, b, dst, peer, payload); break;
        case kSetMac:
            if (b.size() < 34)
                return;
            Log("setmac", dst, "", "", g.from_ip);
            if (dst == me_.mac) {
                me_.mac = MacAt(b, 26);
                Send(d, g, ResultReply(kSetMacResult, me_.mac, Dest(d, peer), Result(d, true)));
            }
            break;
        default: break;
        }
    }

    // A device whose web side moved to another address (Device::MoveTo)
    // answers the search from there and names it in its records.
    void Follow(nksim::Device& d)
    {
        const auto& addresses = d.config().addresses;
        if (addresses.empty() || addresses[0] == followed_)
            return;
        followed_ = addresses[0];
        std::array<uint8_t, 4> ip{};
        if (ParseIp(followed_, &ip))
            Move(d, ip);
    }

private:
    void SetConfig(nksim::Device& d, const nksim::Datagram& g, const std::string& b, const Mac& dst, const Mac& peer,
                   size_t payload)
    {
        const bool variable = uint8_t(b[18]) == 1;
        std::string user, password, xml;
        if (variable) {
            if (payload < 42 || b.size() < kHeader + payload)
                return;
            const size_t length = payload - 42;
            xml = b.substr(kHeader, length);
            user = Field(b, kHeader + length, 21);
            password = DecodePassword(b, kHeader + length + 21);
        } else {
            if (b.size() < 169)
                return;
            user = Field(b, 127, 21);
            password = DecodePassword(b, 148);
        }
        Log(variable ? "setconfig-variable" : "setconfig-fixed", dst, user, password, g.from_ip);
        if (dst != me_.mac)
            return;
        const bool ok = Account(d, user, password);
        if (ok && variable) {
            std::array<uint8_t, 4> ip{};
            if (ParseIp(Element(xml, "Ipv4", "Addr"), &ip))
                Move(d, ip);
            ParseIp(Element(xml, "Ipv4", "Mask"), &me_.mask);
            ParseIp(Element(xml, "Ipv4", "Gateway"), &me_.gateway);
            const std::string type = Element(xml, "", "IpType");
            me_.mode = type == "DHCP" ? 1 : type == "Static" || type == "Static IP" ? 2 : type == "PPPoE" ? 3 : 0;
            if (!Element(xml, "", "DeviceName").empty())
                me_.name = Element(xml, "", "DeviceName");
            const std::string port = Element(xml, "", "HttpPort");
            if (!port.empty() && std::isdigit(uint8_t(port[0])))
                me_.port = uint16_t(std::stoi(port));
        } else if (ok) {
            me_.mode = uint8_t(b[26]);
            std::array<uint8_t, 4> ip{};
            for (size_t i = 0; i < 4; ++i)
                ip[i] = uint8_t(b[27 + i]);
            Move(d, ip);
            for (size_t i = 0; i < 4; ++i) {
                me_.mask[i] = uint8_t(b[31 + i]);
                me_.gateway[i] = uint8_t(b[35 + i]);
                me_.dns1[i] = uint8_t(b[39 + i]);
                me_.dns2[i] = uint8_t(b[43 + i]);
            }
            me_.name = Field(b, 47, 78);
            me_.port = U16(b, 125);
        }
        Send(d, g, ResultReply(kSetConfigResult, me_.mac, Dest(d, peer), Result(d, ok)));
    }

    void Move(nksim::Device& d, const std::array<uint8_t, 4>& ip)
    {
        me_.address = ip;
        const std::string text = IpText(ip.data());
        for (const auto& a : d.config().addresses)
            if (a == text)
                address_ = text;  // answer from there from now on
    }

    bool Account(nksim::Device& d, const std::string& user, const std::string& password) const
    {
        return user == d.config().user && password == d.config().password;
    }

    int8_t Result(nksim::Device& d, bool ok) const
    {
        const std::string forced = d.Option("result");
        return int8_t(forced.empty() ? (ok ? 1 : 0) : std::stoi(forced));
    }

    Mac Dest(nksim::Device& d, const Mac& peer) const
    {
        Mac out = peer;
        if (!d.Option("wrong_dest").empty())
            out[5] ^= 0x5a;
        return out;
    }

    void AnswerSearch(nksim::Device& d, const nksim::Datagram& g, const Mac& peer)
    {
        const int fanout = std::stoi(d.Option("fanout", "1"));
        const auto& addresses = d.config().addresses;
        for (int i = 0; i < fanout && size_t(i) < addresses.size(); ++i) {
            nksim::ztbin::Description me = me_;
            std::string from = address_;
            if (fanout > 1) {
                from = addresses[size_t(i)];
                ParseIp(from, &me.address);
                me.mac[4] = uint8_t(me_.mac[4] + (i >> 8));
                me.mac[5] = uint8_t(me_.mac[5] + (i & 0xff));
            }
            const std::string form = d.Option("form");
            if (form != "xml")
                Send(d, g, SearchReply(me, Dest(d, peer)), from);
            if (form == "xml" || form == "both")
                Send(d, g, Xml(d, me), from);
        }
        if (!d.Option("unsolicited").empty()) {
            Send(d, g, ResultReply(kLoginResult, me_.mac, Dest(d, peer), 1));
            Send(d, g, ResultReply(kSetConfigResult, me_.mac, Dest(d, peer), 1));
        }
    }

    std::string Xml(nksim::Device& d, const nksim::ztbin::Description& me) const
    {
        if (!d.Option("xml_plain").empty())
            return "device " + MacText(me.mac) + " here";
        const char* types[] = {"Unknown", "DHCP", "Static IP", "PPPoE"};
        return "<DeviceInfo version=\"1.0\"><Protocol>" + XmlText(d.Option("protocol", "ZTXML")) +
               "</Protocol><IpType>" + std::string(types[me.mode <= 3 ? me.mode : 0]) + "</IpType><Ipv4><Addr>" +
               IpText(me.address.data()) + "</Addr><Mask>" + IpText(me.mask.data()) + "</Mask><Gateway>" +
               IpText(me.gateway.data()) + "</Gateway></Ipv4>" + Ipv6(d) + "<DeviceName>" + XmlText(me.name) +
               "</DeviceName><HttpPort>" + std::to_string(me.port) + "</HttpPort><MacAddr>" + MacText(me.mac) +
               "</MacAddr><ModelName>" + XmlText(me.name) + "</ModelName><Category>" + d.Option("category", "IPCAM") +
               "</Category></DeviceInfo>";
    }

    // The XML record's IPv6 part: the option "ipv6" (an address), none
    // without it.
    static std::string Ipv6(nksim::Device& d)
    {
        const std::string address = d.Option("ipv6");
        return address.empty() ? "" : "<Ipv6><Addr>" + XmlText(address) + "</Addr></Ipv6>";
    }

    // Replies leave from the given address (default: the current one), from
    // a socket of this personality bound to (address, any port).
    void Send(nksim::Device& d, const nksim::Datagram& to, std::string bytes, std::string from = "")
    {
        if (from.empty())
            from = address_;
        if (!d.Option("length").empty() && IsMessage(bytes) && bytes.size() >= kHeader) {
            const int n = std::stoi(d.Option("length"));
            bytes[20] = char((n >> 8) & 0xff), bytes[21] = char(n & 0xff);
        }
        if (!d.Option("short").empty())
            bytes.resize(std::min(bytes.size(), size_t(std::stoi(d.Option("short")))));
        if (d.Fault("udp-drop"))
            return;
        const long now = long(std::time(nullptr));
        if (now != second_)
            second_ = now, sent_ = 0;
        if (++sent_ > kMaxSendsPerSecond)
            return;
        const auto& mode = d.config().udp_reply;
        const bool broadcast = mode.kind == nksim::UdpReplyMode::Kind::Broadcast;
        const std::string ip = broadcast ? "255.255.255.255" : to.from_ip;
        const int port = mode.port ? mode.port : to.from_port;
        sockaddr_in dest{};
        dest.sin_family = AF_INET;
        dest.sin_port = htons(uint16_t(port));
        if (inet_pton(AF_INET, ip.c_str(), &dest.sin_addr) != 1)
            return;
        // Outside a lab namespace: loopback only, never a broadcast.
        if (!lab_ && (broadcast || (ntohl(dest.sin_addr.s_addr) >> 24) != 127))
            return;
        const int fd = Sender(from);
        if (fd >= 0)
            sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&dest), sizeof dest);
    }

    int Sender(const std::string& address)
    {
        auto it = senders_.find(address);
        if (it != senders_.end())
            return it->second;
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return -1;
        const int on = 1;
        if (lab_)
            setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        const int buffer = 4 << 20;
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, address.c_str(), &local.sin_addr);
        if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
            close(fd);
            return -1;
        }
        senders_[address] = fd;
        return fd;
    }

    void Log(const char* command, const Mac& dst, const std::string& user, const std::string& password,
             const std::string& from)
    {
        events_.Write(std::string(command) + " dst=" + MacText(dst) + " user=" + nksim::Escape(user) +
                      " password=" + nksim::Escape(password) + " from=" + from);
    }

    nksim::ztbin::Description me_;
    std::string address_;
    std::string followed_;  // the first of the device's addresses last seen
    bool lab_ = false;
    std::map<std::string, int> senders_;
    long second_ = 0;
    int sent_ = 0;
    nksim::EventFile events_;
};

}  // namespace ztbin_personality
}  // namespace nksim
