// dvr-p3: one of the maker's newer recorders, as its maintenance pages see
// it. Every page needs Digest (the device's "auth digest"); the challenge is
// the config's `www_authenticate`, which the rig writes as exactly
// `Digest realm="R", nonce="N", qop="auth"` (or a variant of it).
//
//   GET /                            the login page; without credentials the
//                                    runtime answers 401 with the challenge
//                                    (option challenge=none: 200, no
//                                    challenge, no login needed)
//   GET /cgi-bin/Reboot.cgi          200; logged as "reboot"
//   POST /cgi-bin/FW_Upgrade.cgi     a hand-built multipart upload: one part
//                                    "file1" with a file name, framed by the
//                                    request's boundary ("--B" CR LF first,
//                                    CR LF "--B--" CR LF last); 200 and
//                                    "firmware ok len=N md5=M name=F", or
//                                    400 and "firmware refused REASON"
//   GET /cgi-bin/FW_Upgrade.cgi?cmd=fw_upgrade_status
//                                    <FW_Upgrade><result>N</result>
//                                    </FW_Upgrade> with the next value of the
//                                    option "result", the last one repeated
//
// Lines go to "<log>.dvr". A 400 after the upload's body is a script
// (Sim::Next) on the upload's target; the runtime's switches (401,
// wrong-credentials, stall, delay, refused, no-accept, stop-reading) apply.
//
// Options (also at run time, through the control command "option"):
//   challenge  "none": the login page answers without a challenge
//   result     "10,40,x,100": the status page's values in turn ("x": a page
//              that is not XML, "none": XML without "result"); a new value
//              of the option starts the list over (default 0)
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "tests/sim/codec.h"
#include "tests/sim/device.h"
#include "tests/sim/multipart.h"
#include "tests/sim/personality.h"

namespace {

const char kUploadPath[] = "/cgi-bin/FW_Upgrade.cgi";
const char kStatusPath[] = "/cgi-bin/FW_Upgrade.cgi?cmd=fw_upgrade_status";
const char kRebootPath[] = "/cgi-bin/Reboot.cgi";

std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, separator);)
        if (!part.empty())
            out.push_back(part);
    return out;
}

bool EndsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

class DvrP3 : public nksim::Personality {
public:
    void Start(nksim::Device& d) override
    {
        device_ = &d;
        events_.Open(d.config().log_path, ".dvr");
    }

    bool NeedsAuth(const nksim::HttpRequest& r) override
    {
        return !(r.target == "/" && device_ && device_->Option("challenge") == "none");
    }

    bool OnHttp(nksim::Device& d, const nksim::HttpRequest& r, nksim::Reply* out) override
    {
        if (r.method == "GET" && r.target == "/") {
            out->headers.emplace_back("Content-Type", "text/html");
            out->body = "<html><body>recorder</body></html>";
            return true;
        }
        if (r.target == kRebootPath) {
            Log("reboot");
            out->body = "<html><body>rebooting</body></html>";
            return true;
        }
        if (r.method == "POST" && r.target == kUploadPath)
            return Upload(r, out);
        if (r.method == "GET" && r.target == kStatusPath)
            return Status(d, out);
        return false;
    }

private:
    void Log(const std::string& line) { events_.Write(line); }

    bool Refuse(const std::string& reason, nksim::Reply* out)
    {
        Log("firmware refused " + reason);
        out->status = 400;
        out->body = "<html><body>upgrade refused</body></html>";
        return true;
    }

    bool Upload(const nksim::HttpRequest& r, nksim::Reply* out)
    {
        std::string boundary;
        if (!nksim::MultipartBoundary(r.Header("Content-Type"), &boundary))
            return Refuse("content-type", out);
        if (r.body.compare(0, boundary.size() + 4, "--" + boundary + "\r\n") != 0 ||
            !EndsWith(r.body, "\r\n--" + boundary + "--\r\n"))
            return Refuse("framing", out);
        if (r.parts.size() != 1)
            return Refuse("parts", out);
        const nksim::FormPart& part = r.parts.front();
        if (part.name != "file1")
            return Refuse("name", out);
        if (part.filename.empty())
            return Refuse("filename", out);
        Log("firmware ok len=" + std::to_string(part.data.size()) + " md5=" + nksim::Md5Hex(part.data) +
            " name=" + part.filename);
        result_index_ = 0;
        out->headers.emplace_back("Content-Type", "text/html");
        out->body = "<html><body>upgrading</body></html>";
        return true;
    }

    bool Status(nksim::Device& d, nksim::Reply* out)
    {
        const std::string option = d.Option("result", "0");
        if (option != result_option_) {
            result_option_ = option;
            result_index_ = 0;
        }
        const std::vector<std::string> values = Split(option, ',');
        const std::string value = values.empty() ? "0" : values[std::min(result_index_, values.size() - 1)];
        ++result_index_;
        out->headers.emplace_back("Content-Type", "text/xml");
        if (value == "x")
            out->body = "upgrading, please wait";
        else if (value == "none")
            out->body = "<?xml version=\"1.0\"?><FW_Upgrade><state>busy</state></FW_Upgrade>";
        else
            out->body = "<?xml version=\"1.0\"?><FW_Upgrade><result>" + value + "</result></FW_Upgrade>";
        return true;
    }

    nksim::Device* device_ = nullptr;  // the device this personality speaks for
    nksim::EventFile events_;
    size_t result_index_ = 0;
    std::string result_option_;
};

}  // namespace

NKSIM_PERSONALITY("dvr-p3", DvrP3)
