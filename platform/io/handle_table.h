// The table behind the layer's socket and queue handles, shared by the epoll and
// the I/O completion port implementations. A handle is our own 31-bit value,
// never a system descriptor: handles count up and skip values still in use, so
// a value comes back only after about two billion others, and a stale handle
// finds nothing instead of a newer socket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace clickvane::io::detail {

// T has a `handle` member that Add sets.
template <typename T>
class HandleTable {
  public:
    // The new item's handle; 0 when the table is full.
    std::uint32_t Add(std::shared_ptr<T> item) {
        std::lock_guard g(lock_);
        if (live_.size() >= kMaxLive)
            return 0;
        std::uint32_t h;
        do {
            h = next_;
            next_ = next_ >= kHighestHandle ? 1 : next_ + 1;
        } while (live_.count(h) != 0);
        item->handle = h;
        live_.emplace(h, std::move(item));
        return h;
    }
    // nullptr for 0 and for a handle not (or no longer) in the table.
    std::shared_ptr<T> Find(std::uint32_t h) {
        if (h == 0)
            return nullptr;
        std::lock_guard g(lock_);
        auto it = live_.find(h);
        return it == live_.end() ? nullptr : it->second;
    }
    void Remove(std::uint32_t h) {
        std::shared_ptr<T> keep;  // destroyed outside the table lock
        std::lock_guard g(lock_);
        auto it = live_.find(h);
        if (it == live_.end())
            return;
        keep = std::move(it->second);
        live_.erase(it);
    }
    std::vector<std::shared_ptr<T>> Snapshot() {
        std::lock_guard g(lock_);
        std::vector<std::shared_ptr<T>> all;
        all.reserve(live_.size());
        for (auto& [h, item] : live_) all.push_back(item);
        return all;
    }
    std::size_t Size() {
        std::lock_guard g(lock_);
        return live_.size();
    }

  private:
    static constexpr std::uint32_t kHighestHandle = 0x7fffffffu;
    // Enough free values left that Add's search always ends quickly.
    static constexpr std::uint32_t kMaxLive = 0x7ffffff0u;

    std::mutex lock_;
    std::unordered_map<std::uint32_t, std::shared_ptr<T>> live_;
    std::uint32_t next_ = 1;
};

}  // namespace clickvane::io::detail
