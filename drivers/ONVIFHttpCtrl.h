// ONVIFHttpCtrl: the driver of devices that answer the ONVIF device service
// ("ONVIF"). It has one operation, Login: three SOAP 1.2 requests without
// credentials (device information, network protocols, network interfaces)
// POSTed to "/onvif/device_service", and one report, a DeviceInfo record of
// version "1.5" in which only FwVer, HttpPort and IpType may be set:
//   - FwVer: the text between "<tds:FirmwareVersion>" and the next
//     "</tds:FirmwareVersion>";
//   - HttpPort: the "<tt:Port>" of the first "<tds:NetworkProtocols>" block
//     whose "<tt:Name>" is "HTTP"; without such a block (or when it names no
//     port), the first "<tt:Port>" of the reply;
//   - IpType: "DHCP" for a "<tt:DHCP>" of "TRUE" and "Static IP" for "FALSE"
//     (any letter case); any other value sets nothing.
// The markers are literal texts: other namespace prefixes find nothing, and
// values are taken as they stand. A leaf whose value was not found stays
// "N/A".
//
// A request that got no exchange, or was refused (401, 403, or a SOAP fault:
// the device's own refusal, logged with its code), contributes nothing; any
// other answer, an error page included, is searched. When none of the three
// requests got such an answer, Login reports "". With an empty callback the
// three requests are still sent. The user name and password are accepted and
// never sent or logged.
//
// Every other operation is a stub: no report, GetMCUVersion and
// GetSystemInfo "".
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "drivers/IHttpCtrl.h"

class ONVIFHttpCtrl : public IHttpCtrl {
public:
    // The device service's path on the device's HTTP server.
    static constexpr const char* kServicePath = "/onvif/device_service";

    explicit ONVIFHttpCtrl(std::int32_t timeoutMs, std::shared_ptr<nk::TimeSource> time = nullptr);

    void Login(std::string key, std::string address, std::string user, std::string password,
               HttpCtrlCallback callback) override;
    // Not supported, and answered with "" rather than the record.
    std::string GetSystemInfo(std::string, std::string) override { return ""; }

    // The request bodies, byte for byte.
    static std::string device_information_body();
    static std::string network_protocols_body();
    static std::string network_interfaces_body();

    // The HTTP port text of a GetNetworkProtocols reply (see above); "" when
    // it names none.
    static std::string http_port(const std::string& reply);

    // Whether `reply` is a SOAP fault: the element that follows the Body's
    // start tag (any prefix) is a Fault. `code` then gets the fault's code
    // values (Code and Subcode values, or a SOAP 1.1 faultcode), blank
    // separated, each cut to kFaultCodeBytes.
    static constexpr std::size_t kFaultCodeBytes = 64;
    static bool soap_fault(const std::string& reply, std::string& code);

    // Each sends its request to host:port and returns the reply body; `answered`
    // tells whether the reply counts (an exchange took place and it was not
    // refused). The body is "" when it does not count.
    std::string get_device_information(const std::string& host, std::uint16_t port, bool& answered);
    std::string get_network_protocols(const std::string& host, std::uint16_t port, bool& answered);
    std::string get_network_interfaces(const std::string& host, std::uint16_t port, bool& answered);

private:
    std::string send_request(const char* where, const std::string& host, std::uint16_t port, const std::string& body,
                             bool& answered);
};
