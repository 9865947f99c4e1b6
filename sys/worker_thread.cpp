// The WorkerThread calls that need only the handle table, the same on every
// platform.
#include "sys/thread_registry.h"
#include "sys/worker_thread.h"

namespace clickvane {

WorkerThread::~WorkerThread() {
    if (thread_ > 0)
        ReleaseHandle();
}

bool WorkerThread::ReleaseHandle() {
    bool closed = detail::ThreadRegistry::Instance().Remove(thread_) != nullptr;
    thread_ = 0;
    return closed;
}

}  // namespace clickvane
