// ICatchDvrHttpCtrl: the driver of recorders built on the iCatch platform
// ("ICatchDvr"). A recorder takes each command as an XML document posted as
// the one multipart part "datafile" to "host:port/dvr/cmd" with Basic
// authentication; the part carries the command's file name
// ("icatch_login.xml", ...) and the type application/xml. Documents are built
// in memory and posted from there: nothing is written to a folder. The page
// "/dvr/brief.xml" describes the recorder without credentials.
//
// Reports (drivers/DriverResults.h):
//   - Login: (key, DeviceInfo record 1.4 with DNS1, DNS2 "0.0.0.0", Gateway,
//     Mask and IpType from the service configuration), or (key, "") when the
//     login upload is not answered 200 or its Return is not "0";
//   - SetIP: exactly one report, (MacAddr, the record on one line) once the
//     name step and then the address step both went through; (MacAddr, "")
//     when the address cannot be split, the new name is longer than 64
//     UTF-16 code units (checked before any upload), the system
//     configuration holds no named System element, the login reply holds
//     no service configuration, a reply's Return (of its
//     GetConfigurationResponse or SetConfigurationResponse, where it carries
//     one) is not "0", or the system or service configuration upload got no
//     answer or a status outside 200-299. Both steps go to the address the
//     recorder has when SetIP starts: the name step first, the address step
//     (address, address mode and HTTP port in one upload) last, so a
//     recorder that moves at once has nothing more to receive; a failed name
//     step leaves the address alone;
//   - GetSystemInfo returns the record with ModelName, FwVer and DeviceName
//     from "/dvr/brief.xml", or the record unchanged when the page is not
//     answered 200.
// The other operations are stubs: no report, GetMCUVersion "".
//
// The service and system configurations travel inside CDATA sections; a
// "]]>" in them is split across two sections (core/xml/XmlText.h).
//
// Names travel as Base64 of their UTF-16 little-endian code units; the
// record holds them as UTF-8. A name is never cut: it is read whole up to
// its first U+0000, and compared with the new one on UTF-16 code units. A
// record's name that is not UTF-8 (a listed name in another character set,
// never edited) is not sent: the name step is left out and the recorder
// keeps its own.
//
// Logs never carry the password, a command document or a reply that holds
// the service configuration (which carries the recorder's other passwords).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "drivers/IHttpCtrl.h"

class ICatchDvrHttpCtrl : public IHttpCtrl {
public:
    // The calendar time ("now" for the default DHCP server's lease).
    using WallClock = std::function<std::time_t()>;

    // The longest name a recorder takes, in UTF-16 code units.
    static constexpr std::size_t kMaxNameUnits = 64;

    // The file names the command documents are posted under.
    static constexpr char kLoginFile[] = "icatch_login.xml";
    static constexpr char kGetConfigurationFile[] = "icatch_getconfiguration.xml";
    static constexpr char kSetIpFile[] = "icatch_setip.xml";
    static constexpr char kSetConfigurationFile[] = "icatch_setconfiguration.xml";

    explicit ICatchDvrHttpCtrl(std::int32_t timeoutMs, std::shared_ptr<nk::TimeSource> time = nullptr);

    void Login(std::string key, std::string address, std::string user, std::string password,
               HttpCtrlCallback callback) override;
    void SetIP(std::string key, std::string address, std::string user, std::string password,
               HttpCtrlCallback callback) override;
    std::string GetSystemInfo(std::string info, std::string address) override;

    // Replaces the calendar clock (the real one: std::time).
    void set_wall_clock(WallClock clock);

    // ---- documents and texts ----------------------------------------------

    // The system-configuration request.
    static std::string getconfiguration_document();
    // The service-configuration upload: the elements of `loginReply` rebuilt
    // from `record` (the two defaults filled in with the lease of `now`).
    static std::string build_service_xml(const std::string& loginReply, const std::string& record, std::time_t now);
    // The system-configuration upload around the rewritten System element.
    static std::string setconfiguration_document(const std::string& systemElement);
    // The default DHCP server's LeaseTime: the seconds since the epoch of the
    // local date and time three calendar years after `now`.
    static std::string lease_time(std::time_t now);

    // From the first "<" + name followed by white space, "/" or ">" up to
    // and including the next "/>"; "" when either is missing.
    static std::string extract_element(const std::string& text, const std::string& name);

    // Base64 of UTF-16 little-endian code units to the name, up to its first
    // U+0000 (an odd last byte is dropped).
    static std::u16string decode_system_name(const std::string& base64);
    // The name's UTF-16 little-endian code units in Base64 (no terminator).
    static std::string encode_system_name(const std::u16string& name);

    // ---- steps --------------------------------------------------------------

    // The login upload's reply body, or "" when it was not answered 200.
    std::string login(const std::string& host, std::int32_t port, const std::string& user, const std::string& password);

private:
    struct Answer {
        int status = -1;
        std::string body;
        bool ok() const { return status >= 200 && status <= 299; }
    };

    // Posts `document` as the part "datafile" named `fileName`; a document
    // that changes the recorder goes as a Command.
    Answer upload(const char* where, const char* fileName, const std::string& document, const std::string& host,
                  std::int32_t port, const std::string& user, const std::string& password,
                  nk::HttpRequestKind kind = nk::HttpRequestKind::Read);

    // The address step: true when the service configuration was uploaded and
    // accepted. It may move the recorder: nothing is sent after it.
    bool setip(const std::string& host, std::int32_t port, const std::string& user, const std::string& password,
               const std::string& record);
    // The name step: true when the name is current or was uploaded and
    // accepted.
    bool setname(const std::string& host, std::int32_t port, const std::string& user, const std::string& password,
                 const std::u16string& name);
    Answer get_configure(const std::string& host, std::int32_t port, const std::string& user,
                         const std::string& password);
    Answer set_configure(const std::string& host, std::int32_t port, const std::string& user,
                         const std::string& password, const std::u16string& name, const std::string& systemElement);
    // A configuration upload went through: a 2xx answer whose
    // SetConfigurationResponse, when the reply carries one with a Return,
    // has Return "0". Logs why not, naming `what`.
    static bool accepted(const char* where, const char* what, const Answer& answer, const std::string& host);

    WallClock wallClock_;
};
