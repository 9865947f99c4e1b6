// WorkerThread on Windows: the system's own thread calls. Handle values are
// this class's, mapped to the thread handle, so that a value stays dead after
// ReleaseHandle even when the system reuses the handle it stood for.
#include <process.h>
#include <windows.h>

#include <memory>

#include "sys/thread_registry.h"
#include "sys/worker_thread.h"

namespace clickvane {

struct detail::ThreadRecord {
    HANDLE thread = nullptr;
    ~ThreadRecord() {
        if (thread != nullptr)
            CloseHandle(thread);
    }
};

namespace {

using detail::ThreadRecord;

detail::ThreadRegistry& registry() {
    return detail::ThreadRegistry::Instance();
}

bool Finished(const ThreadRecord& r) {
    return WaitForSingleObject(r.thread, 0) == WAIT_OBJECT_0;
}

struct StartArguments {
    WorkerThread::ThreadFunction function;
    std::uintptr_t argument;
};

unsigned __stdcall Trampoline(void* p) {
    StartArguments start = *static_cast<StartArguments*>(p);
    delete static_cast<StartArguments*>(p);
    return start.function(start.argument);
}

}  // namespace

WorkerThread::Handle WorkerThread::Launch(ThreadFunction function, std::uintptr_t argument,
                                          std::uint32_t flags) {
    if (function == nullptr)
        return 0;
    auto record = std::make_shared<ThreadRecord>();
    auto* start = new StartArguments{function, argument};
    // _beginthreadex rather than CreateThread: the C runtime's per-thread
    // state is set up and freed with the thread.
    const unsigned createFlags = (flags & kCreateSuspended) ? CREATE_SUSPENDED : 0;
    uintptr_t raw = _beginthreadex(nullptr, 0, Trampoline, start, createFlags, nullptr);
    if (raw == 0) {
        delete start;
        return 0;
    }
    record->thread = reinterpret_cast<HANDLE>(raw);
    Handle h = registry().Add(std::move(record));
    thread_ = h;
    return h;
}

void WorkerThread::Suspend() {
    auto r = registry().Find(thread_);
    if (!r || Finished(*r))
        return;
    if (SuspendThread(r->thread) == static_cast<DWORD>(-1))
        return;
    // SuspendThread only asks; reading the context waits until the thread has
    // really stopped, as callers expect after return. (On the calling thread
    // itself SuspendThread returns only after a Resume from elsewhere.)
    if (GetThreadId(r->thread) != GetCurrentThreadId()) {
        CONTEXT context{};
        context.ContextFlags = CONTEXT_CONTROL;
        GetThreadContext(r->thread, &context);
    }
}

void WorkerThread::Resume() {
    auto r = registry().Find(thread_);
    if (!r || Finished(*r))
        return;
    ResumeThread(r->thread);
}

void WorkerThread::Terminate() {
    auto r = registry().Find(thread_);
    if (!r || Finished(*r))
        return;
    if (GetThreadId(r->thread) == GetCurrentThreadId())
        _endthreadex(0);
    if (TerminateThread(r->thread, 0))
        WaitForSingleObject(r->thread, INFINITE);
}

std::int64_t WorkerThread::ExitCode(Handle h) {
    auto r = registry().Find(h);
    if (!r || !Finished(*r))
        return -1;
    DWORD code = 0;
    if (!GetExitCodeThread(r->thread, &code))
        return -1;
    return code;
}

bool WorkerThread::IsRunning(Handle h) {
    auto r = registry().Find(h);
    return r && !Finished(*r);
}

}  // namespace clickvane
