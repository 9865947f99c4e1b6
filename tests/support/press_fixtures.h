// What the press route's tests stand in for: the front end's key-pressing
// thread, and a key backend that refuses every key.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <thread>

#include "app/remote/remote_controller.h"
#include "platform/input/key_injector.h"

namespace clickvane::testing {

// The front end's key-pressing thread: sleeps until the controller's waker
// rings, then presses what is queued.
class PressingThread {
  public:
    explicit PressingThread(RemoteController& controller) : controller_(controller) {
        thread_ = std::thread([this] { Loop(); });
        controller_.SetPressWaker([this] {
            {
                std::lock_guard<std::mutex> guard(lock_);
                rung_ = true;
            }
            bell_.notify_one();
        });
    }
    ~PressingThread() {
        controller_.SetPressWaker(nullptr);
        {
            std::lock_guard<std::mutex> guard(lock_);
            stop_ = true;
        }
        bell_.notify_one();
        thread_.join();
    }
    PressingThread(const PressingThread&) = delete;
    PressingThread& operator=(const PressingThread&) = delete;

  private:
    void Loop() {
        std::unique_lock<std::mutex> lock(lock_);
        while (true) {
            bell_.wait(lock, [this] { return rung_ || stop_; });
            if (stop_)
                return;
            rung_ = false;
            lock.unlock();
            controller_.RunPendingPresses();
            lock.lock();
        }
    }

    RemoteController& controller_;
    std::mutex lock_;
    std::condition_variable bell_;
    bool rung_ = false, stop_ = false;
    std::thread thread_;
};

// Refuses every key, like a portal whose consent was withdrawn.
class RefusingKeys : public input::KeyInjector {
  public:
    std::string_view Name() const override { return "portal"; }
    bool PressKey(int) override {
        ++calls;
        return false;
    }
    std::atomic<int> calls{0};
};

}  // namespace clickvane::testing
