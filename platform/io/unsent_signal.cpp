// The wait for a sender's unsent count, the same on every platform.
#include <chrono>

#include "platform/io/completion_queue.h"

namespace clickvane::io {

// The waiter registers before it reads the count and the layer changes the
// count before it looks for waiters (both sequentially consistent), so either
// the waiter sees the new count or the layer sees the waiter and wakes it
// under the mutex.
void UnsentSignal::Notify() {
    if (waiters_.load() == 0)
        return;
    { std::lock_guard g(m_); }
    cv_.notify_all();
}

bool UnsentSignal::WaitAtMost(const std::atomic<std::int32_t>& count, std::int32_t atMost,
                              std::uint32_t ms) {
    if (count.load() <= atMost)
        return true;
    if (ms == 0)
        return false;
    // Whatever this thread keeps must not wait for the bytes to leave.
    HandBackCompletions();
    waiters_.fetch_add(1);
    bool fell;
    {
        std::unique_lock g(m_);
        fell =
            cv_.wait_for(g, std::chrono::milliseconds(ms), [&] { return count.load() <= atMost; });
    }
    waiters_.fetch_sub(1);
    return fell;
}

}  // namespace clickvane::io
