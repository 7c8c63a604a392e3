// icatch: a recorder on the iCatch platform. It takes command documents
// uploaded to POST /dvr/cmd (Basic authentication by the device account) as
// the multipart part "datafile", and serves "/dvr/brief.xml" without
// authentication:
//   <Brief><Platform Model="M" Version="V" /><Host Name="B64" /></Brief>
// where B64 is the name's UTF-16 little-endian bytes in Base64.
//
// Commands (found by their text in the part's document):
//   GetConfiguration File="service.xml"  the service configuration in a CDATA
//       section of a GetConfigurationResponse (Return from option "return",
//       default "0"): a literal "<Service>" with one empty element per line
//       (HTTPD, DDNS, NTP, Mail, FTP, QoS, P2P, DHCP, Static, PPPoE, Mobile,
//       DHCPServer, NTPServer; option order=servers-first puts NTPServer
//       before NTP and DHCPServer before DHCP; option defaults=absent leaves
//       DHCPServer and NTPServer out). DDNS, Mail, FTP and PPPoE carry
//       passwords.
//   GetConfiguration File="system.xml"   '<System Name="B64" Language=...>'
//       with a child, in the same kind of reply (option system=absent: no
//       System element).
//   SetConfiguration File="service.xml"  the Service element of the CDATA
//       section becomes the configuration (answered with the next
//       GetConfiguration).
//   SetConfiguration File="system.xml"   the System element becomes the
//       system configuration and its name the recorder's name.
// Option set=500 answers both sets 500 and keeps nothing; set=close announces
// more bytes than it sends and closes the connection; set_return=CODE answers
// 200 with that Return in the SetConfigurationResponse and keeps nothing;
// set_file=service.xml or system.xml limits these to the one set.
// Option move=now applies a service configuration at once, as recorders that
// need no restart do: after answering, the recorder closes the connection and
// listens only on the configuration's static IP (when Static is enabled) and
// HTTPD Port (when it is a number above 0); the old address and port refuse
// connections from then on.
//
// Options for the state before any set: static, dhcp, pppoe (the Enable
// values, default "True", "False", "False"), address (default the device's
// address), mask (default "255.255.255.0"), gateway, dns (default
// "0.0.0.0"), port (default "80"), name
// (UTF-8, default "DVR 1"); model and version (brief.xml, default "IC-16" and
// "1.0.3"), brief=404.
//
// A GetConfiguration of service.xml is what a login asks: the switch
// "slow-login" holds its answer.
// Events ("<log>.icatch"): "part NAME FILENAME TYPE" for each uploaded part,
// then "get service", "get system", "set service DHCP=E Static=E IP=A
// Gateway=G DNS=D Port=P", "set system NAME", "moved A:P" (P 0: the port it
// had), "move failed REASON", "refused set FILE", "bad upload".
#include "tests/sim/codec.h"
#include "tests/sim/device.h"
#include "tests/sim/personality.h"

#include <string>
#include <vector>

namespace {

const char kCommandPath[] = "/dvr/cmd";
const char kBriefPath[] = "/dvr/brief.xml";
const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>";

// UTF-8 to UTF-16 little-endian bytes (the sim's own; valid input assumed).
std::string Utf16Le(const std::string& text)
{
    std::string out;
    auto unit = [&out](unsigned u) {
        out += static_cast<char>(u & 0xff);
        out += static_cast<char>(u >> 8);
    };
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        unsigned cp = c;
        int extra = c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : c >= 0xc0 ? 1 : 0;
        if (extra)
            cp = c & (0x3f >> extra);
        ++i;
        for (int k = 0; k < extra && i < text.size(); ++k, ++i)
            cp = (cp << 6) | (static_cast<unsigned char>(text[i]) & 0x3f);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            unit(0xd800 + (cp >> 10));
            unit(0xdc00 + (cp & 0x3ff));
        } else {
            unit(cp);
        }
    }
    return out;
}

// UTF-16 little-endian bytes to UTF-8 (a lone surrogate becomes "?").
std::string Utf8(const std::string& bytes)
{
    std::string out;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        unsigned cp = static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        if (cp >= 0xd800 && cp < 0xdc00 && i + 3 < bytes.size()) {
            const unsigned low = static_cast<unsigned char>(bytes[i + 2]) |
                                 (static_cast<unsigned char>(bytes[i + 3]) << 8);
            if (low >= 0xdc00 && low < 0xe000) {
                cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
                i += 2;
            }
        }
        if (cp >= 0xd800 && cp < 0xe000)
            cp = '?';
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xc0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3f));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xe0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (cp & 0x3f));
        } else {
            out += static_cast<char>(0xf0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (cp & 0x3f));
        }
    }
    return out;
}

