// CNetkestra_Ctrler: the main window's one door to devices outside the driver
// dispatcher: searches and the maker's broadcast requests (through the
// broadcast manager), queued HTTP jobs (through a request manager of 10 slots
// and a progress manager of 20 slots that runs only the firmware-progress
// streams), two synchronous requests, the browser and the local-subnet test.
//
// Results come back on the user-interface thread: searches and broadcast
// requests through IZTBroadcastSink, jobs through IHttpMgrEvent, both bases of
// the ICtrler_Events given to the constructor. A job is named by the device's
// MAC text, and every result carries that name back. A sink call may call the
// controller again (start a progress stream from OnUpdateFWFinish, stop it
// from OnUpdateFWProgress): no lock of the controller's is held meanwhile.
//
// Create, use and destroy it on the user-interface thread, after the
// user-interface poster is installed (the managers' windows post to it).
// Every operation that queues work returns at once; only AfreeySetIP (its
// name request), SendHttpReq, StartTraceFWProgress (100 ms per device),
// ConnectDevice (starting the launcher) and IsInLocalSubnet (the adapter
// list) take longer. Destroying it with work in flight returns promptly: the
// transfers are aborted, and nothing is reported afterwards.
//
// Addresses are taken apart by split_address; an address it refuses is
// never queued or sent. No log line carries a password, and a job's content
// is logged only when it is a URL text or a file path, otherwise by its
// length.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "access/BrowserLauncher.h"
#include "access/HttpMgrEvent.h"
#include "discovery/NetAdapter.h"
#include "discovery/ProtocolTable.h"

class CHttpMgr;
class CZTBroadcastMgr;
class IBuffer;

// The devices of a batch: device name (MAC text) -> address ("host",
// "host:port" or "[IPv6]:port"). Walked in ascending byte order of the names.
using DeviceAddressMap = std::map<std::string, std::string>;

// An IPv4 address made from a dotted text, as the local-subnet test reads it.
// A text is valid when inet_addr accepts it and gives neither 0.0.0.0 nor
// 255.255.255.255. A valid text is split at "." into up to four parts, each
// read as a decimal number whose low 8 bits make the next octet; when no "."
// is left, the rest serves for every remaining octet ("10.1" gives 10.1.1.1).
// An invalid text gives 0.0.0.0 and the text "0.0.0.0", which is never valid.
class Ipv4Address {
public:
    explicit Ipv4Address(const std::string& text);

    // The octet at 0 to 3 (most significant first), 0 for any other index.
    std::uint8_t Octet(int index) const;
    bool IsValid() const;
    const std::string& Text() const { return text_; }

    // Equal when both are valid and their octets are equal: two invalid
    // addresses are not equal.
    bool operator==(const Ipv4Address& other) const;
    bool operator!=(const Ipv4Address& other) const { return !(*this == other); }

private:
    std::uint8_t octets_[4] = {0, 0, 0, 0};
    std::string text_;
};

class CNetkestra_Ctrler {
public:
    // The broadcast manager reports to `events` as IZTBroadcastSink, both job
    // managers to its IHttpMgrEvent base; a null sink reports nothing. No
    // search starts here.
    explicit CNetkestra_Ctrler(ICtrler_Events* events);
    // The same with the broadcast manager's protocol table and adapter
    // source (also used by IsInLocalSubnet) and the browser launcher given.
    // A null launcher starts nothing (ConnectDevice gives -1).
    CNetkestra_Ctrler(ICtrler_Events* events, std::vector<nk::DiscoverProtocolEntry> protocols,
                      nk::IfAddrSource adapters, std::shared_ptr<nk::IBrowserLauncher> launcher);
    // Deletes the broadcast manager (its worker stopped and joined), then the
    // request manager, then the progress manager (their transfers aborted,
    // their threads joined). Results in flight and waiting jobs are dropped
    // without a sink call.
    ~CNetkestra_Ctrler();
    CNetkestra_Ctrler(const CNetkestra_Ctrler&) = delete;
    CNetkestra_Ctrler& operator=(const CNetkestra_Ctrler&) = delete;

