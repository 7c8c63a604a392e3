// Fuzz entry point of the ONVIF and iCatch recorder readers: the first byte
// picks what the rest is taken as. 0: an ONVIF network-protocols reply (the
// port found stands in it); 1: an iCatch reply searched for its elements
// (what is found stands in it, starts with the element's name and ends the
// element); 2: an iCatch login reply rebuilt into the service configuration
// upload, and the same text sent back as the system element of the system
// configuration upload (each request is well-formed XML to a strict parser,
// its CDATA section reads back as the document the driver meant, and the
// whole parses again with the program's own parser); 3: an iCatch name in
// Base64 (a decoded name encodes and decodes to itself).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/DebugLog.h"
#include "core/xml/XmlElement.h"
#include "core/xml/XmlText.h"
#include "drivers/ICatchDvrHttpCtrl.h"
#include "drivers/ONVIFHttpCtrl.h"
#include "tests/support/strict_xml.h"
#include "fuzz/quiet_log.h"

using nk::XmlCDataSection;
using nk::XmlTrimSpace;

namespace {

[[noreturn]] void Fail(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
    std::abort();
}

const char kRecord[] =
    "<DeviceInfo version=\"1.0\"><Protocol>ICatchDvr</Protocol><IpType>Static IP</IpType><Ipv4><Addr>10.0.0.9</Addr>"
    "<Mask>255.255.255.0</Mask><Gateway>10.0.0.1</Gateway><DNS1>10.0.0.1</DNS1><DNS2>0.0.0.0</DNS2></Ipv4>"
    "<DeviceName encoding=\"us-ascii\">DVR &amp; 1</DeviceName><HttpPort>80</HttpPort>"
    "<MacAddr>00:1B:A9:00:00:09</MacAddr></DeviceInfo>";

// The text with every byte that is not printable ASCII, TAB or LF made an
// "x": a recorder's texts can hold bytes that are no XML characters, which
// the driver passes on as they are; the strict parser then judges the markup.
std::string XmlCharacters(std::string text)
{
    for (char& c : text)
        if (!((c >= 0x20 && c < 0x7f) || c == '\t' || c == '\n'))
            c = 'x';
    return text;
}

// `sent` is well-formed and the content of its SetConfiguration element
// (the CDATA sections joined) is the document the driver meant: split again,
// it gives the bytes sent. A numeric reference in the reply (such as "&#7;")
// is a character the driver passes on like any other, so the markup is
// judged with such characters made an "x", as the reply's own were.
void CheckRequest(const std::string& sent)
{
    const std::string request = XmlCharacters(sent);
    std::string error;
    if (!nktest::StrictWellFormed(request, &error))
        Fail(("a request that is not well-formed XML: " + error).c_str(), request);
    std::string inner;
    if (!nktest::StrictElementText(request, "SetConfiguration", &inner))
        Fail("a request without its SetConfiguration element", request);
    // Around the section stand only TABs and blanks, which the content holds
    // too; the document inside starts and ends with markup.
    if (request.find(XmlCDataSection(XmlTrimSpace(inner))) == std::string::npos)
        Fail("a CDATA section that does not read back as it was meant", request);
    XmlElement again;
    if (again.Parse(sent) != 0)
        Fail("a request that does not parse", request);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    nkfuzz::QuietLog();
    if (size < 1)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 4) {
    case 0: {
        const std::string port = ONVIFHttpCtrl::http_port(text);
        if (!port.empty() && text.find(port) == std::string::npos)
            Fail("a port that is not in the reply", port);
        break;
    }
    case 1:
        for (const char* name : {"DHCP", "NTP", "Service", "System"}) {
            const std::string element = ICatchDvrHttpCtrl::extract_element(text, name);
            if (element.empty())
                continue;
            if (text.find(element) == std::string::npos)
                Fail("an element that is not in the reply", element);
            if (element.compare(0, 1 + std::string(name).size(), std::string("<") + name) != 0)
                Fail("an element that starts with another name", element);
            if (element.size() < 2 || element.compare(element.size() - 2, 2, "/>") != 0)
                Fail("an element that does not end with \"/>\"", element);
        }
        break;
    case 2: {
        const std::string reply = XmlCharacters(text);
        CheckRequest(ICatchDvrHttpCtrl::build_service_xml(reply, kRecord, 0));
        CheckRequest(ICatchDvrHttpCtrl::setconfiguration_document(reply));
        break;
    }
    default: {
        const std::u16string name = ICatchDvrHttpCtrl::decode_system_name(text);
        if (ICatchDvrHttpCtrl::decode_system_name(ICatchDvrHttpCtrl::encode_system_name(name)) != name)
            Fail("a name that does not survive encoding", text);
        break;
    }
    }
    return 0;
}
