#include "sys/critical_section.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace clickvane {
namespace {

// A handle is a serial number above the index of the slot that holds the
// section. The serial is never handed out twice, so a handle names its slot
// only while the section it was made for is alive; once that section is
// deleted the slot may serve a new section under a new handle, and the old
// handle finds the slot holding another value and does nothing.
static_assert(sizeof(CriticalSection::Handle) >= 8, "handles carry a serial and a slot index");
constexpr unsigned kIndexBits = 24;
constexpr std::uint64_t kIndexMask = (std::uint64_t{1} << kIndexBits) - 1;
constexpr std::size_t kPageSlots = 4096;
constexpr std::size_t kPageCount = (std::size_t{1} << kIndexBits) / kPageSlots;

// A recursive lock whose owner and waiters are known, so that deleting a busy
// section can be refused and a Leave by a thread that does not own it ignored.
// Slots live as long as the process, so looking one up needs no lock.
struct Slot {
    std::mutex m;
    std::condition_variable freed;
    CriticalSection::Handle handle = 0;  // the live handle naming this slot; 0 = free
    std::thread::id owner;
    unsigned depth = 0;
    unsigned waiters = 0;
};

struct Registry {
    std::atomic<Slot*> pages[kPageCount] = {};
    // Taken by Create and Delete only: the serial counter and the free slots.
    std::mutex lock;
    std::vector<std::uint32_t> freeSlots;
    std::uint32_t nextSlot = 1;  // index 0 is never used
    std::uint64_t nextSerial = 1;
};

Registry& registry() {
    static Registry* r = new Registry;  // outlives every static CriticalSection
    return *r;
}

// The slot a handle points at, without any lock; whether the handle is still
// live is decided under the slot's own mutex.
Slot* SlotOf(CriticalSection::Handle h) {
    if (h == 0)
        return nullptr;
    const std::uint64_t index = h & kIndexMask;
    Slot* page = registry().pages[index / kPageSlots].load(std::memory_order_acquire);
    return page == nullptr ? nullptr : &page[index % kPageSlots];
}

}  // namespace

CriticalSection::CriticalSection() {
    Create();
}

CriticalSection::CriticalSection(const CriticalSection& other) : section_(other.section_) {}

CriticalSection& CriticalSection::operator=(const CriticalSection& other) {
    section_ = other.section_;
    return *this;
}

CriticalSection::~CriticalSection() {
    Delete();
}

CriticalSection::Handle CriticalSection::Create() {
    if (section_ != 0)
        Delete();
    Registry& r = registry();
    Handle h = 0;
    Slot* slot = nullptr;
    {
        std::lock_guard g(r.lock);
        std::uint32_t index;
        if (!r.freeSlots.empty()) {
            index = r.freeSlots.back();
            r.freeSlots.pop_back();
        } else {
            if (r.nextSlot > kIndexMask)
                return 0;  // no slot left: the section stays dead
            index = r.nextSlot++;
        }
        std::atomic<Slot*>& page = r.pages[index / kPageSlots];
        if (page.load(std::memory_order_relaxed) == nullptr) {
            page.store(new Slot[kPageSlots], std::memory_order_release);
        }
        h = static_cast<Handle>((r.nextSerial++ << kIndexBits) | index);
        slot = &page.load(std::memory_order_relaxed)[index % kPageSlots];
    }
    {
        std::lock_guard sg(slot->m);
        slot->handle = h;
        slot->owner = {};
        slot->depth = 0;
        slot->waiters = 0;
    }
    section_ = h;
    return h;
}

bool CriticalSection::Delete() {
    if (section_ == 0)
        return true;
    Slot* slot = SlotOf(section_);
    if (slot == nullptr)
        return false;
    {
        std::lock_guard sg(slot->m);
        if (slot->handle != section_)
            return false;
        if (slot->depth != 0 || slot->waiters != 0)
            return false;
        slot->handle = 0;
    }
    {
        Registry& r = registry();
        std::lock_guard g(r.lock);
        r.freeSlots.push_back(static_cast<std::uint32_t>(section_ & kIndexMask));
    }
    section_ = 0;
    return true;
}

void CriticalSection::Enter() {
    const Handle h = section_;
    Slot* slot = SlotOf(h);
    if (slot == nullptr)
        return;
    const auto me = std::this_thread::get_id();
    std::unique_lock g(slot->m);
    if (slot->handle != h)
        return;
    if (slot->depth != 0 && slot->owner == me) {
        ++slot->depth;
        return;
    }
    if (slot->depth != 0) {
        ++slot->waiters;
        // Delete refuses a section with waiters, so the handle stays live here.
        slot->freed.wait(g, [&] { return slot->depth == 0; });
        --slot->waiters;
    }
    slot->owner = me;
    slot->depth = 1;
}

unsigned CriticalSection::WaitingThreads() const {
    Slot* slot = SlotOf(section_);
    if (slot == nullptr)
        return 0;
    std::lock_guard g(slot->m);
    return slot->handle == section_ ? slot->waiters : 0;
}

void CriticalSection::Leave() {
    const Handle h = section_;
    Slot* slot = SlotOf(h);
    if (slot == nullptr)
        return;
    std::unique_lock g(slot->m);
    if (slot->handle != h || slot->depth == 0 || slot->owner != std::this_thread::get_id())
        return;
    if (--slot->depth == 0) {
        slot->owner = {};
        const bool wake = slot->waiters != 0;
        g.unlock();
        if (wake)
            slot->freed.notify_one();
    }
}

}  // namespace clickvane
