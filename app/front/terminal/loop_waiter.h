// The terminal's loop sleeps until one of three things: a stop request
// (SIGINT, SIGTERM, Ctrl+C), a press from the phone to make, or the time of its
// next timer. Presses ring the waiter from the server's worker threads, so the
// loop presses a key as soon as it is asked, without polling for it.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "app/services/stop_requests.h"

namespace clickvane {

class LoopWaiter {
  public:
    enum class Woken { Stop, Press, Time };

    // Watches `stop` from a thread of its own, which ends with the waiter.
    explicit LoopWaiter(StopRequests& stop);
    ~LoopWaiter();
    LoopWaiter(const LoopWaiter&) = delete;
    LoopWaiter& operator=(const LoopWaiter&) = delete;

    // For RemoteController::SetPressWaker: safe from any thread, never blocks
    // for long.
    std::function<void()> Waker();
    // Up to `millis` milliseconds (0: only a look). A stop is told first, and
    // once told it stays told.
    Woken WaitFor(int millis);

  private:
    void WatchStops(StopRequests& stop);

    std::mutex lock_;
    std::condition_variable changed_;
    bool stopAsked_ = false;
    bool pressWaiting_ = false;
    bool ending_ = false;
    std::thread watcher_;
};

}  // namespace clickvane
