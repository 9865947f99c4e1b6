// ClientTable: the application's per-connection notebook kept beside an
// HttpServer. One entry per connection number with the client's address, port
// and socket, a buffer in which POST pieces are put together, and a stopwatch.
// Only the table-wide busy flag is locked; entries belong to the events of
// their own connection number, which never overlap. The table does nothing on
// its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sys/critical_section.h"

namespace clickvane {

struct ClientEntry {
    bool inUse = false;
    bool timed = false;  // lastCall holds a call
    int id = 0;
    std::uint32_t lastCall = 0;
    std::string address;
    int port = 0;
    std::int64_t socket = 0;
    std::vector<std::uint8_t> data;
};

class ClientTable {
  public:
    // Returned by MillisSinceLastCall for a first call or an unknown entry.
    static constexpr std::uint32_t kFirstCallMillis = 10000;
    // CollectBody keeps at most this much of a body unless SetBodyLimit says
    // otherwise; the rest is dropped.
    static constexpr std::size_t kBodyPrefixBytes = 65536;

    ClientTable();

    int Allocate(int capacity);
    int OpenEntry(int n, int id, const std::string& address, int port, std::int64_t socket);
    // Also gives back the memory of the entry's data.
    int CloseEntry(int n);
    std::uint32_t MillisSinceLastCall(int n);
    int EntryCount() const;
    std::string EntryAddress(int n) const;
    int EntryPort(int n) const;
    std::int64_t EntrySocket(int n) const;
    int SetEntryData(int n, const std::vector<std::uint8_t>& bytes);
    int AppendEntryData(int n, const std::vector<std::uint8_t>& bytes);
    // bytes = stored data followed by bytes; the stored data is emptied.
    int TakeEntryData(int n, std::vector<std::uint8_t>& bytes);
    // Phase 0 starts a body, 1 appends to it, 2 hands the body back in bytes
    // (result 0); any other phase does nothing and gives 0. Only the first
    // bodyLimit() bytes of a body are kept, so a client cannot make the table
    // hold more than that per entry.
    int CollectBody(int n, int phase, std::vector<std::uint8_t>& bytes);
    // The most CollectBody keeps of one body (at least 1 byte).
    void SetBodyLimit(std::size_t bytes) { bodyLimit_ = bytes > 0 ? bytes : 1; }
    std::size_t bodyLimit() const { return bodyLimit_; }
    int IsBusy();
    void SetBusy();
    void ClearBusy();

  private:
    ClientEntry* Entry(int n);
    const ClientEntry* Entry(int n) const;

    int count_ = 0;
    CriticalSection lock_;
    bool busy_ = false;
    std::vector<ClientEntry> entries_;  // entries_[0] is entry 1
    std::size_t bodyLimit_ = kBodyPrefixBytes;
};

}  // namespace clickvane
