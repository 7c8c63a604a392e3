// raysharp: a RaySharp recorder's discovery (port 9333).
//
// It answers only the exact 16-byte probe (little-endian words 0, 11, 0, 4)
// in the reply mode with a description of `size` bytes (default 300, at
// least 288): texts of 16 bytes at 68 mask, 84 gateway, 100 first DNS,
// 116 second DNS, 144 model, 180 firmware, 220 name; little-endian words at
// 136 web port and 140 IP-type code (0 DHCP, 1 PPPoE, 2 static, 3 3G); the
// MAC text at 256 (32 bytes).
//
// Options: code, port, model, firmware, name, mask, gateway. Faults: size N
// (287 cuts the reply short), code 7, mac_form dash (default,
// "02-4e-4b-00-00-01") | colon (":" and no leading zeros, "2:4e:4b:0:0:1") |
// empty (no MAC text).
#include "tests/sim/device.h"
#include "tests/sim/personality.h"
#include "tests/sim/ztbin_wire.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

void PutU32(std::string& b, size_t at, uint32_t v)
{
    for (size_t i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xff);
}

class RaySharp : public nksim::Personality {
public:
    void OnUdp(nksim::Device& d, const nksim::Datagram& g) override
    {
        static const std::string kProbe("\0\0\0\0\x0b\0\0\0\0\0\0\0\x04\0\0\0", 16);
        if (g.bytes == kProbe)
            d.ReplyUdp(g, Reply(d));
    }

private:
    static std::string MacText(nksim::Device& d)
    {
        nksim::ztbin::Mac mac{};
        nksim::ztbin::ParseMacText(d.config().mac, &mac);
        const std::string form = d.Option("mac_form", "dash");
        if (form == "empty")
            return "";
        std::string out;
        char part[4];
        for (size_t i = 0; i < 6; ++i) {
            std::snprintf(part, sizeof part, form == "colon" ? "%x" : "%02x", mac[i]);
            out += (i ? (form == "colon" ? ":" : "-") : "") + std::string(part);
        }
        return out;
    }

    static std::string Reply(nksim::Device& d)
    {
        const size_t size = size_t(std::stoul(d.Option("size", "300")));
        std::string b(std::max<size_t>(size, 288), '\0');
        auto text = [&b](size_t at, size_t field, const std::string& t) {
            const std::string v = t.substr(0, field);
            b.replace(at, v.size(), v);
        };
        text(68, 16, d.Option("mask", "255.255.255.0"));
        text(84, 16, d.Option("gateway", "0.0.0.0"));
        text(100, 16, "8.8.8.8");
        text(116, 16, "8.8.4.4");
        PutU32(b, 136, uint32_t(std::stoul(d.Option("port", "80"))));
        PutU32(b, 140, uint32_t(std::stoul(d.Option("code", "2"))));
        text(144, 16, d.Option("model", "RS-NVR16"));
        text(180, 16, d.Option("firmware", "V3.0.1"));
        text(220, 16, d.Option("name", "NVR " + d.config().name));
        text(256, 32, MacText(d));
        b.resize(size);
        return b;
    }
};

}  // namespace

NKSIM_PERSONALITY("raysharp", RaySharp)
