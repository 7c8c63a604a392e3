// TKR61VVHttpCtrl: the driver of the TKR61VV camera family ("TKR61VV"). The
// cameras take CW_JSON messages in the query of a GET: every request is
// "http://" host[:port] "/cmd?CWPCmd=" and one message, with Basic
// authentication by the device account. The driver logs a camera in (and
// reads its name), reboots it, applies a changed name, address or HTTP port,
// and completes a discovery record with the camera's gateway and DNS server.
//
// Reports (drivers/DriverResults.h):
//   - Reboot: "Success", or "" when the request failed or was refused;
//   - Login: the camera's name; "Failed" when the login request failed or
//     was refused; "" when the name could not be read;
//   - SetIP: (MacAddr of the record, "Success") when every request sent
//     succeeded, (MacAddr, "") otherwise;
//   - GetSystemInfo returns the record with Ipv4/DNS1 and Ipv4/Gateway from
//     the camera, or the record unchanged.
// The other operations are stubs: no report, GetMCUVersion "".
//
// Every message except the login carries the family's request token, a
// secret setting (SecretName::Tkr61vvToken) of two ASCII digits. It is read
// before an operation sends anything; without a well-formed token, and for
// an address split_address refuses, the operation fails at once, and a
// missing or malformed token is reported through ReportMissingSecret.
//
// Status: 401 and 403 fail every request; a reboot or a change succeeds only
// with a 2xx answer; any other answer to the login or a query is read. A
// reply whose head carries a `code` is judged by it as well: any code but 0
// is the camera's refusal (logged with the code), whatever the status; a
// reply without a head, or a head without a code, is judged as above.
//
// SetIP sends the name change first, then the port change (when the port
// changes), then the address or DHCP change: the changes that move the camera
// go last. Each goes to where the camera is by then: after a port change
// taken, to the new port; when nothing answers there at all, once more to
// where it was, for a camera that applies the change only when it restarts.
//
// Logs never carry the password, the token or a request URL.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "drivers/DeviceWhereabouts.h"
#include "drivers/IHttpCtrl.h"

class TKR61VVHttpCtrl : public IHttpCtrl {
public:
    // The RTSP port every port change sends with the new HTTP port.
    static constexpr std::int32_t kRtspPort = 554;

    explicit TKR61VVHttpCtrl(std::int32_t timeoutMs, std::shared_ptr<nk::TimeSource> time = nullptr);

    void Reboot(std::string key, std::string address, std::string user, std::string password,
                HttpCtrlCallback callback) override;
    void Login(std::string key, std::string address, std::string user, std::string password,
               HttpCtrlCallback callback) override;
    void SetIP(std::string key, std::string address, std::string user, std::string password,
               HttpCtrlCallback callback) override;
    std::string GetSystemInfo(std::string info, std::string address) override;

    // The number text (digits and points) of the member `key` of a reply:
    // the first run of them within the member's own value, up to the next ","
    // or "}". "" when the member is missing or its value holds no digit or
    // point.
    static std::string extract_number(const std::string& reply, const std::string& key);

    // The camera's name in a device-information reply: the body's DeviceName
    // string with its escapes resolved; when the reply has none, the text
    // after "DeviceName:" up to the next "," with every double quote removed.
    // "" when neither finds it.
    static std::string parse_device_name(const std::string& reply);

    // The text of the `code` member of the reply's head (at most
    // nk::kCwJsonTextCapacity bytes; a member given twice counts with its last
    // value). False when the reply has no head object or the head no code.
    static bool head_code(const std::string& reply, std::string& code);

    // Whether the login reply's token text holds "error". The token text
    // follows the marker {"body":{"token":" up to the next "} (or the end);
    // without the marker it is the reply from its eighteenth character on.
    static bool login_refused(const std::string& reply);

private:
    // Each sends one change request to where the camera is (`at`) and returns
    // whether it succeeded.
    bool change_devicename(const std::string& name, nk::Whereabouts& at, const std::string& user,
                           const std::string& password, const std::string& token);
    bool change_ip(const std::string& record, nk::Whereabouts& at, const std::string& user, const std::string& password,
                   const std::string& token);
    bool change_dhcp(const std::string& record, nk::Whereabouts& at, const std::string& user,
                     const std::string& password, const std::string& token);
    bool change_port(std::int32_t newPort, nk::Whereabouts& at, const std::string& user, const std::string& password,
                     const std::string& token);
    // The camera's name, or "".
    std::string getdevicename(const std::string& address, std::uint16_t port, const std::string& user,
                              const std::string& password, const std::string& token);
    // A change request: true for a 2xx answer whose head carries no code
    // other than 0; logs the failure under `where`.
    bool send_change(const char* where, const std::string& message, nk::Whereabouts& at, const std::string& user,
                     const std::string& password);
};
