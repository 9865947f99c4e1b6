// PressQueue: the road of a tap from the HTTP worker thread that received it
// to the one thread that presses keys, and back with the outcome.
//
// A worker submits a job (the press) and waits, bounded, for the pressing
// thread to run it; the queue wakes that thread through the waker the caller
// hands in, so nothing polls. Jobs run in the order they were submitted, at
// most kCapacity (or the bound given) wait at once and the rest are refused at once. A job may
// carry a tap ID: the outcome of a tap that reached the key backend is remembered (the last
// kRememberedTaps of them), and the same ID again runs nothing and gets that outcome, after waiting
// for it if the first is still on its way.
//
// What it does not: it knows nothing of keys, HTTP or the key pair; the job
// says what a press is and the caller turns the outcome into an answer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace clickvane {

enum class PressStatus {
    Pressed,    // the key backend took the key
    Refused,    // the key backend refused it
    NoBackend,  // no key backend can press keys
    QueueFull,  // the queue was full: nothing was run
    TimedOut,   // the pressing thread did not take the job in time: nothing was run
    Stopped,    // the queue was closed (a restart or the exit): nothing was run
};

class PressQueue {
  public:
    static constexpr std::size_t kCapacity = 32;
    static constexpr std::size_t kRememberedTaps = 256;
    // A job already taken by the pressing thread is waited for this much
    // longer than the caller's bound: a press, once begun, is not disowned.
    static constexpr std::chrono::seconds kRunningGrace{30};

    using Job = std::function<PressStatus()>;

    // At most `capacity` jobs wait at once (tests choose a smaller bound).
    explicit PressQueue(std::size_t capacity = kCapacity) : capacity_(capacity) {}
    PressQueue(const PressQueue&) = delete;
    PressQueue& operator=(const PressQueue&) = delete;

    // On a worker thread: queues `job`, calls `wake` (outside the queue's
    // lock) and waits up to `wait` for the job's outcome. An empty tapId is
    // not remembered. A job not taken within `wait` is taken back: TimedOut,
    // and it never runs.
    PressStatus Submit(std::string_view tapId, Job job, std::chrono::milliseconds wait,
                       const std::function<void()>& wake);

    // On the pressing thread: runs the queued jobs in order, including those
    // queued while it runs. Returns how many ran.
    int RunPending();

    // Ends every queued job with Stopped and refuses new ones until Open;
    // forgets the remembered taps (their page is gone with the address).
    void Close();
    void Open();

    std::size_t Queued() const;

  private:
    struct Entry {
        std::string tapId;
        Job job;
        bool taken = false;
        bool done = false;
        PressStatus outcome = PressStatus::Stopped;
    };
    PressStatus WaitFor(std::unique_lock<std::mutex>& lock, const std::shared_ptr<Entry>& entry,
                        std::chrono::milliseconds wait);
    void Remember(const std::shared_ptr<Entry>& entry);
    // A tap whose job never ran is forgotten, so that a retry may run it.
    void Forget(const std::shared_ptr<Entry>& entry);

    mutable std::mutex lock_;
    std::condition_variable finished_;
    std::deque<std::shared_ptr<Entry>> queued_;
    std::unordered_map<std::string, std::shared_ptr<Entry>> taps_;
    std::deque<std::string> tapOrder_;  // oldest first
    bool closed_ = false;
    const std::size_t capacity_;
};

}  // namespace clickvane
