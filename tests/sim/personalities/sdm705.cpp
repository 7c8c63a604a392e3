// sdm705: an SDM705 camera's discovery (port 59123, normally in the group
// 234.200.200.200 through the config's udp_groups).
//
// It answers only the exact 48-byte probe (little-endian words 0x4567, 5,
// sixteen zero bytes, 20, 0x4567, 20, 10, then a group address and a port)
// with a description of `size` bytes (default 420, at least 416): name at 68
// (64 bytes), MAC at 136, web port at 142 (16 bits), mask 148, gateway 152,
// first DNS 160, mode at 200 (16 bits), second DNS 412; every address a
// little-endian number whose top byte is the first octet. Unicast and
// broadcast replies follow the reply mode; in multicast mode the reply goes
// to the group and port the probe names.
//
// Options: name, port, mode, mask, gateway, dns1, dns2. Fault: size N (415
// cuts the reply short).
#include "tests/sim/device.h"
#include "tests/sim/personality.h"
#include "tests/sim/ztbin_wire.h"

#include <algorithm>
#include <string>

namespace {

uint32_t U32(const std::string& b, size_t at)
{
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}

bool IsProbe(const std::string& b)
{
    if (b.size() != 48 || U32(b, 0) != 0x4567 || U32(b, 4) != 5 || U32(b, 24) != 20 || U32(b, 28) != 0x4567 ||
        U32(b, 32) != 20 || U32(b, 36) != 10)
        return false;
    for (size_t i = 8; i < 24; ++i)
        if (b[i] != 0)
            return false;
    return true;
}

// Dotted text into the field: byte 3 is the first octet.
void PutAddress(std::string& b, size_t at, const std::string& text)
{
    std::array<uint8_t, 4> ip{};
    nksim::ztbin::ParseIp(text, &ip);
    for (size_t i = 0; i < 4; ++i)
        b[at + 3 - i] = char(ip[i]);
}

class Sdm705 : public nksim::Personality {
public:
    void OnUdp(nksim::Device& d, const nksim::Datagram& g) override
    {
        if (!IsProbe(g.bytes))
            return;
        const std::string reply = Reply(d);
        if (d.config().udp_reply.kind == nksim::UdpReplyMode::Kind::Multicast) {
            const auto* group = reinterpret_cast<const uint8_t*>(g.bytes.data() + 40);
            d.SendUdp(nksim::ztbin::IpText(group), int(U32(g.bytes, 44) & 0xffff), reply, g.port);
            return;
        }
        d.ReplyUdp(g, reply);
    }

private:
    static std::string Reply(nksim::Device& d)
    {
        const size_t size = size_t(std::stoul(d.Option("size", "420")));
        std::string b(std::max<size_t>(size, 416), '\0');
        const std::string name = d.Option("name", "SDM705 " + d.config().name).substr(0, 64);
        b.replace(68, name.size(), name);
        nksim::ztbin::Mac mac{};
        nksim::ztbin::ParseMacText(d.config().mac, &mac);
        for (size_t i = 0; i < 6; ++i)
            b[136 + i] = char(mac[i]);
        const int port = std::stoi(d.Option("port", "80"));
        b[142] = char(port & 0xff), b[143] = char((port >> 8) & 0xff);
        PutAddress(b, 148, d.Option("mask", "255.255.255.0"));
        PutAddress(b, 152, d.Option("gateway", "0.0.0.0"));
        PutAddress(b, 160, d.Option("dns1", "8.8.8.8"));
        const int mode = std::stoi(d.Option("mode", "0"));
        b[200] = char(mode & 0xff), b[201] = char((mode >> 8) & 0xff);
        PutAddress(b, 412, d.Option("dns2", "8.8.4.4"));
        b.resize(size);
        return b;
    }
};

}  // namespace

NKSIM_PERSONALITY("sdm705", Sdm705)
