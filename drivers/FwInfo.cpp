#include "drivers/FwInfo.h"

namespace {

void AppendElement(std::string& out, const char* name, const std::string& value)
{
    out += '<';
    out += name;
    out += '>';
    for (const char c : value) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c; break;
        }
    }
    out += "</";
    out += name;
    out += '>';
}

}  // namespace

std::string make_fw_info(const std::string& address, const std::string& mac, const std::string& file,
                         const std::string& model, const std::string& user, const std::string& password)
{
    std::string out = "<FWInfo version=\"1.0\">";
    AppendElement(out, "Addr", address);
    AppendElement(out, "MacAddr", mac);
    AppendElement(out, "ModelName", model);
    AppendElement(out, "FwFile", file);
    AppendElement(out, "Username", user);
    AppendElement(out, "Password", password);
    out += "</FWInfo>";
    return out;
}
