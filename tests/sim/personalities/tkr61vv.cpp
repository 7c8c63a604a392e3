// tkr61vv: a TKR61VV camera's discovery (port 5050).
//
// It answers only the exact 52-byte probe (magic D3 ED CB B3, byte 12 = 2, a
// dotted address text or zeros at 13, zeros elsewhere) with a description of
// `size` bytes (default 384, at least 380; little-endian integers):
//   0 D4 ED CB B3 | 12 mode | 39 address | 69 MAC | 76 mask | 106 model |
//   170 HTTP port | 206 firmware | 364 gateway
// sent in the reply mode to the sender's port, or with option reply=probe by
// unicast to the address the probe names (nothing when it names none).
//
// Options: mode, model, firmware, port, mask, gateway. Faults: size N (379
// cuts the reply short), magic=wrong (the probe's own magic), unterminated
// (every text padded with '~' to the end of its field).
#include "tests/sim/device.h"
#include "tests/sim/personality.h"
#include "tests/sim/ztbin_wire.h"

#include <algorithm>
#include <string>

namespace {

bool IsProbe(const std::string& b)
{
    if (b.size() != 52 || b.compare(0, 4, "\xD3\xED\xCB\xB3") != 0 || b[12] != 2)
        return false;
    for (size_t i = 4; i < 12; ++i)
        if (b[i] != 0)
            return false;
    for (size_t i = 44; i < 52; ++i)
        if (b[i] != 0)
            return false;
    return true;
}

// The dotted text at 13 (up to its zero byte, within 31 bytes).
std::string NamedAddress(const std::string& b)
{
    const std::string field = b.substr(13, 31);
    return field.substr(0, field.find('\0'));
}

class Tkr61vv : public nksim::Personality {
public:
    void OnUdp(nksim::Device& d, const nksim::Datagram& g) override
    {
        if (!IsProbe(g.bytes))
            return;
        const std::string reply = Reply(d);
        if (d.Option("reply") == "probe") {
            const std::string named = NamedAddress(g.bytes);
            std::array<uint8_t, 4> ip{};
            if (nksim::ztbin::ParseIp(named, &ip))
                d.SendUdp(named, g.from_port, reply, g.port);
            return;
        }
        d.ReplyUdp(g, reply);
    }

private:
    static std::string Reply(nksim::Device& d)
    {
        const auto& c = d.config();
        const size_t size = size_t(std::stoul(d.Option("size", "384")));
        std::string b(std::max<size_t>(size, 380), '\0');
        b.replace(0, 4, d.Option("magic") == "wrong" ? "\xD3\xED\xCB\xB3" : "\xD4\xED\xCB\xB3");
        b[12] = char(std::stoi(d.Option("mode", "1")));
        nksim::ztbin::Mac mac{};
        nksim::ztbin::ParseMacText(c.mac, &mac);
        for (size_t i = 0; i < 6; ++i)
            b[69 + i] = char(mac[i]);
        const int port = std::stoi(d.Option("port", "80"));
        b[170] = char(port & 0xff), b[171] = char((port >> 8) & 0xff);
        const bool pad = !d.Option("unterminated").empty();
        // Each text over zero bytes, or padded to the start of the next field.
        auto text = [&](size_t at, size_t field, const std::string& t) {
            std::string v = t.substr(0, field);
            if (pad)
                v.resize(field, '~');
            b.replace(at, v.size(), v);
        };
        text(39, 30, c.addresses[0]);
        text(76, 30, d.Option("mask", "255.255.255.0"));
        text(106, 64, d.Option("model", "TK-61VV"));
        text(206, 158, d.Option("firmware", "V2.1.0"));
        text(364, 16, d.Option("gateway", "0.0.0.0"));
        b.resize(size);
        return b;
    }
};

}  // namespace

NKSIM_PERSONALITY("tkr61vv", Tkr61vv)
