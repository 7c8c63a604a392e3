// The runtime of one simulated device inside nksim: HTTP/1.1 listeners on the
// device's addresses, UDP sockets, authentication, the request log, scripted
// replies, fault switches and the control connection. Single-threaded: all of
// it runs on one io_context.
#pragma once

#include <boost/asio.hpp>

#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/sim/config.h"
#include "tests/sim/personality.h"

namespace nksim {

// Fault switch names; "set NAME [VALUE]" on the control socket or "fault NAME
// VALUE" in the config.
//   wrong-credentials  every authentication fails
//   401                every request gets 401 and a challenge
//   gateway [STATUS]   every request gets STATUS (default 502) as from a
//                      forwarder whose device behind it is not up
//   delay MS           wait MS before answering
//   stall              read the request, never answer
//   close-body         reset the connection once part of a request body arrived
//   close-reply        send the head and half the body, then reset the connection
//   truncate           send half the body (short of Content-Length), then close
//   malformed [status|header]  a bad status line (default) or a header holding a NUL byte
//   refused            listeners closed (connections refused) until cleared
//   redirect URL       302 to URL (another device or the same one); a request
//                      for URL's own path is answered normally
//   landing            flag every request carrying Authorization (this device is
//                      where a redirect leads)
//   gate               hold requests (logged) until the switch is cleared
//   no-accept          never accept: the listeners are replaced by ones whose
//                      backlog is full, so new connections hang in SYN-SENT
//   discard-body       count request bodies but keep none of their bytes (the
//                      log gives body_len only; for big uploads)
//   stop-reading       connections accepted from now on get a small receive
//                      buffer and nothing is read from any connection until
//                      the switch is cleared (a writer's sends stall)
//   udp-drop, udp-truncate, udp-malform, udp-duplicate, udp-delay MS
//   vanish TARGET      the device goes off the network on the first request
//                      whose target matches TARGET (glob with '*'): that
//                      request is logged and never answered, and from then on
//                      "stall", "no-accept" and "udp-drop" hold (the switch
//                      itself is gone once it fired)
//   reset              connections are accepted and reset at once, nothing
//                      read (a port taken before the web service behind it
//                      is up)
//   down-after "TARGET MS [reset]"
//                      the device restarts after the first request whose
//                      target matches TARGET (glob): that request is still
//                      answered, then new connections are refused ("refused")
//                      or, with the word reset, reset ("reset") for MS ms,
//                      for good when MS is 0 (the switch itself is gone once
//                      it fired)
//   slow-login [MS]    the answer to every request or datagram that is part
//                      of a login (the personality says which: each page of
//                      a login of several pages, each held on its own) is
//                      held: logged as {"kind":"held","target":WHAT} when it
//                      arrives, sent MS ms later (no value or 0: never of
//                      itself), or at once by the control command "release
//                      [WHAT]" (the held answers whose WHAT matches the glob,
//                      all without one) or by clearing the switch; each
//                      answer sent late is logged as {"kind":"late",
//                      "target":WHAT}. WHAT is the request's target, or the
//                      name the personality gives a datagram ("login").
bool IsFaultName(const std::string& name);

class Device {
public:
    Device(boost::asio::io_context& io, Config config, std::unique_ptr<Personality> personality, bool loopback_only);
    ~Device();

    // Binds every socket; false with a reason on failure.
    bool Start(std::string* error);
    // "http=PORT udp=P1,P2" as announced after start.
    std::string Describe() const;
    // One control command line; `done` gets the reply line (maybe later).
    void Control(const std::string& line, std::function<void(const std::string&)> done);

    // For personalities.
    const Config& config() const { return config_; }
    std::string Option(const std::string& key, const std::string& fallback = "") const;
    bool Fault(const std::string& name, std::string* value = nullptr) const;
    // Answers a datagram in the device's reply mode, through the UDP faults.
    void ReplyUdp(const Datagram& to, const std::string& bytes);
    // Sends from the main address to ip:port, through the UDP faults.
    void SendUdp(const std::string& ip, int port, const std::string& bytes, int from_port = 0);
    // Moves the device's HTTP listeners to `address` and `port` (0: the port
    // it has) at once, as a device that applies a new address without a
    // restart: new connections to the old address and port are refused;
    // connections already open stay until they end. False with a reason when
    // the address is not allowed here or cannot be listened on.
    bool MoveTo(const std::string& address, int port, std::string* error);
    // For a device that applies a new address or web port at once: moves
    // as the control command "move ADDRESS PORT" does (listeners refused, as
    // "set refused", when that fails) and makes `out` the last answer on its
    // connection.
    void MoveAndClose(const std::string& address, const std::string& port, Reply* out);
    // The HTTP port served now, as text.
    std::string ServedPort() const { return std::to_string(http_port_); }

