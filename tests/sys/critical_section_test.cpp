/*
 * Checks who may enter, leave and delete a CriticalSection, and what a copy can still do once the
 * section is gone. The blocking tests share one path: the main thread enters, EnterOnAnotherThread
 * starts a rival, WaitUntilWaiting confirms that it is queued, and then its flag is read, so that
 * false means blocked and not merely unscheduled. The main thread must leave as often as it
 * entered before it joins the rival, or the join would never return.
 */
#include "sys/critical_section.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace clickvane {
namespace {

// True once `count` threads wait in Enter for the section (within 10 s), so a
// test knows that another thread is really blocked, not merely late.
bool WaitUntilWaiting(const CriticalSection& cs, unsigned count) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Tests for equality, so the caller passes the exact number of threads it expects to be
    // blocked.
    while (cs.WaitingThreads() != count) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Another thread that enters the section, notes it, and leaves.
std::thread EnterOnAnotherThread(CriticalSection& cs, std::atomic<bool>& entered) {
    // The lambda holds references to the section and the flag, so both must outlive the thread;
    // callers join it before their locals go.
    return std::thread([&] {
        cs.Enter();
        entered = true;
        cs.Leave();
    });
}

TEST(CriticalSection, DeleteTwiceClearsThenDoesNothing) {
    CriticalSection cs;
    ASSERT_NE(cs.section(), 0u);
    EXPECT_TRUE(cs.Delete());
    EXPECT_EQ(cs.section(), 0u);
    // A cleared holder reports success again, unlike a stale copy, whose Delete returns false.
    EXPECT_TRUE(cs.Delete());
}

TEST(CriticalSection, CopyOfDeletedSectionIsDeadAndReportsFalse) {
    CriticalSection a;
    CriticalSection b(a);
    EXPECT_EQ(a.section(), b.section());
    EXPECT_TRUE(a.Delete());
    // b still carries the value, which is no longer live.
    EXPECT_NE(b.section(), 0u);
    b.Enter();  // no-op, returns at once
    b.Leave();
    EXPECT_FALSE(b.Delete());
    EXPECT_NE(b.section(), 0u);
}

TEST(CriticalSection, EnterAfterDeleteTakesNoLock) {
    CriticalSection cs;
    ASSERT_TRUE(cs.Delete());
    cs.Enter();
    std::atomic<bool> entered{false};
    std::thread other = EnterOnAnotherThread(cs, entered);
    // The main thread never leaves, so had its Enter taken a lock, this join would hang.
    other.join();
    EXPECT_TRUE(entered);
}

TEST(CriticalSection, RecursiveForOwnerAndExclusiveForOthers) {
    CriticalSection cs;
    cs.Enter();
    cs.Enter();
    std::atomic<bool> entered{false};
    std::thread other = EnterOnAnotherThread(cs, entered);
    ASSERT_TRUE(WaitUntilWaiting(cs, 1));
    EXPECT_FALSE(entered);
    cs.Leave();
    EXPECT_EQ(cs.WaitingThreads(), 1u) << "one Leave of two must keep the section";
    EXPECT_FALSE(entered);
    cs.Leave();
    other.join();
    EXPECT_TRUE(entered);
}

TEST(CriticalSection, DeleteWhileOwnedIsRefusedAndKeepsHandle) {
    CriticalSection cs;
    auto h = cs.section();
    cs.Enter();
    EXPECT_FALSE(cs.Delete());
    EXPECT_EQ(cs.section(), h);
    cs.Leave();
    EXPECT_TRUE(cs.Delete());
}

TEST(CriticalSection, LeaveByNonOwnerIsIgnored) {
    CriticalSection cs;
    cs.Enter();
    // Joined at once, so the foreign Leave has already happened when the rival starts.
    std::thread([&] { cs.Leave(); }).join();
    std::atomic<bool> entered{false};
    std::thread other = EnterOnAnotherThread(cs, entered);
    ASSERT_TRUE(WaitUntilWaiting(cs, 1)) << "the Leave of a thread that does not own it freed it";
    EXPECT_FALSE(entered);
    cs.Leave();
    other.join();
    EXPECT_TRUE(entered);
}

TEST(CriticalSection, CreateReplacesWithFreshHandle) {
    CriticalSection cs;
    auto first = cs.section();
    auto second = cs.Create();
    EXPECT_NE(first, second);
    CriticalSection stale;
    // Takes the handle as it stands after Create, so deleting through cs leaves this copy dead.
    stale = cs;
    EXPECT_TRUE(cs.Delete());
    EXPECT_FALSE(stale.Delete());
}

TEST(CriticalSection, MutualExclusionUnderContention) {
    CriticalSection cs;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                SectionGuard g(cs);
                // A plain long on purpose: unguarded increments could overwrite each other and
                // leave the total below 4 * 20000 = 80000.
                ++counter;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 80000);
}

}  // namespace
}  // namespace clickvane
