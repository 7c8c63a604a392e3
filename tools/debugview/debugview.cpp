// debugview: the debug viewer. Creates the three log mailboxes (mode 0600),
// prints every log text with its time and one line per audio or video payload,
// and removes the mailboxes on SIGINT or SIGTERM.
//
//   debugview [SUFFIX]   SUFFIX is appended to the mailbox names, to run beside
//                        another viewer (the log client's test seam does the same)
#include "core/DebugMailbox.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>

using nk::DebugAudioMailbox;
using nk::DebugMailboxHost;
using nk::DebugTextMailbox;
using nk::DebugVideoMailbox;
using nk::kDebugAudioMemoryName;
using nk::kDebugMessageMemoryName;
using nk::kDebugTextSize;
using nk::kDebugVideoMemoryName;

namespace {

// Serializes whole lines from the three serving threads and main so that lines never interleave.
std::mutex g_outMutex;

void PrintLine(const std::string& line)
{
    std::lock_guard<std::mutex> lock(g_outMutex);
    std::fputs(line.c_str(), stdout);
    // Each line is flushed at once, so a reader on a pipe sees it without waiting for the buffer
    // to fill.
    std::fflush(stdout);
}

std::string FormatTime(std::int64_t ms)
{
    // The value is split into whole seconds for localtime_r and a three-digit millisecond part:
    // 1500 gives second 1 and ".500".
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm local{};
    // If localtime_r fails, head stays empty and only the millisecond part is printed.
    char head[32] = "";
    if (localtime_r(&seconds, &local))
        std::strftime(head, sizeof head, "%Y-%m-%d %H:%M:%S", &local);
    char out[48];
    // A negative remainder is printed as 000.
    std::snprintf(out, sizeof out, "%s.%03d", head, static_cast<int>(ms % 1000 < 0 ? 0 : ms % 1000));
    return out;
}

// Control bytes are shown as \xNN so a log text cannot move the terminal.
std::string Printable(const char* text, std::size_t length)
{
    std::string out;
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Bytes from 0x80 up pass unchanged, so UTF-8 text stays readable. A tab becomes \x09.
        if (c < 0x20 || c == 0x7f) {
            char hex[5];
            // hex holds the four characters of a form such as "\x7F" plus the terminator.
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string TakeText(void* base)
{
    const auto& box = *static_cast<const DebugTextMailbox*>(base);
    // strnlen bounds the text at kDebugTextSize even when the buffer has no terminating zero.
    return FormatTime(box.timestamp) + " " + Printable(box.text, strnlen(box.text, kDebugTextSize)) + "\n";
}

std::string TakeAudio(void* base)
{
    const auto& box = *static_cast<const DebugAudioMailbox*>(base);
    char line[96];
    std::snprintf(line, sizeof line, "[audio] kind=%d length=%d\n", box.kind, static_cast<int>(box.length));
    return line;
}

std::string TakeVideo(void* base)
{
    const auto& box = *static_cast<const DebugVideoMailbox*>(base);
    char line[128];
    std::snprintf(line, sizeof line, "[video] kind=%d length=%d param1=%d param2=%d\n", box.kind,
                  static_cast<int>(box.length), box.param1, box.param2);
    return line;
}

using Taker = std::string (*)(void*);

void Serve(DebugMailboxHost* host, Taker taker, const std::atomic<bool>* stop)
{
    // TakeOne is given a 200 ms bound so the loop comes back to the stop check.
    while (!stop->load()) {
        std::string line;
        // The line is built inside the take callback and printed only when TakeOne returns true.
        if (host->TakeOne(std::chrono::milliseconds(200), [&](void* base) { line = taker(base); }))
            PrintLine(line);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 2) {
        std::fprintf(stderr, "usage: %s [SUFFIX]\n", argv[0]);
        return 2;
    }
    // With no argument the suffix is empty and the plain mailbox names are used.
    const std::string suffix = argc == 2 ? argv[1] : "";

    // The signals are taken by sigwait below, never by the serving threads.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // The mask is set before any thread starts and new threads inherit it, so SIGINT and SIGTERM
    // stay pending for sigwait.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    struct Box {
        const char* name;
        std::size_t size;
        Taker taker;
    };
    const Box boxes[] = {
        {kDebugMessageMemoryName, sizeof(DebugTextMailbox), TakeText},
        {kDebugAudioMemoryName, sizeof(DebugAudioMailbox), TakeAudio},
        {kDebugVideoMemoryName, sizeof(DebugVideoMailbox), TakeVideo},
    };
    std::vector<std::unique_ptr<DebugMailboxHost>> hosts;
    for (const Box& box : boxes) {
        std::string error;
        // When a create fails, the mailboxes this run already made are removed before exiting with
        // 1. If the audio one fails, the text mailbox is removed and the video one is never tried.
        auto host = DebugMailboxHost::Create(box.name + suffix, box.size, &error);
        if (!host) {
            std::fprintf(stderr, "debugview: %s\n", error.c_str());
            for (auto& h : hosts)
                h->Remove();
            return 1;
        }
        hosts.push_back(std::move(host));
    }

    std::atomic<bool> stop{false};
    std::vector<std::thread> servers;
    for (std::size_t i = 0; i < hosts.size(); ++i)
        servers.emplace_back(Serve, hosts[i].get(), boxes[i].taker, &stop);
    // This line is printed only after all mailboxes exist and every thread has started, so a
    // client that sees it may log at once.
    PrintLine("debugview: ready\n");

    int received = 0;
    sigwait(&signals, &received);
    // Each thread sees stop within one take wait and leaves its loop.
    stop = true;
    for (auto& t : servers)
        t.join();
    // Mailboxes are removed only after all threads are joined, so no thread is still taking from a
    // removed one.
    for (auto& h : hosts)
        h->Remove();
    return 0;
}
