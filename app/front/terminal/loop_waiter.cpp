/*
 * Merges stop requests, presses and a timeout into one wait. A watcher thread turns a stop into a
 * flag, Waker's callback does the same for a press, and both notify under the lock that WaitFor
 * sleeps on. A flag raised while nobody waits is kept for the next call.
 */
#include "app/front/terminal/loop_waiter.h"

#include <chrono>

namespace clickvane {

namespace {

// How often the stop watcher looks whether the waiter is ending; only its own
// end waits for this, never a stop or a press.
constexpr int kWatcherLookMillis = 200;

}  // namespace

LoopWaiter::LoopWaiter(StopRequests& stop) {
    watcher_ = std::thread([this, &stop] { WatchStops(stop); });
}

LoopWaiter::~LoopWaiter() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        ending_ = true;
    }
    // Joined with the lock released, since WatchStops must take it to see ending_.
    watcher_.join();
}

void LoopWaiter::WatchStops(StopRequests& stop) {
    while (true) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (ending_)
                return;
        }
        if (stop.WaitFor(kWatcherLookMillis)) {
            std::lock_guard<std::mutex> guard(lock_);
            stopAsked_ = true;
            changed_.notify_all();
            return;
        }
    }
}

std::function<void()> LoopWaiter::Waker() {
    return [this] {
        std::lock_guard<std::mutex> guard(lock_);
        pressWaiting_ = true;
        changed_.notify_all();
    };
}

LoopWaiter::Woken LoopWaiter::WaitFor(int millis) {
    std::unique_lock<std::mutex> lock(lock_);
    changed_.wait_for(lock, std::chrono::milliseconds(millis < 0 ? 0 : millis),
                      [this] { return stopAsked_ || pressWaiting_; });
    if (stopAsked_)
        return Woken::Stop;
    if (pressWaiting_) {
        // Several rings before this leave one Press, so the caller must run all queued presses.
        pressWaiting_ = false;
        return Woken::Press;
    }
    return Woken::Time;
}

}  // namespace clickvane
