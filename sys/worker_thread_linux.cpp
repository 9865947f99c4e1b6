// WorkerThread on Linux: pthreads, with Suspend, Resume and Terminate made of
// real-time signals that park or unwind the thread wherever it runs.
#include "sys/thread_registry.h"
#include "sys/worker_thread.h"

#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>

namespace clickvane {

// One record per started thread, shared by the thread itself and the handle
// registry, so that whichever lets go last frees it.
struct detail::ThreadRecord {
    pthread_t id{};
    WorkerThread::ThreadFunction function = nullptr;
    std::uintptr_t argument = 0;
    std::mutex lock;                   // serialises signalling against exit
    std::atomic<int> suspendCount{0};  // > 0: the thread must stay parked
    std::atomic<bool> parked{false};
    std::atomic<bool> finished{false};
    std::atomic<std::int64_t> exitCode{-1};
    sigjmp_buf terminateJump;
};

namespace {

using detail::ThreadRecord;

thread_local ThreadRecord* currentRecord = nullptr;

int SuspendSignal() {
    return SIGRTMIN + 3;
}
int ResumeSignal() {
    return SIGRTMIN + 4;
}
int TerminateSignal() {
    return SIGRTMIN + 5;
}

void OnResumeSignal(int) {}

void OnSuspendSignal(int) {
    ThreadRecord* r = currentRecord;
    if (r == nullptr)
        return;
    const int savedErrno = errno;
    // The resume signal is blocked while this handler runs (sa_mask), so a
    // Resume between the check and sigsuspend stays pending and ends the wait.
    sigset_t waitMask;
    pthread_sigmask(SIG_SETMASK, nullptr, &waitMask);
    sigdelset(&waitMask, ResumeSignal());
    sigdelset(&waitMask, TerminateSignal());
    r->parked.store(true);
    while (r->suspendCount.load() > 0) sigsuspend(&waitMask);
    r->parked.store(false);
    errno = savedErrno;
}

void OnTerminateSignal(int) {
    ThreadRecord* r = currentRecord;
    if (r == nullptr)
        return;
    siglongjmp(r->terminateJump, 1);
}

void InstallHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction sa {};
        sa.sa_flags = SA_RESTART;
        sigemptyset(&sa.sa_mask);
        sa.sa_handler = OnResumeSignal;
        sigaction(ResumeSignal(), &sa, nullptr);
        sa.sa_handler = OnTerminateSignal;
        sigaction(TerminateSignal(), &sa, nullptr);
        sa.sa_handler = OnSuspendSignal;
        sigaddset(&sa.sa_mask, ResumeSignal());
        sigaction(SuspendSignal(), &sa, nullptr);
    });
}

detail::ThreadRegistry& registry() {
    return detail::ThreadRegistry::Instance();
}

// A thread's record with its lock taken, while the thread has not finished.
struct LockedRecord {
    std::shared_ptr<ThreadRecord> record;  // null: no such thread, or it finished
    std::unique_lock<std::mutex> lock;
};

LockedRecord Unfinished(WorkerThread::Handle h) {
    LockedRecord l{registry().Find(h), {}};
    if (!l.record)
        return l;
    l.lock = std::unique_lock(l.record->lock);
    if (l.record->finished.load()) {
        l.lock.unlock();
        l.record.reset();
    }
    return l;
}

void* Trampoline(void* p) {
    // The thread keeps its own reference until it has finished.
    std::shared_ptr<ThreadRecord> self(*static_cast<std::shared_ptr<ThreadRecord>*>(p));
    delete static_cast<std::shared_ptr<ThreadRecord>*>(p);
    currentRecord = self.get();
    std::int64_t code = 0;
    if (sigsetjmp(self->terminateJump, 1) == 0) {
        // Created suspended: park before running the function.
        if (self->suspendCount.load() > 0)
            OnSuspendSignal(0);
        code = self->function(self->argument);
    }
    {
        std::lock_guard g(self->lock);
        self->exitCode.store(code);
        self->finished.store(true);
    }
    currentRecord = nullptr;
    return nullptr;
}

void Nap() {
    timespec ts{0, 200 * 1000};
    nanosleep(&ts, nullptr);
}

}  // namespace

WorkerThread::Handle WorkerThread::Launch(ThreadFunction function, std::uintptr_t argument,
                                          std::uint32_t flags) {
    if (function == nullptr)
        return 0;
    InstallHandlers();
    auto record = std::make_shared<ThreadRecord>();
    record->function = function;
    record->argument = argument;
    if (flags & kCreateSuspended)
        record->suspendCount.store(1);

    Handle h = registry().Add(record);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    auto* start = new std::shared_ptr<ThreadRecord>(record);
    // The record's lock is held across creation so that no signal is sent
    // before the thread id is stored.
    std::unique_lock g(record->lock);
    int rc = pthread_create(&record->id, &attr, Trampoline, start);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        g.unlock();
        delete start;
        registry().Remove(h);
        return 0;
    }
    thread_ = h;
    return h;
}

void WorkerThread::Suspend() {
    auto [r, g] = Unfinished(thread_);
    if (!r)
        return;
    if (r->suspendCount.fetch_add(1) > 0)
        return;  // already parked or parking
    if (pthread_equal(r->id, pthread_self())) {
        g.unlock();
        OnSuspendSignal(0);
        return;
    }
    if (pthread_kill(r->id, SuspendSignal()) != 0)
        return;
    // Wait until the thread has really stopped, as callers expect after return.
    g.unlock();
    while (!r->parked.load() && !r->finished.load() && r->suspendCount.load() > 0) Nap();
}

void WorkerThread::Resume() {
    auto [r, g] = Unfinished(thread_);
    if (!r)
        return;
    int before = r->suspendCount.load();
    if (before <= 0)
        return;
    if (r->suspendCount.fetch_sub(1) == 1)
        pthread_kill(r->id, ResumeSignal());
}

void WorkerThread::Terminate() {
    auto [r, g] = Unfinished(thread_);
    if (!r)
        return;
    if (pthread_equal(r->id, pthread_self())) {
        g.unlock();
        siglongjmp(r->terminateJump, 1);
    }
    pthread_kill(r->id, TerminateSignal());
    // A parked thread takes the signal too: its wait leaves it unblocked.
    g.unlock();
    while (!r->finished.load()) Nap();
}

std::int64_t WorkerThread::ExitCode(Handle h) {
    auto r = registry().Find(h);
    if (!r || !r->finished.load())
        return -1;
    return r->exitCode.load();
}

bool WorkerThread::IsRunning(Handle h) {
    auto r = registry().Find(h);
    return r && !r->finished.load();
}

}  // namespace clickvane
