// afreey: an Afreey camera's discovery (port 49160, which its probe and
// every reply share).
//
// It answers only the exact 8-byte probe (00 F6 D9 A4 00 00 00 01) in the
// reply mode with a description of `size` bytes (default 300): the MAC at
// 8, the device's address at 16 and the web port at 20 (big-endian words),
// the zero-terminated model at 24. Other cameras' replies arriving on the
// shared port are ignored.
//
// Options: port, model, size (283 cuts the reply short), moves ("1": a
// network setting, GET /cgi-bin/config_network.cgi?Act=2&...&IPAddr=A&...
// &HttpPort=P, is answered "OK", then the camera serves and is found at A:P
// only; a name setting, config_sysinfo.cgi?Act=2&TitleBar=..., is answered
// "OK"). A login reads three pages, GET /cgi-bin/config_sysinfo.cgi,
// config_network.cgi and config_frminfo.cgi with the query "Act=3&..." (a
// test scripts their answers): the switch "slow-login" holds each.
#include "tests/sim/codec.h"
#include "tests/sim/device.h"
#include "tests/sim/personality.h"
#include "tests/sim/ztbin_wire.h"

#include <algorithm>
#include <string>

namespace {

void PutU32(std::string& b, size_t at, uint32_t v)
{
    for (size_t i = 0; i < 4; ++i)
        b[at + i] = char((v >> (24 - 8 * i)) & 0xff);
}

class Afreey : public nksim::Personality {
public:
    void OnUdp(nksim::Device& d, const nksim::Datagram& g) override
    {
        static const std::string kProbe("\x00\xF6\xD9\xA4\x00\x00\x00\x01", 8);
        if (g.bytes == kProbe)
            d.ReplyUdp(g, Reply(d));
    }

    // The three pages a login reads (scripted in a test): each held on its
    // own by the switch "slow-login".
    bool IsLogin(nksim::Device&, const nksim::HttpRequest& r) override
    {
        if (r.method != "GET")
            return false;
        for (const char* page : {"config_sysinfo", "config_network", "config_frminfo"}) {
            if (r.target.rfind(std::string("/cgi-bin/") + page + ".cgi?Act=3&", 0) == 0)
                return true;
        }
        return false;
    }

    bool OnHttp(nksim::Device& d, const nksim::HttpRequest& r, nksim::Reply* out) override
    {
        if (d.Option("moves") != "1" || r.method != "GET")
            return false;
        const bool network = r.target.rfind("/cgi-bin/config_network.cgi?Act=2&", 0) == 0;
        if (!network && r.target.rfind("/cgi-bin/config_sysinfo.cgi?Act=2&TitleBar=", 0) != 0)
            return false;
        out->headers.emplace_back("Content-Type", "text/plain");
        out->body = "OK\r\n";
        const std::string address = nksim::QueryValue(r.target, "IPAddr");
        if (network && !address.empty())
            d.MoveAndClose(address, nksim::QueryValue(r.target, "HttpPort"), out);
        return true;
    }

private:
    static std::string Reply(nksim::Device& d)
    {
        const auto& c = d.config();
        const size_t size = size_t(std::stoul(d.Option("size", "300")));
        std::string b(std::max<size_t>(size, 284), '\0');
        b.replace(0, 8, std::string("\x00\xF6\xD9\xA4\x00\x00\x00\x02", 8));
        nksim::ztbin::Mac mac{};
        nksim::ztbin::ParseMacText(c.mac, &mac);
        for (size_t i = 0; i < 6; ++i)
            b[8 + i] = char(mac[i]);
        uint32_t address = 0;
        for (size_t start = 0, n = 0; n < 4; ++n) {
            const size_t dot = c.addresses[0].find('.', start);
            address = (address << 8) | uint32_t(std::stoul(c.addresses[0].substr(start, dot - start)));
            start = dot + 1;
        }
        PutU32(b, 16, address);
        PutU32(b, 20, uint32_t(std::stoul(d.Option("port", "80"))));
        const std::string model = d.Option("model", "AF-IPC200").substr(0, 255);
        b.replace(24, model.size(), model);
        b.resize(size);
        return b;
    }
};

}  // namespace

NKSIM_PERSONALITY("afreey", Afreey)
