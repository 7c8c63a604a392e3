// A misbehaving HTTP device on 127.0.0.1, on a port the system hands out:
// every request it reads gets the answer of the behaviour it is switched to
// (silence, a trickle, a broken or garbage reply, a redirect to a login page,
// a refusal, a reply head cut into pieces, an oversized head or body, absurd
// numbers) or, switched to Good, the page given for its path. It records
// every request it read, head and body, and serves each connection on a
// thread of its own until the peer closes it or the server stops.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nktest {

enum class Hostile {
    SilentAfterAccept,  // reads nothing, answers nothing
    SilentAfterHead,    // reads the request, answers nothing
    Trickle,            // 200 without a length, then one byte every half second, for ever
    CloseMidBody,       // 200 with a length, half the body, then the connection closes
    BinaryBody,         // 200, bytes of every value
    HtmlBody,           // 200, a login form
    TruncatedJson,      // 200, JSON cut off in the middle
    TruncatedXml,       // 200, XML cut off in the middle
    Moved301,           // each a redirect to the login page, which answers 200 with its form
    Found302,
    SeeOther303,
    Temporary307,
    Permanent308,
    Unauthorized,           // 401 without a challenge
    UnauthorizedChallenge,  // 401 with a Basic and a Digest challenge, every time
    Forbidden,              // 403
    ServerError,            // 500
    SplitHead,              // 500 whose head comes in two reads, cut at split_at()
    OversizedHead,          // 200 whose head is longer than any head a client keeps
    OversizedBody,          // 200 with a length far past any reply limit, sent until the peer goes
    AbsurdNumbers,          // 200, every number a device reports at INT32_MAX or beyond
    StuckProgress,          // 200, a progress of 5 %, for ever (a status stream repeats it)
    Good,                   // the page given for the path, 404 for other paths
};

// The behaviour's name, for test output.
const char* HostileName(Hostile behaviour);
// Every behaviour but Good, in declaration order.
std::vector<Hostile> EveryHostileBehaviour();
// Behaviours whose reply is a 2xx with a body that is not the page asked for.
bool AnswersWith2xx(Hostile behaviour);
// The five redirects to the login page.
bool IsRedirect(Hostile behaviour);
// Where SplitHead cuts the reply head: at every byte, or at a few places
// (the status line, inside and at the end of a line, the middle, the end).
std::vector<std::size_t> HeadSplitPoints(bool everyByte);

// One matrix cell's outcome: what is wrong with its run ("" when nothing)
// and how long it took.
struct CellResult {
    std::string name;
    std::string wrong;
    std::chrono::milliseconds took{0};
};

// The failed cells ("name: what is wrong", in the cells' order) and the
// longest cell.
struct CellSummary {
    std::vector<std::string> failures;
    std::string longestName;
    std::chrono::milliseconds longest{0};
};
CellSummary Summarize(const std::vector<CellResult>& results);

// Runs `run` on every cell, `parallel` cells at a time on threads of their
// own; the results in the cells' order.
template <class Cell, class Run>
auto RunSideBySide(const std::vector<Cell>& cells, int parallel, Run run)
{
    std::vector<decltype(run(cells.front()))> results(cells.size());
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < parallel; ++w)
        workers.emplace_back([&] {
            for (std::size_t i = next++; i < cells.size(); i = next++)
                results[i] = run(cells[i]);
        });
    for (auto& w : workers)
        w.join();
    return results;
}

class HostileServer {
public:
    struct Request {
        std::string method;
        std::string target;
        std::string head;
        std::string body;
    };

    explicit HostileServer(Hostile behaviour);
    // Stops listening, closes every connection and joins their threads.
    ~HostileServer();
    HostileServer(const HostileServer&) = delete;
    HostileServer& operator=(const HostileServer&) = delete;

    bool ok() const { return port_ != 0; }
    int port() const { return port_; }
    // "127.0.0.1:port".
    std::string Addr() const;

    void Set(Hostile behaviour);
    // For SplitHead: how many bytes of the reply head the first write holds.
    void SetSplitAt(std::size_t at);
    // The Good pages, by path (the target up to its "?"); a path that starts
    // with a key given as "prefix*" matches it too.
    void SetPages(std::map<std::string, std::string> pages);
    std::vector<Request> Requests() const;
    // The reply head of SplitHead, to cut at every byte.
    static std::string SplitHeadReply();
    // Where every redirect points.
    static constexpr const char* kLoginPath = "/login.html";

private:
    void accept_loop();
    void serve(int fd);
    bool answer(int fd, const Request& request);
    bool stopping() const { return stopping_.load(); }

    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    Hostile behaviour_;
    std::size_t split_at_ = 1;
    std::map<std::string, std::string> pages_;
    std::vector<Request> requests_;
    std::vector<int> connections_;
    struct Connection {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Connection> threads_;
    std::thread acceptor_;
};

}  // namespace nktest
