// The table behind WorkerThread's handle values, the same on every platform:
// values count up from 1 and are never handed out again, so a released handle
// stays dead even when the system reuses the thread it stood for. Each
// platform (worker_thread_linux.cpp, worker_thread_win.cpp) defines its own
// ThreadRecord; worker_thread.cpp holds the calls that need only the table.
#pragma once

#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "sys/worker_thread.h"

namespace clickvane::detail {

// What the platform keeps of one thread.
struct ThreadRecord;

class ThreadRegistry {
  public:
    // The process's one registry; never destroyed, so threads that outlive
    // static destructors still find their records.
    static ThreadRegistry& Instance() {
        static auto* registry = new ThreadRegistry;
        return *registry;
    }
    WorkerThread::Handle Add(std::shared_ptr<ThreadRecord> record) {
        std::lock_guard g(lock_);
        WorkerThread::Handle h = next_++;
        open_.emplace(h, std::move(record));
        return h;
    }
    // nullptr for a handle not (or no longer) in the registry.
    std::shared_ptr<ThreadRecord> Find(WorkerThread::Handle h) {
        std::lock_guard g(lock_);
        auto it = open_.find(h);
        return it == open_.end() ? nullptr : it->second;
    }
    // The record taken out (let go by the caller, outside the lock); nullptr
    // when the handle was not in the registry.
    std::shared_ptr<ThreadRecord> Remove(WorkerThread::Handle h) {
        std::lock_guard g(lock_);
        auto it = open_.find(h);
        if (it == open_.end())
            return nullptr;
        std::shared_ptr<ThreadRecord> record = std::move(it->second);
        open_.erase(it);
        return record;
    }

  private:
    std::mutex lock_;
    std::unordered_map<WorkerThread::Handle, std::shared_ptr<ThreadRecord>> open_;
    WorkerThread::Handle next_ = 1;
};

}  // namespace clickvane::detail
