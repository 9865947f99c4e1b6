#include "sys/worker_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace clickvane {
namespace {

std::atomic<long> spins{0};
std::atomic<bool> stopSpinning{false};

std::uint32_t Spin(std::uintptr_t) {
    while (!stopSpinning.load()) spins.fetch_add(1);
    return 7;
}

std::uint32_t ReturnArgument(std::uintptr_t a) { return static_cast<std::uint32_t>(a); }

void WaitFor(auto predicate) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!predicate() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

long SpinsOver(std::chrono::milliseconds d) {
    long before = spins.load();
    std::this_thread::sleep_for(d);
    return spins.load() - before;
}

class WorkerThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        spins = 0;
        stopSpinning = false;
    }
    void TearDown() override { stopSpinning = true; }
};

TEST_F(WorkerThreadTest, LaunchRunsFunctionWithArgument) {
    WorkerThread t;
    auto h = t.Launch(ReturnArgument, 42, 0);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(t.thread(), h);
    WaitFor([&] { return !WorkerThread::IsRunning(h); });
    EXPECT_EQ(WorkerThread::ExitCode(h), 42);
    EXPECT_TRUE(t.ReleaseHandle());
    EXPECT_EQ(t.thread(), 0u);
    EXPECT_FALSE(t.ReleaseHandle());
}

TEST_F(WorkerThreadTest, LaunchWithoutFunctionFails) {
    WorkerThread t;
    EXPECT_EQ(t.Launch(nullptr, 0, 0), 0u);
}

TEST_F(WorkerThreadTest, SuspendStopsAndResumeRestarts) {
    WorkerThread t;
    ASSERT_NE(t.Launch(Spin, 0, 0), 0u);
    WaitFor([] { return spins.load() > 1000; });
    t.Suspend();
    EXPECT_EQ(SpinsOver(std::chrono::milliseconds(100)), 0);
    t.Suspend();  // counts like the system call: two suspends need two resumes
    t.Resume();
    EXPECT_EQ(SpinsOver(std::chrono::milliseconds(100)), 0);
    t.Resume();
    EXPECT_GT(SpinsOver(std::chrono::milliseconds(100)), 0);
}

TEST_F(WorkerThreadTest, CreatedSuspendedRunsOnlyAfterResume) {
    WorkerThread t;
    ASSERT_NE(t.Launch(Spin, 0, WorkerThread::kCreateSuspended), 0u);
    EXPECT_EQ(SpinsOver(std::chrono::milliseconds(100)), 0);
    t.Resume();
    WaitFor([] { return spins.load() > 0; });
    EXPECT_GT(spins.load(), 0);
}

TEST_F(WorkerThreadTest, TerminateEndsTheThreadWithCodeZero) {
    WorkerThread t;
    auto h = t.Launch(Spin, 0, 0);
    ASSERT_NE(h, 0u);
    WaitFor([] { return spins.load() > 0; });
    t.Terminate();
    EXPECT_FALSE(WorkerThread::IsRunning(h));
    EXPECT_EQ(WorkerThread::ExitCode(h), 0);
    EXPECT_EQ(SpinsOver(std::chrono::milliseconds(50)), 0);
}

TEST_F(WorkerThreadTest, TerminateASuspendedThread) {
    WorkerThread t;
    auto h = t.Launch(Spin, 0, 0);
    WaitFor([] { return spins.load() > 0; });
    t.Suspend();
    t.Terminate();
    EXPECT_FALSE(WorkerThread::IsRunning(h));
}

TEST_F(WorkerThreadTest, DestroyingHolderLeavesThreadRunning) {
    WorkerThread::Handle h;
    {
        WorkerThread t;
        h = t.Launch(Spin, 0, 0);
        ASSERT_NE(h, 0u);
    }
    // The handle is closed: the thread cannot be reached through it any more.
    EXPECT_FALSE(WorkerThread::IsRunning(h));
    WaitFor([] { return spins.load() > 0; });
    EXPECT_GT(SpinsOver(std::chrono::milliseconds(50)), 0);
    stopSpinning = true;
}

TEST_F(WorkerThreadTest, OperationsOnFinishedOrClosedThreadDoNothing) {
    WorkerThread t;
    auto h = t.Launch(ReturnArgument, 3, 0);
    WaitFor([&] { return !WorkerThread::IsRunning(h); });
    t.Suspend();
    t.Resume();
    t.Terminate();
    EXPECT_EQ(WorkerThread::ExitCode(h), 3);
    t.ReleaseHandle();
    t.Suspend();
    t.Terminate();
}

}  // namespace
}  // namespace clickvane
