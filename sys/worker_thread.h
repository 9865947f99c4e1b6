// WorkerThread holds the handle of one thread it started. The thread runs
// detached: destroying the holder (or ReleaseHandle) closes the handle only.
// Suspend, Resume and Terminate act on the thread itself through signals, so
// they work on any code the thread is running, as long as the thread has not
// returned yet; on a finished thread or a closed handle they do nothing.
//
// Terminate stops the thread where it is, without unwinding: like the
// operating-system call it stands for, locks the thread holds stay held and
// its objects are not destroyed. It is for emergencies only.
#pragma once

#include <cstdint>

namespace clickvane {

class WorkerThread {
  public:
    using Handle = std::uintptr_t;
    using ThreadFunction = std::uint32_t (*)(std::uintptr_t argument);

    // Creation flag: the thread is created suspended and runs after Resume.
    static constexpr std::uint32_t kCreateSuspended = 0x4;

    WorkerThread() = default;
    WorkerThread(const WorkerThread& other) = default;
    WorkerThread& operator=(const WorkerThread& other) = default;
    ~WorkerThread();

    // Starts a thread; returns its handle, 0 on failure. A previous handle is
    // replaced without being closed.
    Handle Launch(ThreadFunction function, std::uintptr_t argument, std::uint32_t flags);
    void Suspend();
    void Resume();
    void Terminate();
    // Closes the handle and clears it; false when the handle was not open.
    bool ReleaseHandle();

    Handle thread() const { return thread_; }

    // Exit code of a finished thread (0 after Terminate); nullopt-like -1 while
    // it runs or when the handle is not open. For tests and diagnostics.
    static std::int64_t ExitCode(Handle h);
    // True while the thread of an open handle has not finished.
    static bool IsRunning(Handle h);

  private:
    Handle thread_ = 0;
};

}  // namespace clickvane