// The value of attribute `name` in the first element `element` of `text`
// (matched as "<element " and ' name="'); "" when missing.
std::string AttributeOf(const std::string& text, const std::string& element, const std::string& name)
{
    const size_t at = text.find("<" + element + " ");
    if (at == std::string::npos)
        return "";
    const size_t close = text.find('>', at);
    const std::string tag = text.substr(at, close == std::string::npos ? std::string::npos : close - at);
    const size_t v = tag.find(" " + name + "=\"");
    if (v == std::string::npos)
        return "";
    const size_t from = v + name.size() + 3;
    const size_t to = tag.find('"', from);
    return to == std::string::npos ? "" : tag.substr(from, to - from);
}

// The text from `open` up to and including `close`; "" when missing.
std::string Span(const std::string& text, const std::string& open, const std::string& close)
{
    const size_t at = text.find(open);
    if (at == std::string::npos)
        return "";
    const size_t end = text.find(close, at);
    return end == std::string::npos ? "" : text.substr(at, end + close.size() - at);
}

class ICatch : public nksim::Personality {
public:
    void Start(nksim::Device& d) override { events_.Open(d.config().log_path, ".icatch"); }

    bool NeedsAuth(const nksim::HttpRequest& r) override { return r.target != kBriefPath; }
    // A login reads the service configuration.
    bool IsLogin(nksim::Device&, const nksim::HttpRequest& r) override
    {
        return r.method == "POST" && r.target == kCommandPath && r.parts.size() == 1 &&
               r.parts[0].data.find("<GetConfiguration File=\"service.xml\"") != std::string::npos;
    }

    bool OnHttp(nksim::Device& d, const nksim::HttpRequest& r, nksim::Reply* out) override
    {
        if (r.method == "GET" && r.target == kBriefPath)
            return Brief(d, out);
        if (r.method != "POST" || r.target != kCommandPath)
            return false;
        for (const auto& p : r.parts)
            Event("part " + p.name + " " + p.filename + " " + p.type);
        if (r.parts.size() != 1 || r.parts[0].name != "datafile") {
            Event("bad upload");
            out->status = 400;
            out->body = "bad upload\n";
            return true;
        }
        const std::string& doc = r.parts[0].data;
        out->headers.emplace_back("Content-Type", "text/xml");
        if (doc.find("<GetConfiguration File=\"service.xml\"") != std::string::npos) {
            Event("get service");
            Response(d, "service.xml", Service(d), out);
        } else if (doc.find("<GetConfiguration File=\"system.xml\"") != std::string::npos) {
            Event("get system");
            Response(d, "system.xml", d.Option("system") == "absent" ? "<Config />" : System(d), out);
        } else if (doc.find("<SetConfiguration File=\"service.xml\">") != std::string::npos) {
            if (Refuse(d, "service.xml", out))
                return true;
            service_ = Span(doc, "<Service>", "</Service>");
            Event("set service DHCP=" + AttributeOf(service_, "DHCP", "Enable") + " Static=" +
                  AttributeOf(service_, "Static", "Enable") + " IP=" + AttributeOf(service_, "Static", "IP") +
                  " Gateway=" + AttributeOf(service_, "Static", "Gateway") +
                  " DNS=" + AttributeOf(service_, "Static", "DNS") + " Port=" + AttributeOf(service_, "HTTPD", "Port"));
            SetResponse("service.xml", "0", out);
            if (d.Option("move") == "now")
                Move(d, out);
        } else if (doc.find("<SetConfiguration File=\"system.xml\">") != std::string::npos) {
            if (Refuse(d, "system.xml", out))
                return true;
            system_ = Span(doc, "<System Name", "</System>");
            std::string bytes;
            nksim::Base64Decode(AttributeOf(system_, "System", "Name"), &bytes);
            Event("set system " + Utf8(bytes));
            SetResponse("system.xml", "0", out);
        } else {
            Event("bad upload");
            out->status = 400;
            out->body = "unknown command\n";
        }
        return true;
    }

private:
    bool Brief(nksim::Device& d, nksim::Reply* out)
    {
        if (d.Option("brief") == "404")
            return false;
        out->headers.emplace_back("Content-Type", "text/xml");
        out->body = std::string(kDeclaration) + "<Brief><Platform Model=\"" + d.Option("model", "IC-16") +
                    "\" Version=\"" + d.Option("version", "1.0.3") + "\" /><Host Name=\"" + NameBase64(d) +
                    "\" /></Brief>";
        return true;
    }

    std::string NameBase64(nksim::Device& d)
    {
        if (!system_.empty())
            return AttributeOf(system_, "System", "Name");
        return nksim::Base64Encode(Utf16Le(d.Option("name", "DVR 1")));
    }

    std::string System(nksim::Device& d)
    {
        if (!system_.empty())
            return system_;
        return "<System Name=\"" + NameBase64(d) +
               "\" Language=\"English\" TimeZone=\"8\">\n<Video Standard=\"NTSC\" Channels=\"16\" />\n</System>";
    }

