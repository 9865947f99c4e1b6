/*
 * Hands jobs from waiting worker threads to the thread that calls RunPending, and their outcomes
 * back, through shared entries guarded by one mutex. An entry goes from queued to taken to done,
 * or straight to done when its wait runs out or the queue closes. Each step out of the queue
 * notifies all waiters, since one condition variable serves every entry and a retry may wait on
 * the same one.
 */
#include "app/remote/press_queue.h"

#include <algorithm>
#include <utility>

namespace clickvane {

PressStatus PressQueue::Submit(std::string_view tapId, Job job, std::chrono::milliseconds wait,
                               const std::function<void()>& wake) {
    std::unique_lock<std::mutex> lock(lock_);
    if (closed_)
        return PressStatus::Stopped;
    if (!tapId.empty()) {
        auto known = taps_.find(std::string(tapId));
        if (known != taps_.end()) {
            // A retry: the first one's outcome, whenever it comes.
            std::shared_ptr<Entry> first = known->second;
            return WaitFor(lock, first, wait);
        }
    }
    // Checked after the tap lookup, so a retry of a remembered tap gets its outcome even from a
    // full queue.
    if (queued_.size() >= capacity_)
        return PressStatus::QueueFull;
    auto entry = std::make_shared<Entry>();
    entry->tapId = std::string(tapId);
    entry->job = std::move(job);
    queued_.push_back(entry);
    if (!entry->tapId.empty())
        Remember(entry);
    lock.unlock();
    if (wake)
        wake();
    // The job may already have run by now; WaitFor tests the flags before it sleeps, so that
    // notification is not missed.
    lock.lock();
    return WaitFor(lock, entry, wait);
}

PressStatus PressQueue::WaitFor(std::unique_lock<std::mutex>& lock,
                                const std::shared_ptr<Entry>& entry,
                                std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    finished_.wait_until(lock, deadline, [&] { return entry->done || entry->taken; });
    if (!entry->done && !entry->taken) {
        // Not taken in time: taken back, so that it never runs behind the
        // answer that said it did not.
        queued_.erase(std::remove(queued_.begin(), queued_.end(), entry), queued_.end());
        entry->done = true;
        entry->outcome = PressStatus::TimedOut;
        Forget(entry);
        finished_.notify_all();
    }
    // Returns at once for a finished entry. With a wait of 5 seconds and a job taken after 4, the
    // worker stays until at most 35 seconds after it began to wait.
    finished_.wait_until(lock, deadline + kRunningGrace, [&] { return entry->done; });
    if (!entry->done)
        return PressStatus::TimedOut;
    return entry->outcome;
}

int PressQueue::RunPending() {
    int ran = 0;
    std::unique_lock<std::mutex> lock(lock_);
    while (!queued_.empty()) {
        std::shared_ptr<Entry> entry = queued_.front();
        queued_.pop_front();
        entry->taken = true;
        finished_.notify_all();
        // The job runs unlocked, so workers can go on submitting and Close need not wait for it.
        lock.unlock();
        PressStatus outcome = entry->job ? entry->job() : PressStatus::Stopped;
        lock.lock();
        entry->outcome = outcome;
        entry->done = true;
        entry->job = nullptr;
        ++ran;
        finished_.notify_all();
    }
    return ran;
}

void PressQueue::Close() {
    std::lock_guard<std::mutex> guard(lock_);
    closed_ = true;
    // A job already taken is no longer in queued_, so it runs on and reports its own outcome.
    for (const std::shared_ptr<Entry>& entry : queued_) {
        entry->done = true;
        entry->outcome = PressStatus::Stopped;
        entry->job = nullptr;
    }
    queued_.clear();
    taps_.clear();
    tapOrder_.clear();
    finished_.notify_all();
}

void PressQueue::Open() {
    std::lock_guard<std::mutex> guard(lock_);
    closed_ = false;
}

std::size_t PressQueue::Queued() const {
    std::lock_guard<std::mutex> guard(lock_);
    return queued_.size();
}

void PressQueue::Remember(const std::shared_ptr<Entry>& entry) {
    taps_[entry->tapId] = entry;
    tapOrder_.push_back(entry->tapId);
    // A forgotten tap leaves the order too, so each ID stands in it once.
    while (tapOrder_.size() > kRememberedTaps) {
        taps_.erase(tapOrder_.front());
        tapOrder_.pop_front();
    }
}

void PressQueue::Forget(const std::shared_ptr<Entry>& entry) {
    if (entry->tapId.empty())
        return;
    auto known = taps_.find(entry->tapId);
    if (known != taps_.end() && known->second == entry)
        taps_.erase(known);
    auto place = std::find(tapOrder_.rbegin(), tapOrder_.rend(), entry->tapId);
    // base() of a reverse iterator points one element past it, so the step by std::next makes it
    // name the found ID itself.
    if (place != tapOrder_.rend())
        tapOrder_.erase(std::next(place).base());
}

}  // namespace clickvane