    // ---- broadcast requests: the broadcast manager's result ------------------
    // A search of every device on every adapter for `timeoutMs`.
    int StartFindDevice(int timeoutMs);
    void StopFindDevice();
    int SetMac(const std::string& mac, const std::string& newMac, int durationMs, const std::string& target);
    int LogIn(const std::string& mac, const std::string& user, const std::string& password, int durationMs,
              const std::string& target);
    // Always sent to "255.255.255.255", whatever `target` holds.
    int SetIP(const std::string& deviceInfo, const std::string& user, const std::string& password, int durationMs,
              const std::string& target);
    // The record as a DynaColor record (version "1.3"), with no account, for
    // the DynaColor protocol to carry out. -1 when it is no DeviceInfo text.
    int DynaColorSetIP(const std::string& deviceInfo, int durationMs, const std::string& target);

    // ---- batches: one job per device; 0 whatever each device's job met -----
    int SaveConfig(const DeviceAddressMap& devices, const std::string& user, const std::string& password,
                   std::int32_t category, std::int32_t timeoutMs);
    // The buffer's bytes, copied once before the call returns: the
    // configuration itself, except for the Afreey and DynaColor categories,
    // where they are the path of the file to post. `option` names the parts
    // the device is to skip (1 video, 2 network, 4 user accounts). -1 without
    // a buffer, nothing queued.
    int LoadConfig(const DeviceAddressMap& devices, const std::string& user, const std::string& password,
                   std::int32_t category, const IBuffer* contentBuffer, std::int32_t option, std::int32_t timeoutMs);
    // A firmware bundle: CATEGORY_IPCAM asks for the camera's packet versions
    // first (the upload follows, trimmed), CATEGORY_EMPTY uploads at once,
    // any other category queues nothing. -1 without a buffer.
    int UpgradeFW(const DeviceAddressMap& devices, const std::string& user, const std::string& password,
                  std::int32_t category, const IBuffer* contentBuffer, std::int32_t timeoutMs);
    int Reboot(const DeviceAddressMap& devices, const std::string& user, const std::string& password,
               std::int32_t category, std::int32_t timeoutMs);
    // `option` 0: full reset, 1: keep the network settings.
    int LoadDefault(const DeviceAddressMap& devices, const std::string& user, const std::string& password,
                    std::int32_t category, std::int32_t option, std::int32_t timeoutMs);
    // A firmware-progress stream per device on the progress manager, each
    // followed by a pause of 100 ms.
    int StartTraceFWProgress(const DeviceAddressMap& devices, const std::string& user, const std::string& password,
                             std::int32_t category, std::int32_t timeoutMs);
    // Stops the device's progress stream and starts the next waiting one.
    int StopTraceFWProgress(const std::string& name);

