// What the controller's and the press queue's tests stand in for: the
// options of a controller on the loopback address, the front end's
// key-pressing thread, and a key backend that refuses every key.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "app/remote/remote_controller.h"
#include "platform/input/key_injector.h"

namespace clickvane::testing {

// A controller on 127.0.0.1 that serves from `root`, keeps its files in
// `temp`, shows 192.168.1.5 as its address and never pauses when it stops.
inline ControllerOptions LoopbackOptions(const std::string& root, const std::string& temp) {
    ControllerOptions o;
    o.documentRoot = root;
    o.tempDirectory = temp;
    o.listenAddress = "127.0.0.1";
    o.localAddresses = std::vector<std::string>{"192.168.1.5"};
    o.stopPauseMillis = 0;
    return o;
}

// The front end's key-pressing thread: sleeps until woken, then runs `work`
// (what is queued).
class PressingThread {
  public:
    explicit PressingThread(std::function<void()> work)
        : work_(std::move(work)), thread_([this] { Loop(); }) {}
    // The controller's thread, woken by the controller's press waker.
    explicit PressingThread(RemoteController& controller)
        : PressingThread([&controller] { controller.RunPendingPresses(); }) {
        controller_ = &controller;
        controller.SetPressWaker(Waker());
    }
    ~PressingThread() {
        if (controller_ != nullptr)
            controller_->SetPressWaker(nullptr);
        {
            std::lock_guard<std::mutex> guard(lock_);
            stop_ = true;
        }
        bell_.notify_one();
        thread_.join();
    }
    PressingThread(const PressingThread&) = delete;
    PressingThread& operator=(const PressingThread&) = delete;

    void Wake() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            rung_ = true;
        }
        bell_.notify_one();
    }
    std::function<void()> Waker() {
        return [this] { Wake(); };
    }

  private:
    void Loop() {
        std::unique_lock<std::mutex> lock(lock_);
        while (true) {
            bell_.wait(lock, [this] { return rung_ || stop_; });
            if (stop_)
                return;
            rung_ = false;
            lock.unlock();
            work_();
            lock.lock();
        }
    }

    std::function<void()> work_;
    RemoteController* controller_ = nullptr;
    std::mutex lock_;
    std::condition_variable bell_;
    bool rung_ = false, stop_ = false;
    std::thread thread_;  // last: it starts once the rest is ready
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
