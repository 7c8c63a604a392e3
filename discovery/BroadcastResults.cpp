#include "discovery/BroadcastResults.h"

void ResultQueue::Push(BroadcastResult result)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_results.push_back(std::move(result));
}

void ResultQueue::PushAnd(BroadcastResult result, const std::function<void()>& announce)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_results.push_back(std::move(result));
    announce();
}

BroadcastResult ResultQueue::Pop()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_results.empty())
        return {};
    BroadcastResult front = std::move(m_results.front());
    m_results.pop_front();
    return front;
}

void ResultQueue::Clear()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_results.clear();
}

std::size_t ResultQueue::Size() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_results.size();
}

void ResultChannel::PushAndPost(UINT kind, int tag, const std::string& text)
{
    m_queue.PushAnd(BroadcastResult{kind, tag, text}, [&] {
        if (m_window)
            m_window->PostMessage(kind, m_owner, tag);
    });
}
