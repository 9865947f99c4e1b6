#include "sys/critical_section.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <unordered_map>

namespace clickvane {
namespace {

// A recursive lock whose owner and waiters are known, so that deleting a busy
// section can be refused and a Leave by a thread that does not own it ignored.
struct Section {
    std::mutex m;
    std::condition_variable freed;
    std::thread::id owner;
    unsigned depth = 0;
    unsigned waiters = 0;
    bool dead = false;
};

struct Registry {
    std::shared_mutex lock;
    std::unordered_map<CriticalSection::Handle, std::shared_ptr<Section>> live;
    // Handles are never handed out twice, so a stale copy can never name a
    // section created later.
    std::atomic<CriticalSection::Handle> next{1};
};

Registry& registry() {
    static Registry* r = new Registry;  // outlives every static CriticalSection
    return *r;
}

std::shared_ptr<Section> Find(CriticalSection::Handle h) {
    if (h == 0) return nullptr;
    Registry& r = registry();
    std::shared_lock g(r.lock);
    auto it = r.live.find(h);
    return it == r.live.end() ? nullptr : it->second;
}

}  // namespace

CriticalSection::CriticalSection() { Create(); }

CriticalSection::CriticalSection(const CriticalSection& other) : section_(other.section_) {}

CriticalSection& CriticalSection::operator=(const CriticalSection& other) {
    section_ = other.section_;
    return *this;
}

CriticalSection::~CriticalSection() { Delete(); }

CriticalSection::Handle CriticalSection::Create() {
    if (section_ != 0) Delete();
    Registry& r = registry();
    Handle h = r.next.fetch_add(1);
    {
        std::unique_lock g(r.lock);
        r.live.emplace(h, std::make_shared<Section>());
    }
    section_ = h;
    return h;
}

bool CriticalSection::Delete() {
    if (section_ == 0) return true;
    Registry& r = registry();
    std::unique_lock g(r.lock);
    auto it = r.live.find(section_);
    if (it == r.live.end()) return false;
    Section& s = *it->second;
    {
        std::lock_guard sg(s.m);
        if (s.depth != 0 || s.waiters != 0) return false;
        s.dead = true;
    }
    r.live.erase(it);
    section_ = 0;
    return true;
}

void CriticalSection::Enter() {
    std::shared_ptr<Section> s = Find(section_);
    if (!s) return;
    const auto me = std::this_thread::get_id();
    std::unique_lock g(s->m);
    if (s->dead) return;
    if (s->depth != 0 && s->owner == me) {
        ++s->depth;
        return;
    }
    ++s->waiters;
    s->freed.wait(g, [&] { return s->depth == 0; });
    --s->waiters;
    s->owner = me;
    s->depth = 1;
}

void CriticalSection::Leave() {
    std::shared_ptr<Section> s = Find(section_);
    if (!s) return;
    std::unique_lock g(s->m);
    if (s->depth == 0 || s->owner != std::this_thread::get_id()) return;
    if (--s->depth == 0) {
        s->owner = {};
        g.unlock();
        s->freed.notify_one();
    }
}

}  // namespace clickvane
