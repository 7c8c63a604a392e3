/*
 * Stands in for the debug viewer inside a test process. It points the log client at mailbox names
 * private to this process and hosts the text, audio and video mailboxes itself. Unless it is
 * stalled, it runs one thread per mailbox that takes each posted message and records it. One mutex
 * guards the three recorded lists: the serving threads append to them while the accessors and
 * WaitFor helpers copy or inspect them. The destructor resets the viewer patience it raised, stops
 * and joins the threads, and only then removes the mailboxes.
 */
#include "tests/support/fake_viewer.h"

#include "core/DebugLog.h"
#include "core/DebugMailbox.h"
#include "tests/support/run_kind.h"

#include <cstring>

#include <unistd.h>

using nk::DebugAudioMailbox;
using nk::DebugMailboxHost;
using nk::DebugMailboxName;
using nk::DebugSetViewerPatienceForTest;
using nk::DebugTextMailbox;
using nk::DebugUseTestMailboxes;
using nk::DebugVideoMailbox;
using nk::kDebugAudioMemoryName;
using nk::kDebugMessageMemoryName;
using nk::kDebugTextSize;
using nk::kDebugVideoMemoryName;

namespace nktest {

namespace {

// Copies the payload area up to its last non-zero byte, then zeroes it.
std::vector<std::uint8_t> TakeBytes(std::uint8_t* data, std::size_t capacity)
{
    // used stops just after the last non-zero byte: bytes 1, 2, 3 followed by zeros give 3, and an
    // all-zero area gives 0.
    std::size_t used = capacity;
    while (used > 0 && data[used - 1] == 0)
        --used;
    std::vector<std::uint8_t> out(data, data + used);
    // Zeroing the copied part leaves the area all zero for the next message, so bytes left from a
    // longer earlier payload cannot be counted into a shorter one.
    std::memset(data, 0, used);
    return out;
}

}  // namespace

std::string UsePrivateDebugMailboxes()
{
    // The process id keeps parallel test processes apart: pid 4242 gives "-test4242".
    const std::string suffix = "-test" + std::to_string(getpid());
    DebugUseTestMailboxes(suffix);
    return suffix;
}

FakeViewer::FakeViewer(Mode mode) : mode_(mode)
{
    UsePrivateDebugMailboxes();
    const std::pair<const char*, std::size_t> boxes[] = {
        {kDebugMessageMemoryName, sizeof(DebugTextMailbox)},
        {kDebugAudioMemoryName, sizeof(DebugAudioMailbox)},
        {kDebugVideoMemoryName, sizeof(DebugVideoMailbox)},
    };
    for (const auto& box : boxes) {
        auto host = DebugMailboxHost::Create(DebugMailboxName(box.first), box.second, nullptr);
        // When a Create fails, the constructor returns with ok_ still false and no threads
        // started; any hosts already made stay in hosts_ and are removed by the destructor.
        if (!host)
            return;
        hosts_.push_back(std::move(host));
    }
    ok_ = true;
    // A stalled viewer hosts the mailboxes but never takes from them.
    if (mode_ == Mode::Stalled)
        return;
    // A serving viewer always takes in the end; on a loaded machine (sanitizer
    // builds, parallel tests) its thread may be late by more than a second.
    DebugSetViewerPatienceForTest(10000);
    // Thread i serves hosts_[i], and Serve relies on the order text, audio, video for its box
    // index.
    for (std::size_t i = 0; i < hosts_.size(); ++i)
        threads_.emplace_back(&FakeViewer::Serve, this, i);
}

FakeViewer::~FakeViewer()
{
    // Patience is reset first so later tests do not inherit the raised value. Each thread rechecks
    // stop_ between TakeOne calls, which are bounded at 50 ms.
    DebugSetViewerPatienceForTest(0);
    stop_ = true;
    for (auto& t : threads_)
        t.join();
    for (auto& h : hosts_)
        h->Remove();
}

void FakeViewer::Serve(std::size_t box)
{
    while (!stop_) {
        // Slow mode sleeps before every take, so the sender meets a viewer that lags.
        if (mode_ == Mode::Slow)
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        hosts_[box]->TakeOne(std::chrono::milliseconds(50), [&](void* base) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (box == 0) {
                auto& m = *static_cast<DebugTextMailbox*>(base);
                // strnlen bounds the read at kDebugTextSize, which covers a text that fills the
                // buffer with no terminating zero.
                texts_.push_back({std::string(m.text, strnlen(m.text, kDebugTextSize)), m.timestamp});
            } else if (box == 1) {
                auto& m = *static_cast<DebugAudioMailbox*>(base);
                // An audio message has no parameters, so both parameter slots are recorded as 0.
                audio_.push_back({m.kind, m.length, 0, 0, TakeBytes(m.data, sizeof m.data)});
            } else {
                auto& m = *static_cast<DebugVideoMailbox*>(base);
                video_.push_back({m.kind, m.length, m.param1, m.param2, TakeBytes(m.data, sizeof m.data)});
            }
        });
    }
}

std::vector<FakeViewer::Text> FakeViewer::Texts() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return texts_;
}

std::vector<FakeViewer::Payload> FakeViewer::Audio() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return audio_;
}

std::vector<FakeViewer::Payload> FakeViewer::Video() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return video_;
}

bool FakeViewer::WaitFor(std::size_t texts, std::size_t audio, std::size_t video,
                         std::chrono::milliseconds timeout) const
{
    // Scaled stretches the timeout for slow run kinds. The lock is dropped between checks so the
    // serving threads can keep appending.
    const auto deadline = std::chrono::steady_clock::now() + nktest::Scaled(timeout);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The counts are minimums, so receiving more messages than asked still succeeds.
            if (texts_.size() >= texts && audio_.size() >= audio && video_.size() >= video)
                return true;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // The serving threads signal nothing, so the lists are polled every 2 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool FakeViewer::WaitForText(const std::string& part, std::chrono::milliseconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + nktest::Scaled(timeout);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Any recorded text that contains part matches: "Run" matches "Test::Run(#7)".
            for (const Text& t : texts_)
                if (t.text.find(part) != std::string::npos)
                    return true;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace nktest