    // ---- single jobs -----------------------------------------------------
    // -1 for an address split_address refuses. The three whose result is the
    // job manager's also give -1 when it refuses the job (one of the same
    // name and command waits or runs); the others give 0 then.
    int SingleReboot(const std::string& name, const std::string& address, const std::string& user,
                     const std::string& password, std::int32_t category, std::int32_t timeoutMs);
    int SingleLoadDefault(const std::string& name, const std::string& address, const std::string& user,
                          const std::string& password, std::int32_t category, std::int32_t timeoutMs);
    int ZTQueryDVRInfo(const std::string& name, const std::string& address, const std::string& user,
                       const std::string& password, std::int32_t timeoutMs);
    // The system, network and firmware information jobs. -1 when the
    // address is refused, when one of them is queued for the device already
    // (nothing is sent), or when one of them could not be queued.
    int AfreeyLogin(const std::string& name, const std::string& address, const std::string& user,
                    const std::string& password, std::int32_t timeoutMs);
    // Posts the firmware file at `file`.
    int AfreeyUpgradFW(const std::string& name, const std::string& address, const std::string& user,
                       const std::string& password, const std::string& file, std::int32_t timeoutMs);
    // Sends the record's device name at once (on this thread), then queues
    // its network settings; neither reports. -1 when the record is no
    // DeviceInfo text.
    int AfreeySetIP(const std::string& address, const std::string& deviceInfo, const std::string& user,
                    const std::string& password, std::int32_t timeoutMs);
    int DynaColorLogin(const std::string& name, const std::string& address, const std::string& user,
                       const std::string& password, std::int32_t timeoutMs);
    // Queues the record's network settings and host name; reports nothing.
    // -1 when the record is no DeviceInfo text or its IP type is neither
    // DHCP nor static.
    int DynaColorSetIP(const std::string& address, const std::string& deviceInfo, const std::string& user,
                       const std::string& password, std::int32_t timeoutMs);
    // The before-upgrade page; the upload of `file` follows when it ended.
    // -1 (nothing sent) while an upload of the device still waits or runs.
    int DynaColorUpgradFW(const std::string& name, const std::string& address, const std::string& user,
                          const std::string& password, const std::string& file, std::int32_t timeoutMs);
    // The recorder's network settings: the login command document, posted
    // from memory as the file "dvrcmd.xml".
    int ICatchLogin(const std::string& name, const std::string& address, const std::string& user,
                    const std::string& password, std::int32_t timeoutMs);

    // One request on this thread: the HTTP status, or -1; the reply body goes
    // to `response`. For CGICMD_SETPARAMETER in categories 0 and 1 the
    // content names the page and is percent-encoded here (every byte but
    // letters, digits and "._~-"), so it always names one page of the set:
    // callers pass the text as typed, never encoded. Any other content is the
    // request's body as given.
    int SendHttpReq(const std::string& name, const std::string& address, const std::string& user,
                    const std::string& password, std::int32_t category, std::int32_t command, std::string& response,
                    const std::string& content, std::int32_t timeoutMs);

    // A job of the request manager with that name and command is waiting,
    // running, or ended and still to be reported: a job of the same name and
    // command queued now would be refused.
    bool HasJob(const std::string& name, std::int32_t command);

    // ---- browser and subnet ----------------------------------------------
    // Opens "http://" host "/" page through the launcher: 0 once it started,
    // -1 (nothing started) when the host or page is refused (see
    // nk::MakeBrowserAddress) or the launcher fails.
    int ConnectDevice(const std::string& host, const std::string& page);
    // Whether ip and some local adapter's IPv4 address are in one network
    // under `mask` (the device's mask, never the adapters' own). An invalid
    // ip or mask, and the masks 0.0.0.0 and 255.255.255.255, give false.
    bool IsInLocalSubnet(const std::string& ip, const std::string& mask);

private:
    struct Job;

    // Logs the job and queues it on `mgr`; logs a refusal. The manager's result.
    int queue(CHttpMgr& mgr, const char* function, int line, const Job& job);
    // Takes the address apart into the job; false when refused, logged as a
    // failure of `call` ("AddRequest" or "RunRequest").
    static bool set_address(Job& job, const std::string& address, const char* function, int line,
                            const char* call = "AddRequest");
    // One job per device, in the order of the names.
    void queue_batch(CHttpMgr& mgr, const char* function, int line, const DeviceAddressMap& devices, Job job,
                     int pauseMs = 0);
    int run(const char* function, int line, const Job& job, std::string& response);

    ICtrler_Events* const events_;
    std::unique_ptr<CZTBroadcastMgr> broadcastMgr_;
    std::unique_ptr<CHttpMgr> requestMgr_;
    std::unique_ptr<CHttpMgr> progressMgr_;
    const nk::IfAddrSource adapters_;
    const std::shared_ptr<nk::IBrowserLauncher> launcher_;
};
