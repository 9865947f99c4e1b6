#include "app/remote/press_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/press_fixtures.h"

namespace clickvane {
namespace {

using namespace std::chrono_literals;

using testing::PressingThread;

// A job that records its number in the order it ran.
struct Journal {
    std::mutex lock;
    std::vector<int> ran;
    PressQueue::Job Job(int number, PressStatus status = PressStatus::Pressed) {
        return [this, number, status] {
            std::lock_guard<std::mutex> guard(lock);
            ran.push_back(number);
            return status;
        };
    }
    std::vector<int> Ran() {
        std::lock_guard<std::mutex> guard(lock);
        return ran;
    }
};

TEST(PressQueue, EachJobRunsOnceOnThePressingThreadAndItsOutcomeComesBack) {
    PressQueue queue;
    PressingThread presser([&queue] { queue.RunPending(); });
    Journal journal;
    const PressStatus outcomes[] = {PressStatus::Pressed, PressStatus::Refused,
                                    PressStatus::NoBackend, PressStatus::Pressed};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(queue.Submit("T-" + std::to_string(i), journal.Job(i, outcomes[i]), 3s,
                               presser.Waker()),
                  outcomes[i])
            << i;
    }
    EXPECT_EQ(journal.Ran(), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(queue.Queued(), 0u);
}

TEST(PressQueue, ARepeatedTapRunsNothingAndGetsTheFirstOutcome) {
    PressQueue queue;
    PressingThread presser([&queue] { queue.RunPending(); });
    Journal journal;
    EXPECT_EQ(queue.Submit("A-1", journal.Job(1), 3s, presser.Waker()), PressStatus::Pressed);
    EXPECT_EQ(queue.Submit("A-1", journal.Job(2), 3s, presser.Waker()), PressStatus::Pressed);
    EXPECT_EQ(queue.Submit("R-1", journal.Job(3, PressStatus::Refused), 3s, presser.Waker()),
              PressStatus::Refused);
    EXPECT_EQ(queue.Submit("R-1", journal.Job(4), 3s, presser.Waker()), PressStatus::Refused);
    // Without an ID nothing is remembered: each one runs.
    EXPECT_EQ(queue.Submit("", journal.Job(5), 3s, presser.Waker()), PressStatus::Pressed);
    EXPECT_EQ(queue.Submit("", journal.Job(6), 3s, presser.Waker()), PressStatus::Pressed);
    EXPECT_EQ(journal.Ran(), (std::vector<int>{1, 3, 5, 6}));
}

// Submits a job from another thread, nobody pressing, and returns once the
// queue holds it; the future gives its outcome.
std::future<PressStatus> SubmitQueued(PressQueue& queue, const std::string& id, PressQueue::Job job,
                                      std::chrono::milliseconds timeout) {
    const std::size_t before = queue.Queued();
    auto outcome = std::async(std::launch::async, [&queue, id, job, timeout] {
        return queue.Submit(id, job, timeout, nullptr);
    });
    while (queue.Queued() == before) std::this_thread::sleep_for(1ms);
    return outcome;
}

TEST(PressQueue, ARetryWhileTheFirstIsWaitingWaitsForItsOutcome) {
    PressQueue queue;
    Journal journal;
    // Nobody presses yet: both requests wait for the same job.
    auto first = SubmitQueued(queue, "B-7", journal.Job(1), 5s);
    auto retry = std::async(std::launch::async,
                            [&] { return queue.Submit("B-7", journal.Job(2), 5s, nullptr); });
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(queue.Queued(), 1u);
    EXPECT_EQ(queue.RunPending(), 1);
    EXPECT_EQ(first.get(), PressStatus::Pressed);
    EXPECT_EQ(retry.get(), PressStatus::Pressed);
    EXPECT_EQ(journal.Ran(), (std::vector<int>{1}));
}

TEST(PressQueue, AJobNotTakenInTimeIsTakenBackAndMayBeTriedAgain) {
    PressQueue queue;
    Journal journal;
    int wakes = 0;
    EXPECT_EQ(queue.Submit("C-1", journal.Job(1), 50ms, [&] { ++wakes; }), PressStatus::TimedOut);
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(queue.Queued(), 0u);
    // The pressing thread comes late: the job that was answered "not in time" never runs.
    EXPECT_EQ(queue.RunPending(), 0);
    EXPECT_TRUE(journal.Ran().empty());
    // Its ID is free again: a retry is a new press.
    PressingThread presser([&queue] { queue.RunPending(); });
    EXPECT_EQ(queue.Submit("C-1", journal.Job(2), 3s, presser.Waker()), PressStatus::Pressed);
    EXPECT_EQ(journal.Ran(), (std::vector<int>{2}));
}

TEST(PressQueue, BeyondItsCapacityAJobIsRefusedAtOnceAndNothingIsLost) {
    PressQueue queue;
    Journal journal;
    std::vector<std::future<PressStatus>> waiting;
    for (std::size_t i = 0; i < PressQueue::kCapacity; ++i) {
        // One at a time, so that the queue's order is known.
        waiting.push_back(
            SubmitQueued(queue, "Q-" + std::to_string(i), journal.Job(static_cast<int>(i)), 10s));
    }
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(queue.Submit("Q-full", journal.Job(99), 10s, nullptr), PressStatus::QueueFull);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);  // answered, not timed out
    EXPECT_EQ(queue.RunPending(), static_cast<int>(PressQueue::kCapacity));
    std::vector<int> expected;
    for (std::size_t i = 0; i < PressQueue::kCapacity; ++i) {
        EXPECT_EQ(waiting[i].get(), PressStatus::Pressed) << i;
        expected.push_back(static_cast<int>(i));
    }
    EXPECT_EQ(journal.Ran(), expected);
    // The refused one was not remembered: tried again, it runs.
    EXPECT_EQ(queue.Submit("Q-full", journal.Job(100), 10s, [&] { queue.RunPending(); }),
              PressStatus::Pressed);
}

TEST(PressQueue, ClosingEndsWaitingJobsAndRefusesNewOnesUntilOpened) {
    PressQueue queue;
    Journal journal;
    auto waiting = SubmitQueued(queue, "D-1", journal.Job(1), 10s);
    queue.Close();
    EXPECT_EQ(waiting.get(), PressStatus::Stopped);
    EXPECT_EQ(queue.Submit("D-2", journal.Job(2), 10s, nullptr), PressStatus::Stopped);
    EXPECT_EQ(queue.RunPending(), 0);
    queue.Open();
    // The taps of before are forgotten with their page.
    EXPECT_EQ(queue.Submit("D-1", journal.Job(3), 3s, [&] { queue.RunPending(); }),
              PressStatus::Pressed);
    EXPECT_EQ(journal.Ran(), (std::vector<int>{3}));
}

TEST(PressQueue, TheMemoryOfTapsIsBoundedOldestFirst) {
    PressQueue queue;
    Journal journal;
    auto runAtOnce = [&] { queue.RunPending(); };
    const int total = static_cast<int>(PressQueue::kRememberedTaps) + 10;
    for (int i = 0; i < total; ++i)
        queue.Submit("M-" + std::to_string(i), journal.Job(i), 3s, runAtOnce);
    ASSERT_EQ(journal.Ran().size(), static_cast<std::size_t>(total));
    // The newest are still known, the ten oldest are not.
    queue.Submit("M-" + std::to_string(total - 1), journal.Job(-1), 3s, runAtOnce);
    queue.Submit("M-10", journal.Job(-2), 3s, runAtOnce);
    EXPECT_EQ(journal.Ran().size(), static_cast<std::size_t>(total));
    queue.Submit("M-9", journal.Job(-3), 3s, runAtOnce);
    queue.Submit("M-0", journal.Job(-4), 3s, runAtOnce);
    EXPECT_EQ(journal.Ran().size(), static_cast<std::size_t>(total + 2));
}

TEST(PressQueue, ManyWorkersAtOnceEachPressedExactlyOnce) {
    PressQueue queue;
    PressingThread presser([&queue] { queue.RunPending(); });
    std::atomic<int> runs{0};
    std::vector<std::thread> workers;
    std::atomic<int> pressed{0}, full{0};
    // No more taps in all than the queue remembers: a worker preempted between
    // a tap and its retry must still find the first in memory, however many
    // the others sent meanwhile.
    constexpr int kWorkers = 8;
    constexpr int kTaps = static_cast<int>(PressQueue::kRememberedTaps) / kWorkers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w] {
            for (int i = 0; i < kTaps; ++i) {
                // Each tap is sent twice, as by a retrying browser.
                std::string id = "W" + std::to_string(w) + "-" + std::to_string(i);
                auto job = [&] {
                    ++runs;
                    return PressStatus::Pressed;
                };
                for (int again = 0; again < 2; ++again) {
                    PressStatus s = queue.Submit(id, job, 5s, presser.Waker());
                    if (s == PressStatus::Pressed && again == 0)
                        ++pressed;
                    if (s == PressStatus::QueueFull)
                        ++full;
                }
            }
        });
    }
    for (auto& t : workers) t.join();
    EXPECT_EQ(full.load(), 0);  // eight workers never fill 32 places
    EXPECT_EQ(pressed.load(), kWorkers * kTaps);
    EXPECT_EQ(runs.load(), kWorkers * kTaps);
}

}  // namespace
}  // namespace clickvane
