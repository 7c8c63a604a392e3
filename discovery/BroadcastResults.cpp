#include "discovery/BroadcastResults.h"

void ResultChannel::PushAndPost(UINT kind, int tag, const std::string& text)
{
    m_queue.PushAnd(BroadcastResult{kind, tag, text}, [&] {
        if (m_window)
            m_window->PostMessage(kind, m_owner, tag);
    });
}
