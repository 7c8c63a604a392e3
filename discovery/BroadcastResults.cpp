/*
 * Performs the push and the post together inside PushAnd, so the order of queued entries matches
 * the order of messages.
 */
#include "discovery/BroadcastResults.h"

using nk::ResultChannel;
using nk::UINT;

void ResultChannel::PushAndPost(UINT kind, int tag, const std::string& text)
{
    queue_.PushAnd(BroadcastResult{kind, tag, text}, [&] {
        if (window_)
            window_->PostMessage(kind, owner_, tag);
    });
}
