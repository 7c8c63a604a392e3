// SDM705HttpCtrl: the driver of the maker's SDM705 cameras ("SDM705"). It
// logs a camera in (credential check and firmware version), reboots it and
// applies new network settings (name, DHCP or a static IPv4 configuration,
// web port) through the pages of the camera's own web interface: form posts
// under "/webs/" and ".asp" pages read between fixed text markers.
//
// Reports (drivers/DriverResults.h), on the calling thread:
//   - Reboot: "Success" or "";
//   - Login: a DeviceInfo record (version "1.6") with the firmware version as
//     FwVer ("N/A" when the version page gives none), or "Failed";
//   - SetIP, under the record's MacAddr: "Success" only when every request
//     sent succeeded, else "".
// The other operations are stubs that never report.
//
// The settings requests and the login check carry scrambled credentials:
// user name and password, each at most 259 bytes, run through the scrambler
// with the installation's key (the secret setting sdm705_key, 44 printable
// ASCII characters); the camera undoes it with the same key. Without a
// usable key, or with longer credentials, Login and SetIP fail before any
// request; a missing or unusable key is reported through
// ReportMissingSecret. A request answered 401 or 403 always fails; a
// state-changing one (reboot, posts, re-login) fails on any status outside
// 200-299. Every value in a query or form body is form-encoded. No log line
// carries the password, the scrambled credentials or the key.
//
// SetIP sends the name first, then the web port change (when the port
// changes), then the DHCP or static address form, then the re-login: the
// changes that move the camera go last. Each request goes to where the
// camera is by then: after a port change taken, to the new port; after a
// static address taken, to the new address at the port taken, also when the
// camera still answered the address form at its old port (one that applies
// both together serves there next); a DHCP camera's new address is not
// known: the re-login goes to the one it had. When nothing answers
// there at all, the request goes once more to where the camera was, for a
// camera that applies a change only when it restarts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "drivers/DeviceWhereabouts.h"
#include "drivers/IHttpCtrl.h"

class SDM705HttpCtrl : public IHttpCtrl {
public:
    // Characters of the scrambler key.
    static constexpr std::size_t kKeyLength = 44;
    // Bytes of a credential copy: at most 259 characters and the zero.
    static constexpr std::size_t kCredentialBuffer = 260;

    explicit SDM705HttpCtrl(std::int32_t timeoutMs, std::shared_ptr<nk::TimeSource> time = nullptr);

    void Reboot(std::string key, std::string address, std::string user, std::string password,
                HttpCtrlCallback callback) override;
    void Login(std::string key, std::string address, std::string user, std::string password,
               HttpCtrlCallback callback) override;
    void SetIP(std::string key, std::string address, std::string user, std::string password,
               HttpCtrlCallback callback) override;

    // Scrambles the zero-terminated `buffer` in place with `key` (kKeyLength
    // characters): each byte that differs from its key character becomes
    // the exclusive-or of the two, an equal byte stays (so no zero byte
    // appears); the key starts over after its last character. Returns the
    // number of bytes processed. Scrambling twice gives the text back.
    static std::int32_t scramble(char* buffer, std::string_view key);

    // Whether `key` can serve as the scrambler key: kKeyLength printable
    // ASCII characters.
    static bool usable_key(std::string_view key);

    // The readers of the camera's pages, each between fixed text markers:
    // the login level of a login check's reply, the text between "<level>"
    // and "</level>" when it is a signed decimal number of 16 bits (false
    // otherwise, `level` untouched);
    static bool login_level(const std::string& reply, std::int32_t& level);
    // the firmware version of the system page ("" when it names none);
    static std::string firmware_version(const std::string& page);
    // the data and ONVIF port texts of the port page, as the page has them
    // (false when either is missing or empty).
    static bool page_ports(const std::string& page, std::string& dataPort, std::string& onvifPort);

private:
    struct Scrambled;

    // The scrambler key from the settings; "" (and a log line with the
    // reason) when it is missing or unusable.
    static std::string read_key(const char* where);

    bool check_login(const std::string& host, std::int32_t port, const std::string& user, const std::string& password,
                     const Scrambled& scrambled);
    std::string get_system_info(const std::string& host, std::int32_t port);
    // The settings steps, each to where the camera is (`at`).
    bool change_name(const std::string& name, nk::Whereabouts& at, const Scrambled& scrambled);
    bool reset_ip(nk::Whereabouts& at, const Scrambled& scrambled);
    bool change_ip(const std::string& record, nk::Whereabouts& at, const Scrambled& scrambled);
    bool change_port(std::uint16_t newPort, nk::Whereabouts& at, const Scrambled& scrambled);
    // SetIP's moves: the web port to `httpPort` when it is not `oldPort`
    // (`takenPort` the one the camera took); the address to the record's
    // (`addr`, after which it serves at `takenPort`), or to DHCP; then the
    // re-login where the camera is by then. Each true when it succeeded.
    bool move_port(const std::string& httpPort, std::int32_t oldPort, nk::Whereabouts& at, const Scrambled& scrambled,
                   std::int32_t& takenPort);
    bool move_address(const std::string& record, const std::string& ipType, const std::string& addr,
                      std::int32_t takenPort, nk::Whereabouts& at, const Scrambled& scrambled);
    bool relogin(nk::Whereabouts& at, const std::string& user, const std::string& password);

    // One request; the HTTP status or -1. Every post is a Command; a get is
    // one when its answer decides an operation's result.
    int get(const std::string& host, std::int32_t port, const std::string& path, const std::string& user,
            const std::string& password, std::string& body, nk::HttpRequestKind kind = nk::HttpRequestKind::Read);
    int post(const std::string& host, std::int32_t port, const std::string& path, const std::string& user,
             const std::string& password, const std::string& form);
    // `send` to where the camera should be; when that gives no answer at all
    // after a change that moves it, and the work was not stopped, once more
    // to where it was (nk::SendWhereTheCameraIs). The status, or -1.
    int send_at(const char* where, nk::Whereabouts& at, const std::function<int(const nk::Place&)>& send);
};