    std::string Service(nksim::Device& d)
    {
        if (!service_.empty())
            return service_;
        const std::string address = d.Option("address", d.config().addresses.empty() ? "" : d.config().addresses[0]);
        const std::string dhcpServer =
            "<DHCPServer Enable=\"False\" StartIP=\"192.168.1.100\" EndIP=\"192.168.1.200\" Gateway=\"0.0.0.0\" "
            "DNS=\"0.0.0.0\" LeaseTime=\"86400\" />\n";
        const std::string ntpServer = "<NTPServer Enable=\"False\" Interval=\"0\" Server=\"\" />\n";
        const bool defaults = d.Option("defaults") != "absent";
        const bool serversFirst = d.Option("order") == "servers-first";
        std::string s = "<Service>\n<HTTPD Port=\"" + d.Option("port", "80") + "\" />\n";
        s += "<DDNS Enable=\"False\" Host=\"\" User=\"dd\" Password=\"ddns-secret\" />\n";
        if (serversFirst && defaults)
            s += ntpServer;
        s += "<NTP Enable=\"True\" Server=\"pool.ntp.org\" />\n";
        s += "<Mail Enable=\"False\" User=\"m\" Password=\"mail-secret\" />\n";
        s += "<FTP Enable=\"False\" User=\"f\" Password=\"ftp-secret\" />\n";
        s += "<QoS Enable=\"False\" />\n<P2P Enable=\"True\" />\n";
        if (serversFirst && defaults)
            s += dhcpServer;
        s += "<DHCP Enable=\"" + d.Option("dhcp", "False") + "\" Type=\"LAN\" />\n";
        s += "<Static Enable=\"" + d.Option("static", "True") + "\" Type=\"LAN\" IP=\"" + address + "\" Mask=\"" +
             d.Option("mask", "255.255.255.0") + "\" Gateway=\"" + d.Option("gateway", "0.0.0.0") + "\" DNS=\"" +
             d.Option("dns", "0.0.0.0") + "\" />\n";
        s += "<PPPoE Enable=\"" + d.Option("pppoe", "False") +
             "\" Type=\"LAN\" User=\"p\" Password=\"pppoe-secret\" />\n";
        s += "<Mobile Enable=\"False\" Type=\"LAN\" />\n";
        if (!serversFirst && defaults)
            s += dhcpServer + ntpServer;
        return s + "</Service>";
    }

    void Response(nksim::Device& d, const std::string& file, const std::string& inner, nksim::Reply* out)
    {
        out->body = std::string(kDeclaration) + "<DVR Platform=\"Hi3520\"><GetConfigurationResponse File=\"" + file +
                    "\" Return=\"" + d.Option("return", "0") + "\"><![CDATA[" + kDeclaration +
                    "<DVR Platform=\"Hi3520\">" + inner + "</DVR>]]></GetConfigurationResponse></DVR>";
    }

    void SetResponse(const std::string& file, const std::string& code, nksim::Reply* out)
    {
        out->body = std::string(kDeclaration) + "<DVR Platform=\"Hi3520\"><SetConfigurationResponse File=\"" + file +
                    "\" Return=\"" + code + "\" /></DVR>";
    }

    // Moves to the static IP and HTTP port of the configuration just taken.
    void Move(nksim::Device& d, nksim::Reply* out)
    {
        std::string address = d.config().addresses.empty() ? "" : d.config().addresses[0];
        if (AttributeOf(service_, "Static", "Enable") == "True")
            address = AttributeOf(service_, "Static", "IP");
        const std::string portText = AttributeOf(service_, "HTTPD", "Port");
        int port = 0;
        if (!portText.empty() && portText.size() <= 5 && portText.find_first_not_of("0123456789") == std::string::npos)
            port = std::stoi(portText);
        std::string error;
        if (d.MoveTo(address, port, &error))
            Event("moved " + address + ":" + std::to_string(port));
        else
            Event("move failed " + error);
        out->end = nksim::Reply::End::Close;
    }

    bool Refuse(nksim::Device& d, const std::string& file, nksim::Reply* out)
    {
        const std::string set = d.Option("set");
        const std::string code = d.Option("set_return");
        if (set != "500" && set != "close" && code.empty())
            return false;
        const std::string only = d.Option("set_file");
        if (!only.empty() && only != file)
            return false;
        Event("refused set " + file);
        if (set != "500" && set != "close") {
            SetResponse(file, code, out);
            return true;
        }
        out->status = 500;
        out->body = "refused\n";
        if (set == "close") {
            out->status = 200;
            out->headers.emplace_back("Content-Length", std::to_string(out->body.size() + 100));
            out->end = nksim::Reply::End::Close;
        }
        return true;
    }

    void Event(const std::string& line) { events_.Write(line); }

    nksim::EventFile events_;
    std::string service_;
    std::string system_;
};

}  // namespace

NKSIM_PERSONALITY("icatch", ICatch)
