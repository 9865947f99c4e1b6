// What the epoll queue (completion_queue.cpp) and the I/O completion port
// queue (completion_queue_win.cpp) keep alike, in one place: the socket and
// queue tables, the fields of a socket record that do not depend on how
// completions are made, and the socket calls built on those alone (bind,
// listen, linger, local port, association with a queue, bytes waiting, the
// client address), defined once in completion_queue_shared.cpp. Each platform
// file derives its SocketEntry from SocketCore, defines its Queue, and gives
// the few system calls declared under "Given by each platform".
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>

#include "platform/io/completion_queue.h"
#include "platform/io/handle_table.h"

namespace clickvane::io::detail {

#ifdef _WIN32
using NativeSocket = std::uintptr_t;  // a SOCKET
#else
using NativeSocket = int;  // a descriptor
#endif
// No system socket yet, or no more (INVALID_SOCKET on Windows).
constexpr NativeSocket kNoNativeSocket = static_cast<NativeSocket>(-1);

// One queue: its epoll set and waiters, or its port (one definition per platform).
struct Queue;

// The fields of a socket record that both platforms keep; each platform's
// SocketEntry derives from it. Every field of the record is guarded by `m`.
// Lock order: a listener's lock before the lock of an accept socket waiting on
// it.
struct SocketCore {
    std::mutex m;
    SocketHandle handle = 0;
    NativeSocket native = kNoNativeSocket;
    bool closed = false;
    bool bound = false;
    bool listening = false;
    std::shared_ptr<Queue> queue;
    SocketHandle waitingOn = 0;  // accept socket: the listener holding its accept
};

// The process's sockets and queues. Never destroyed, so that static
// destructors that close sockets still find them.
HandleTable<SocketCore>& Sockets();
HandleTable<Queue>& Queues();

// The results that system error numbers stand for: a row per result, listing
// the numbers that mean it. A number in no row is kFailed.
struct ErrorRow {
    IoResult result;
    std::initializer_list<std::int64_t> errors;
};
IoResult ResultOfError(std::int64_t error, std::initializer_list<ErrorRow> rows);

// What a call needs of a socket besides being open.
enum class Needs : std::uint8_t {
    kRecord,        // nothing more
    kNativeSocket,  // a system socket
    kQueue,         // a system socket and a queue
};

// fn(record) under the record's lock when `socket` names an open socket that
// has what `needs` says; `none` otherwise. Entry is the caller's own record
// type (every record in the table is one).
template <typename Entry = SocketCore, typename R, typename Fn>
R WithOpenSocket(SocketHandle socket, Needs needs, R none, Fn&& fn) {
    auto found = Sockets().Find(socket);
    if (!found)
        return none;
    auto& e = static_cast<Entry&>(*found);
    std::lock_guard g(e.m);
    if (e.closed || (needs != Needs::kRecord && e.native == kNoNativeSocket) ||
        (needs == Needs::kQueue && !e.queue)) {
        return none;
    }
    return fn(e);
}

// The record of a socket as the platform's own type; nullptr when there is none.
template <typename Entry>
std::shared_ptr<Entry> FindEntry(SocketHandle socket) {
    return std::static_pointer_cast<Entry>(Sockets().Find(socket));
}

// Given by each platform.
// Ends what is pending on a socket that was just marked closed: its
// operations complete as the layer promises (or are cancelled and complete
// later). Called with e.m held.
void EndOperationsLocked(SocketCore& e);
// Withdraws from a listener the accept that waits on a socket being closed,
// if it is still out. Called with listener.m held.
void WithdrawAcceptLocked(SocketCore& listener, SocketCore& closed);
// Hands the client that an accept is posted for to `acceptSocket`. The
// listener is open and listening; called with listener.m held.
IoResult PostAcceptLocked(const std::shared_ptr<SocketCore>& listener,
                          const std::shared_ptr<SocketCore>& acceptSocket, Operation* operation);
void CloseNativeSocket(NativeSocket s);
// Makes the system socket of a record that has none yet. Called with e.m held.
IoResult EnsureNativeSocket(SocketCore& e);
// Ties a record's system socket to its queue (the epoll set, the port), if it
// has both and is not tied yet; false when the system refuses. Called with e.m
// held.
bool TieToQueue(SocketCore& e);
// The failure of the socket call that just failed on this thread.
IoResult LastSocketError();
// Bytes that arrived at a socket and wait to be received; -1 when the system
// does not say.
std::int64_t NativeBytesWaiting(NativeSocket s);
// Whether a bound port may be taken again at once while old connections to it
// wait out their closing (Linux; on Windows the same option would let a
// second listener take a port in use, and a restarted server binds without it).
extern const bool kReuseAddressOnBind;

}  // namespace clickvane::io::detail
