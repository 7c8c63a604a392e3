// A debug viewer inside the test process: creates the log mailboxes under this
// process's own names and records every text and payload that arrives, so a
// test can check what a component logged (for example that no line carries a
// password).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nk {
class DebugMailboxHost;
}  // namespace nk

namespace nktest {

// Gives this process its own mailbox names (a pid suffix) and turns logging
// back on. Returns the suffix.
std::string UsePrivateDebugMailboxes();

class FakeViewer {
public:
    enum class Mode {
        Normal,   // takes every payload at once
        Slow,     // pauses before each take, so writers find the mailbox full
        Stalled,  // creates the mailboxes and never takes anything
    };

    struct Text {
        std::string text;
        std::int64_t timestamp;
    };
    struct Payload {
        int kind;
        int length;
        int param1;  // video only
        int param2;  // video only
        // The payload area up to its last non-zero byte (the viewer zeroes the
        // area after each take, so this is what the writer copied when its
        // bytes are non-zero).
        std::vector<std::uint8_t> data;
    };

    explicit FakeViewer(Mode mode = Mode::Normal);
    ~FakeViewer();  // stops and removes the mailboxes
    FakeViewer(const FakeViewer&) = delete;
    FakeViewer& operator=(const FakeViewer&) = delete;

    bool ok() const { return ok_; }

    std::vector<Text> Texts() const;
    std::vector<Payload> Audio() const;
    std::vector<Payload> Video() const;

    // Waits (at most `timeout`, times the tree's time-out scale) until at
    // least this many of each arrived.
    bool WaitFor(std::size_t texts, std::size_t audio = 0, std::size_t video = 0,
                 std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
    // Waits (at most `timeout`, scaled alike) until a text holding `part`
    // arrived. Lines reach the viewer after the call that logged them
    // returned, so a check for one line waits for that line, not for a count.
    bool WaitForText(const std::string& part, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

private:
    void Serve(std::size_t box);

    Mode mode_;
    bool ok_ = false;
    std::vector<std::unique_ptr<nk::DebugMailboxHost>> hosts_;
    std::vector<std::thread> threads_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<Text> texts_;
    std::vector<Payload> audio_;
    std::vector<Payload> video_;
};

}  // namespace nktest
