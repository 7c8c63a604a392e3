// How discovery results travel to the user-interface thread: each result is
// queued with its kind and tag, and announced by one message to the broadcast
// manager's window, in one step under the queue's lock. The window procedure
// pops one entry per message and hands it to the IZTBroadcastSink.
#pragma once

#include "core/LockedQueue.h"
#include "core/ZTMsgWnd.h"

#include <string>

// Messages to the broadcast manager's window; wParam is the manager.
constexpr nk::UINT WM_BROADCAST_FINISHED = WM_APP + 302;          // lParam: the worker run that ended
constexpr nk::UINT WM_BROADCAST_DEVICE_FOUND = WM_APP + 303;      // lParam: the tag
constexpr nk::UINT WM_BROADCAST_LOGIN_RESULT = WM_APP + 304;      // lParam: 0
constexpr nk::UINT WM_BROADCAST_SETCONFIG_RESULT = WM_APP + 305;  // lParam: 0
constexpr nk::UINT WM_BROADCAST_SETMAC_RESULT = WM_APP + 306;     // lParam: 0

// Receives every result on the user-interface thread, with no lock of the
// manager held: a call may start or stop searches.
class IZTBroadcastSink {
public:
    // A DeviceInfo text; tag 0: the maker's binary search reply, 1: its XML
    // reply, -1: every other protocol.
    virtual void OnDeviceFound(const std::string& deviceInfo, int tag) = 0;
    virtual void OnSetConfigResult(const std::string& mac, int result) = 0;
    virtual void OnLoginResult(const std::string& mac, int result) = 0;
    virtual void OnBroadcastFinished() = 0;

protected:
    ~IZTBroadcastSink() = default;
};

namespace nk {

// A queued result: the message kind (WM_BROADCAST_DEVICE_FOUND ... SETMAC),
// the tag and the text (a DeviceInfo text, or "MAC:value").
struct BroadcastResult {
    UINT kind = 0;
    int tag = 0;
    std::string text;
};

}  // namespace nk

// Pop of an empty queue gives kind 0 and an empty text.
using ResultQueue = nk::LockedQueue<nk::BroadcastResult>;

namespace nk {

// The manager's result queue and window, as the protocols' parsers see them.
class ResultChannel {
public:
    // `window` may be null: results are then queued and never announced.
    ResultChannel(CZTMsgWnd* window, WPARAM owner) : window_(window), owner_(owner) {}

    // Queues (kind, tag, text) and posts `kind` with the owner and the tag.
    void PushAndPost(UINT kind, int tag, const std::string& text);

    ResultQueue& Queue() { return queue_; }

private:
    ResultQueue queue_;
    CZTMsgWnd* window_;
    WPARAM owner_;
};

}  // namespace nk
