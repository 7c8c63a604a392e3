// dynacolor: a DynaColor camera's discovery and network setting (port 6666).
//
// Every datagram is the Base64 text of a comma-separated text with each byte
// inverted, followed by a zero byte. The camera decodes every datagram it
// gets and logs the text, escaped, one line each, with "from=IP", to the
// log path plus ".dynacolor". It answers the exact search text
// "DynaColor,00,????" in the reply mode with
//   "DynaColor,01,model,-,name,address,port,mask,gateway,dns,mac,end"
// and applies a set-network text ("DynaColor,03,...") whose MAC field names
// its own MAC (any case): name, address, port, mask, gateway and DNS server
// are what the next reply states. Nothing answers a set-network text.
//
// Options: model, name (a long one makes a reply over 255 bytes), port,
// mask, gateway, dns, mac (the MAC text as sent; default lower case with
// ":"; "" for an empty MAC field), moves ("1": a network setting over HTTP,
// GET /cgi-bin/admin/param.cgi?action=update&Network.IPAddress=A&...
// &Network.Port=P&Network.HostName=N, is answered "OK", then the camera
// serves at A:P only and its replies state A, P and N). A login reads
// GET /cgi-bin/admin/param.cgi?action=list&... (a test scripts its answer),
// held by the switch "slow-login".
#include "tests/sim/codec.h"
#include "tests/sim/device.h"
#include "tests/sim/personality.h"

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string Invert(std::string bytes)
{
    for (char& c : bytes)
        c = char(~static_cast<unsigned char>(c));
    return bytes;
}

std::vector<std::string> Split(const std::string& text)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t comma; (comma = text.find(',', start)) != std::string::npos; start = comma + 1)
        parts.push_back(text.substr(start, comma - start));
    parts.push_back(text.substr(start));
    return parts;
}

class DynaColor : public nksim::Personality {
public:
    ~DynaColor() override
    {
        if (log_)
            std::fclose(log_);
    }

    void Start(nksim::Device& d) override
    {
        const auto& c = d.config();
        name_ = d.Option("name", "DC " + c.name);
        address_ = c.addresses[0];
        port_ = d.Option("port", "80");
        mask_ = d.Option("mask", "255.255.255.0");
        gateway_ = d.Option("gateway", "0.0.0.0");
        dns_ = d.Option("dns", "8.8.8.8");
        if (!c.log_path.empty())
            log_ = std::fopen((c.log_path + ".dynacolor").c_str(), "a");
    }

    void OnUdp(nksim::Device& d, const nksim::Datagram& g) override
    {
        std::string bytes;
        if (!nksim::Base64Decode(g.bytes.substr(0, g.bytes.find('\0')), &bytes))
            return;
        const std::string text = Invert(bytes);
        if (log_) {
            std::fprintf(log_, "%s from=%s\n", nksim::Escape(text).c_str(), g.from_ip.c_str());
            std::fflush(log_);
        }
        if (text == "DynaColor,00,????") {
            const std::string reply = "DynaColor,01," + d.Option("model", "DC-2120") + ",-," + name_ + "," + address_ +
                                      "," + port_ + "," + mask_ + "," + gateway_ + "," + dns_ + "," + Mac(d) + ",end";
            d.ReplyUdp(g, nksim::Base64Encode(Invert(reply)) + std::string(1, '\0'));
            return;
        }
        const auto f = Split(text);
        if (f.size() == 13 && f[0] == "DynaColor" && f[1] == "03" && nksim::EqualsNoCase(f[10], d.config().mac)) {
            name_ = f[4];
            address_ = f[5];
            port_ = f[6];
            mask_ = f[7];
            gateway_ = f[8];
            dns_ = f[9];
        }
    }

    // A login reads the parameter list (a test scripts its answer).
    bool IsLogin(nksim::Device&, const nksim::HttpRequest& r) override
    {
        return r.method == "GET" && r.target.rfind("/cgi-bin/admin/param.cgi?action=list&", 0) == 0;
    }

    bool OnHttp(nksim::Device& d, const nksim::HttpRequest& r, nksim::Reply* out) override
    {
        if (d.Option("moves") != "1" || r.method != "GET" ||
            r.target.rfind("/cgi-bin/admin/param.cgi?action=update&", 0) != 0)
            return false;
        const std::string address = nksim::QueryValue(r.target, "Network.IPAddress");
        const std::string port = nksim::QueryValue(r.target, "Network.Port");
        if (!nksim::QueryValue(r.target, "Network.HostName").empty())
            name_ = Unpercent(nksim::QueryValue(r.target, "Network.HostName"));
        if (!port.empty())
            port_ = port;
        out->headers.emplace_back("Content-Type", "text/plain");
        out->body = "OK\r\n";
        if (!address.empty()) {
            address_ = address;
            d.MoveAndClose(address, port, out);
        }
        return true;
    }

private:
    // %XX escapes decoded; anything else as it stands.
    static std::string Unpercent(const std::string& text)
    {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(uint8_t(text[i + 1])) &&
                std::isxdigit(uint8_t(text[i + 2]))) {
                out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                out += text[i];
            }
        }
        return out;
    }

    static std::string Mac(nksim::Device& d) { return d.Option("mac", nksim::Lower(d.config().mac)); }

    std::string name_, address_, port_, mask_, gateway_, dns_;
    FILE* log_ = nullptr;
};

}  // namespace

NKSIM_PERSONALITY("dynacolor", DynaColor)
