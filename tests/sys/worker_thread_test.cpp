/*
 * Drives WorkerThread through launch, suspend, resume, terminate and release, judging most effects
 * by a counter that the launched thread keeps raising. The fixture owns one Spinner for each test;
 * its address travels to the thread as an integer, and Spin casts it back. TearDown sets stop,
 * waits for done and then deletes the record. A test that ends its thread with Terminate must
 * therefore clear started itself, or TearDown would wait ten seconds for a done that cannot come.
 */
#include "sys/worker_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace clickvane {
namespace {

// Each test's spinning thread counts into its own record, so a thread left
// over from one test can never be mistaken for the next one's.
struct Spinner {
    std::atomic<long> spins{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> started{false};
    std::atomic<bool> done{false};
};

// Setting done is the last access to the record, so TearDown may delete it as soon as it sees the
// flag. The result 7 differs from the 0 that Terminate leaves, which tells a normal end from a
// forced one.
std::uint32_t Spin(std::uintptr_t arg) {
    auto* s = reinterpret_cast<Spinner*>(arg);
    s->started = true;
    while (!s->stop.load()) s->spins.fetch_add(1);
    s->done = true;
    return 7;
}

std::uint32_t ReturnArgument(std::uintptr_t a) {
    return static_cast<std::uint32_t>(a);
}

template <typename Predicate>
bool WaitFor(Predicate predicate) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class WorkerThreadTest : public ::testing::Test {
  protected:
    std::uintptr_t arg() { return reinterpret_cast<std::uintptr_t>(spinner_); }
    // Counts progress during a pause: 0 means the thread stood still throughout, while a positive
    // result proves it ran.
    long SpinsOver(std::chrono::milliseconds d) {
        long before = spinner_->spins.load();
        std::this_thread::sleep_for(d);
        return spinner_->spins.load() - before;
    }
    void TearDown() override {
        // A terminated thread never reads the record again; a live one is
        // stopped and waited for. A leaked record is cheaper than a race.
        spinner_->stop = true;
        if (spinner_->started && !WaitFor([&] { return spinner_->done.load(); }))
            return;
        if (!spinner_->started || spinner_->done)
            delete spinner_;
    }
    // A raw pointer, because a thread that fails to stop in time may outlive the fixture and still
    // write here.
    Spinner* spinner_ = new Spinner;
};

TEST_F(WorkerThreadTest, LaunchRunsFunctionWithArgument) {
    WorkerThread t;
    // Keeps its own copy of the handle, since the static queries take a handle and the holder's
    // goes to 0 on release.
    auto h = t.Launch(ReturnArgument, 42, 0);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(t.thread(), h);
    ASSERT_TRUE(WaitFor([&] { return !WorkerThread::IsRunning(h); }));
    EXPECT_EQ(WorkerThread::ExitCode(h), 42);
    EXPECT_TRUE(t.ReleaseHandle());
    EXPECT_EQ(t.thread(), 0u);
    EXPECT_FALSE(t.ReleaseHandle());
}

TEST_F(WorkerThreadTest, LaunchWithoutFunctionFails) {
    WorkerThread t;
    EXPECT_EQ(t.Launch(nullptr, 0, 0), 0u);
    EXPECT_EQ(t.thread(), 0u);
}

TEST_F(WorkerThreadTest, SuspendStopsAndResumeRestarts) {
    WorkerThread t;
    ASSERT_NE(t.Launch(Spin, arg(), 0), 0u);
    // Makes sure the loop is under way, so that standing still afterwards can be put down to
    // Suspend and not to a late start.
    ASSERT_TRUE(WaitFor([&] { return spinner_->spins.load() > 1000; }));
    t.Suspend();
    EXPECT_EQ(SpinsOver(std::chrono::milliseconds(100)), 0);
    t.Suspend();  // counted: two suspends need two resumes
    t.Resume();
    // One of two suspensions is still in force.
    EXPECT_EQ(SpinsOver(std::chrono::milliseconds(100)), 0);
    t.Resume();
    EXPECT_GT(SpinsOver(std::chrono::milliseconds(100)), 0);
}

TEST_F(WorkerThreadTest, CreatedSuspendedRunsOnlyAfterResume) {
    WorkerThread t;
    ASSERT_NE(t.Launch(Spin, arg(), WorkerThread::kCreateSuspended), 0u);
    EXPECT_EQ(SpinsOver(std::chrono::milliseconds(100)), 0);
    EXPECT_FALSE(spinner_->started);
    t.Resume();
    EXPECT_TRUE(WaitFor([&] { return spinner_->spins.load() > 0; }));
}

TEST_F(WorkerThreadTest, TerminateEndsTheThreadWithCodeZero) {
    WorkerThread t;
    auto h = t.Launch(Spin, arg(), 0);
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(WaitFor([&] { return spinner_->spins.load() > 0; }));
    t.Terminate();
    // Asked without WaitFor: the thread must already be gone when Terminate returns.
    EXPECT_FALSE(WorkerThread::IsRunning(h));
    EXPECT_EQ(WorkerThread::ExitCode(h), 0);
    EXPECT_FALSE(spinner_->done) << "the function must not run to its end";
    EXPECT_EQ(SpinsOver(std::chrono::milliseconds(50)), 0);
    spinner_->started = false;  // gone: nothing left to wait for
}

TEST_F(WorkerThreadTest, TerminateASuspendedThread) {
    WorkerThread t;
    auto h = t.Launch(Spin, arg(), 0);
    ASSERT_TRUE(WaitFor([&] { return spinner_->spins.load() > 0; }));
    t.Suspend();
    // No Resume comes first, so ending a thread must not depend on its being able to run.
    t.Terminate();
    EXPECT_FALSE(WorkerThread::IsRunning(h));
    EXPECT_EQ(WorkerThread::ExitCode(h), 0);
    spinner_->started = false;
}

TEST_F(WorkerThreadTest, DestroyingHolderLeavesThreadRunning) {
    WorkerThread::Handle h;
    {
        WorkerThread t;
        h = t.Launch(Spin, arg(), 0);
        ASSERT_NE(h, 0u);
    }
    // The handle is closed, the thread goes on.
    EXPECT_FALSE(WorkerThread::IsRunning(h));
    // IsRunning answered for the closed handle, so the counter is what shows that the thread
    // lives. TearDown later stops it through the record.
    ASSERT_TRUE(WaitFor([&] { return spinner_->spins.load() > 0; }));
    EXPECT_GT(SpinsOver(std::chrono::milliseconds(50)), 0);
}

TEST_F(WorkerThreadTest, OperationsOnFinishedOrClosedThreadDoNothing) {
    WorkerThread t;
    auto h = t.Launch(ReturnArgument, 3, 0);
    ASSERT_TRUE(WaitFor([&] { return !WorkerThread::IsRunning(h); }));
    t.Suspend();
    t.Resume();
    t.Terminate();
    // Still the function's own result: a late Terminate must not replace 3 with 0.
    EXPECT_EQ(WorkerThread::ExitCode(h), 3);
    EXPECT_TRUE(t.ReleaseHandle());
    t.Suspend();
    t.Terminate();
    // With the handle closed there is no code to read, and -1 says so.
    EXPECT_EQ(WorkerThread::ExitCode(h), -1);
}

}  // namespace
}  // namespace clickvane
