/*
 * Keeps numbered client entries, each with connection details, a call timer and a byte buffer that
 * gathers a body over several calls. Allocate has to come first; after it, the per-entry methods
 * look their number up through Entry and fall back to a neutral result when it gives null. The
 * busy flag is separate from the entries, and only its methods take lock_ here.
 */
#include "net/http/client_table.h"

#include "sys/clock.h"

namespace clickvane {
namespace {
// A table that was never sized still has a few empty entries, but refuses
// every number until Allocate sets the count.
constexpr int kPlaceholderEntries = 9;
}  // namespace

ClientTable::ClientTable() : entries_(kPlaceholderEntries) {}

ClientEntry* ClientTable::Entry(int n) {
    // Numbers start at 1, so entry 1 is index 0 and 0 is refused.
    if (n < 1 || n > count_ || n > static_cast<int>(entries_.size()))
        return nullptr;
    return &entries_[static_cast<size_t>(n - 1)];
}

const ClientEntry* ClientTable::Entry(int n) const {
    return const_cast<ClientTable*>(this)->Entry(n);
}

int ClientTable::Allocate(int capacity) {
    // A positive count is final, which keeps pointers from Entry valid afterwards. A capacity of 0
    // or less leaves the count at 0, so sizing can be tried again.
    if (count_ != 0)
        return 0;
    if (capacity < 0)
        capacity = 0;
    entries_.assign(static_cast<size_t>(capacity), ClientEntry{});
    count_ = capacity;
    return 1;
}

int ClientTable::OpenEntry(int n, int id, const std::string& address, int port,
                           std::int64_t socket) {
    ClientEntry* e = Entry(n);
    if (e == nullptr)
        return 0;
    e->inUse = true;
    e->id = id;
    e->address = address;
    e->port = port;
    e->socket = socket;
    return 1;
}

int ClientTable::CloseEntry(int n) {
    ClientEntry* e = Entry(n);
    if (e == nullptr)
        return 0;
    if (e->inUse) {
        e->inUse = false;
        e->timed = false;
    }
    // Swapping with a temporary gives the memory back, where clear() would keep the capacity. The
    // address, port and socket stay readable after closing.
    std::vector<std::uint8_t>().swap(e->data);
    return 1;
}

std::uint32_t ClientTable::MillisSinceLastCall(int n) {
    ClientEntry* e = Entry(n);
    if (e == nullptr)
        return kFirstCallMillis;
    const std::uint32_t now = UptimeMillis();
    std::uint32_t result = kFirstCallMillis;
    // With the last call at 0xFFFFFFF0 and now at 0x10, the difference is 32.
    if (e->timed)
        result = now - e->lastCall;  // unsigned: survives the 32-bit wrap
    e->timed = true;
    e->lastCall = now;
    return result;
}

int ClientTable::EntryCount() const {
    return count_;
}

std::string ClientTable::EntryAddress(int n) const {
    const ClientEntry* e = Entry(n);
    return e ? e->address : std::string();
}

int ClientTable::EntryPort(int n) const {
    const ClientEntry* e = Entry(n);
    return e ? e->port : 0;
}

std::int64_t ClientTable::EntrySocket(int n) const {
    const ClientEntry* e = Entry(n);
    return e ? e->socket : 0;
}

int ClientTable::SetEntryData(int n, const std::vector<std::uint8_t>& bytes) {
    ClientEntry* e = Entry(n);
    if (e == nullptr)
        return 0;
    e->data = bytes;
    return 1;
}

int ClientTable::AppendEntryData(int n, const std::vector<std::uint8_t>& bytes) {
    ClientEntry* e = Entry(n);
    if (e == nullptr)
        return 0;
    e->data.insert(e->data.end(), bytes.begin(), bytes.end());
    return 1;
}

int ClientTable::TakeEntryData(int n, std::vector<std::uint8_t>& bytes) {
    ClientEntry* e = Entry(n);
    if (e == nullptr)
        return 0;
    // The held bytes go in front of the caller's: held "ab" and passed "cd" come back as "abcd",
    // and the entry's buffer is left empty.
    std::vector<std::uint8_t> whole = std::move(e->data);
    e->data.clear();
    whole.insert(whole.end(), bytes.begin(), bytes.end());
    bytes = std::move(whole);
    return 0;
}

int ClientTable::CollectBody(int n, int phase, std::vector<std::uint8_t>& bytes) {
    ClientEntry* e = Entry(n);
    // Phase 0 replaces the buffer, so what it holds does not count against the limit. In the later
    // phases, a limit of 10 with 7 held leaves room for 3, and a passed 5 bytes are cut to 3 in
    // the caller's own vector. The comparison before subtracting keeps the unsigned room from
    // wrapping.
    const std::size_t held = (e != nullptr && phase != 0) ? e->data.size() : 0;
    const std::size_t room = held < bodyLimit_ ? bodyLimit_ - held : 0;
    if (bytes.size() > room)
        bytes.resize(room);
    switch (phase) {
        case 0:
            return SetEntryData(n, bytes);
        case 1:
            return AppendEntryData(n, bytes);
        case 2:
            return TakeEntryData(n, bytes);
        default:
            return 0;
    }
}

int ClientTable::IsBusy() {
    SectionGuard g(lock_);
    return busy_ ? 1 : 0;
}

void ClientTable::SetBusy() {
    SectionGuard g(lock_);
    busy_ = true;
}

void ClientTable::ClearBusy() {
    SectionGuard g(lock_);
    busy_ = false;
}

}  // namespace clickvane