    // Used by the HTTP sessions.
    std::string CheckAuth(const HttpRequest& request);
    Reply Respond(const HttpRequest& request);
    Reply Challenge();
    void LogHttp(const HttpRequest& request, bool complete, bool expect);
    // True when `request` is the one the device vanishes at ("vanish"); the
    // device is gone from then on and the request stays unanswered.
    bool Vanish(const HttpRequest& request);
    // Starts the restart of "down-after" when `request` is the one it waits
    // for.
    void DownAfter(const HttpRequest& request);
    // True when `request` is part of a login (Personality::IsLogin).
    bool IsLogin(const HttpRequest& request);
    // Sends the answer to a part of a login that `what` names (a request's
    // target, a datagram's name): at once, or held under "slow-login".
    void AnswerLogin(const std::string& what, std::function<void()> answer);
    void Gate(std::function<void()> release);
    // A stream part written with a negative delay waits here for a "step"
    // control command; `write` writes it and calls its argument when done.
    void HoldPart(std::function<void(std::function<void(bool)>)> write);
    bool SessionOpened();
    void SessionClosed() { --open_; }
    int open_connections() const { return open_; }

private:
    struct UdpSocket;
    struct Wait;
    struct HeldAnswer;

    bool OpenAcceptor(const std::string& address, std::string* error);
    void Accept(size_t index);
    void CloseAcceptors();
    bool OpenUdp(const std::string& address, int port, std::string* error);
    void ReadUdp(UdpSocket* s);
    void OnDatagram(const Datagram& d);
    UdpSocket* SenderFor(int port);
    void SendNow(const std::string& ip, int port, std::string bytes, int from_port);
    bool AddAddress(const std::string& address, std::string* error);
    bool CheckSafe(const std::string& address, std::string* error) const;
    std::string SetFault(const std::string& name, const std::string& value);
    std::string ClearFault(const std::string& name);
    // Sends the held login answers whose name matches `glob`; how many.
    size_t ReleaseLogins(const std::string& glob);
    void LogLoginStep(const char* kind, const std::string& what);
    void WriteLog(const std::string& kind, const std::string& method, const std::string& target,
                  const std::string& json);
    void CheckWaits();
    void MatchSteps();
    bool FillBacklog(std::string* error);
    void EmptyBacklog();
    size_t CountMatches(const Wait& w) const;
    std::string NewNonce();

    boost::asio::io_context& io_;
    Config config_;
    std::unique_ptr<Personality> personality_;
    bool loopback_only_;
    std::vector<std::unique_ptr<boost::asio::ip::tcp::acceptor>> acceptors_;
    std::vector<std::string> acceptor_addresses_;
    int http_port_ = 0;
    std::vector<std::unique_ptr<UdpSocket>> udp_;
    std::map<std::string, std::string> faults_;
    std::vector<Script> next_scripts_;
    std::vector<size_t> script_pos_;
    std::set<std::string> nonces_;
    uint64_t nonce_count_ = 0;
    std::deque<std::function<void()>> gated_;
    std::deque<std::shared_ptr<HeldAnswer>> held_logins_;
    struct StepWaiter;
    std::deque<std::function<void(std::function<void(bool)>)>> held_parts_;
    std::deque<std::shared_ptr<StepWaiter>> step_waiters_;
    std::vector<int> backlog_fds_;  // full-backlog listeners and their filler connections
    FILE* log_ = nullptr;
    struct LogMeta {
        std::string kind, method, target;
    };
    std::vector<LogMeta> log_meta_;
    std::vector<std::unique_ptr<Wait>> waits_;
    // Ends the restart of "down-after".
    std::unique_ptr<boost::asio::steady_timer> up_timer_;
    uint64_t next_conn_ = 0;
    int open_ = 0;
    uint64_t datagrams_ = 0;
    uint64_t requests_ = 0;
    int udp_sent_this_second_ = 0;
    long udp_second_ = 0;
    friend class HttpSession;
    uint64_t NextConnection() { return ++next_conn_; }
};

// True when this process runs in a namespace the rig made (one named
// "nk..." under /run/netns). Anywhere else, the machine's own namespace
// included, nksim serves loopback only.
bool InLabNetworkNamespace();

}  // namespace nksim
