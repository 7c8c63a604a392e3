// dvr-p2: one of the maker's older recorders. It publishes its information
// page "/cgi-bin/Info.xml" without authentication:
//   <Info><System><Model>M</Model><Version>V</Version></System>
//         <Network><DVR_Name>N</DVR_Name></Network></Info>
// with the texts entity-encoded ("&" "<" ">" written as references).
//
// Options: model (default "ZT-DVR8"), version (default "2.1.0"), name
// (default "Lobby"); each may be "-" to leave its element out or "~" for an
// empty element. answer: "page" (default), "404", "close" (the head
// announces more bytes than are sent, then the connection is closed), "not-xml"
// (a 200 with a plain text). Any other target gets 404. The runtime's faults
// (401, stall, refused, ...) and scripted replies apply as to any request;
// the page is part of a login for the switch "slow-login".
#include "tests/sim/device.h"
#include "tests/sim/personality.h"

#include <string>

namespace {

const char kInfoPath[] = "/cgi-bin/Info.xml";

std::string Encoded(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

// <tag>value</tag>, nothing for "-".
std::string Element(const std::string& tag, const std::string& value)
{
    if (value == "-")
        return "";
    if (value == "~")
        return "<" + tag + "></" + tag + ">";
    return "<" + tag + ">" + Encoded(value) + "</" + tag + ">";
}

class DvrP2 : public nksim::Personality {
public:
    bool NeedsAuth(const nksim::HttpRequest&) override { return false; }
    // A login of the recorder reads the page too.
    bool IsLogin(nksim::Device&, const nksim::HttpRequest& r) override
    {
        return r.method == "GET" && r.target == kInfoPath;
    }

    bool OnHttp(nksim::Device& d, const nksim::HttpRequest& r, nksim::Reply* out) override
    {
        if (r.method != "GET" || r.target != kInfoPath)
            return false;
        const std::string answer = d.Option("answer", "page");
        if (answer == "404")
            return false;
        out->status = 200;
        out->headers.emplace_back("Content-Type", "text/xml");
        if (answer == "not-xml") {
            out->headers.back().second = "text/plain";
            out->body = "Version 1.0 Model X\n";
            return true;
        }
        out->body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Info><System>" +
                    Element("Model", d.Option("model", "ZT-DVR8")) + Element("Version", d.Option("version", "2.1.0")) +
                    "</System><Network>" + Element("DVR_Name", d.Option("name", "Lobby")) + "</Network></Info>\n";
        if (answer == "close") {
            out->headers.emplace_back("Content-Length", std::to_string(out->body.size() + 100));
            out->end = nksim::Reply::End::Close;
        }
        return true;
    }
};

}  // namespace

NKSIM_PERSONALITY("dvr-p2", DvrP2)
