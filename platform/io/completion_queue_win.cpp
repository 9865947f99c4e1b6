// The completion queue on Windows: one I/O completion port per queue, AcceptEx,
// WSARecv and WSASend on overlapped sockets. The port delivers each posted
// operation's completion itself, also for operations that finished at once, so
// no thread of this layer runs between the system and the waiters.
//
// The caller's Operation has no room for an OVERLAPPED, so every posted
// operation gets a record of its own that the port hands back; the waiter that
// takes it turns it into a Completion and frees it. Closing a queue cancels
// the I/O of its sockets and takes back every record before it returns, so no
// caller buffer is touched afterwards.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mswsock.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/io/completion_queue.h"
#include "platform/io/completion_queue_shared.h"

namespace clickvane::io {
namespace {

// Completion keys: what a packet taken from the port is.
constexpr ULONG_PTR kKeyIo = 1;      // an overlapped socket operation (a Record)
constexpr ULONG_PTR kKeyPosted = 2;  // a Completion handed in by PostCompletion
constexpr ULONG_PTR kKeyWake = 3;    // the queue was closed; passed on from waiter to waiter

// Room AcceptEx needs for each of the two addresses.
constexpr DWORD kAcceptAddressRoom = sizeof(sockaddr_in) + 16;
// How long closing a queue waits for the cancelled operations to come back.
constexpr DWORD kCloseDrainMs = 5000;

void EnsureWinsock() {
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
}

struct SocketEntry;

}  // namespace

struct detail::Queue {
    QueueHandle handle = 0;
    HANDLE port = nullptr;
    std::atomic<bool> closed{false};
    std::atomic<long long> outstanding{0};  // records issued and not yet taken back
    std::atomic<int> parked{0};             // threads blocked on the port in WaitForCompletion

    ~Queue() {
        if (port != nullptr)
            CloseHandle(port);
    }
};

namespace {

using detail::Queue;

enum class Kind : std::uint8_t { kAccept, kReceive, kSend };

// One posted operation. The OVERLAPPED comes first so that the pointer the
// port hands back is the record's.
struct Record {
    OVERLAPPED ov{};
    Kind kind = Kind::kReceive;
    Operation* operation = nullptr;
    std::shared_ptr<SocketEntry> socket;        // accept: the listener
    std::shared_ptr<SocketEntry> acceptSocket;  // accept only
    std::shared_ptr<Queue> queue;
    std::uint8_t addresses[2 * kAcceptAddressRoom] = {};
};

// One socket of this layer: the shared fields and the operations out on it.
struct SocketEntry : detail::SocketCore {
    bool accepted = false;           // took a client
    bool associated = false;         // native is tied to queue's port
    bool receivePending = false;     // at most one receive at a time
    std::vector<Record*> accepts;    // listener: its AcceptEx calls in flight
    Record* acceptRecord = nullptr;  // accept socket: that accept
};

const auto FindSocket = detail::FindEntry<SocketEntry>;

// Windows Sockets and system error numbers (a failed completion reports the
// latter) to the layer's results.
IoResult FromError(DWORD err) {
    return detail::ResultOfError(
        err, {
                 {IoResult::kConnectionGone,
                  {WSAECONNRESET, ERROR_NETNAME_DELETED, WSAENOTCONN, WSAESHUTDOWN, WSAENETRESET,
                   WSAEDISCON, ERROR_BROKEN_PIPE, ERROR_GRACEFUL_DISCONNECT}},
                 {IoResult::kConnectionAborted, {WSAECONNABORTED, ERROR_CONNECTION_ABORTED}},
                 {IoResult::kTimedOut,
                  {WSAETIMEDOUT, ERROR_SEM_TIMEOUT, WSAEHOSTUNREACH, WSAENETUNREACH,
                   ERROR_HOST_UNREACHABLE, ERROR_NETWORK_UNREACHABLE}},
                 {IoResult::kInvalidHandle, {WSAENOTSOCK, WSAEBADF, ERROR_INVALID_HANDLE}},
                 {IoResult::kAborted, {ERROR_OPERATION_ABORTED}},
             });
}

bool QueueOpen(const SocketEntry& e) {
    return e.queue && !e.queue->closed.load();
}

// Issues nothing; takes back a record whose call failed at once (no packet comes).
void Withdraw(Record* r) {
    r->queue->outstanding.fetch_sub(1);
    delete r;
}

void FinishAccept(Record* r, DWORD err, Completion& out) {
    SocketEntry& l = *r->socket;
    SocketEntry& a = *r->acceptSocket;
    std::lock_guard gl(l.m);
    l.accepts.erase(std::remove(l.accepts.begin(), l.accepts.end(), r), l.accepts.end());
    std::lock_guard ga(a.m);
    if (a.acceptRecord == r) {
        a.acceptRecord = nullptr;
        a.waitingOn = 0;
    }
    out.socket = a.handle;
    if (a.closed || l.closed) {
        // Either side was closed while the accept was out; a client it may
        // have taken leaves with the closed socket.
        out.result = IoResult::kAborted;
        return;
    }
    if (err != 0) {
        out.result = FromError(err);
        return;
    }
    SOCKET listener = l.native;
    setsockopt(a.native, SOL_SOCKET, SO_UPDATE_ACCEPT_CONTEXT,
               reinterpret_cast<const char*>(&listener), sizeof listener);
    // Each send leaves as it is queued: the last, partial segment of a
    // response is not held back until the client has acknowledged everything
    // before it.
    BOOL noDelay = TRUE;
    setsockopt(a.native, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay),
               sizeof noDelay);
    a.accepted = true;
    if (!a.queue)
        a.queue = l.queue;
    detail::TieToQueue(a);
    sockaddr* local = nullptr;
    sockaddr* remote = nullptr;
    int localLen = 0;
    int remoteLen = 0;
    GetAcceptExSockaddrs(r->addresses, 0, kAcceptAddressRoom, kAcceptAddressRoom, &local, &localLen,
                         &remote, &remoteLen);
    if (remote != nullptr && remoteLen > 0) {
        std::memcpy(out.remoteAddress, remote,
                    std::min<std::size_t>(static_cast<std::size_t>(remoteLen), kSocketAddressSize));
    }
    out.result = IoResult::kOk;
}

void FinishTransfer(Record* r, DWORD transferred, DWORD err, Completion& out) {
    SocketEntry& e = *r->socket;
    std::lock_guard g(e.m);
    out.socket = e.handle;
    if (r->kind == Kind::kReceive) {
        e.receivePending = false;
    } else {
        r->operation->done = transferred;
        // The port reports a send once, when it has finished: its bytes are
        // counted off (or the count cleared) as its completion is taken.
        if (r->operation->unsent != nullptr) {
            if (err == 0) {
                r->operation->unsent->fetch_sub(static_cast<std::int32_t>(transferred));
            } else {
                r->operation->unsent->store(0);
            }
            if (r->operation->unsentSignal != nullptr)
                r->operation->unsentSignal->Notify();
        }
    }
    if (err == 0) {
        out.result = IoResult::kOk;
    } else if (e.closed) {
        out.result = IoResult::kConnectionGone;
    } else {
        out.result = FromError(err);
        if (out.result == IoResult::kAborted)
            out.result = IoResult::kConnectionGone;
    }
}

// Turns a record the port handed back into a completion and frees the record.
void Finish(Record* r, DWORD transferred, DWORD err, Completion& out) {
    out = Completion{};
    out.operation = r->operation;
    out.transferred = transferred;
    if (r->kind == Kind::kAccept) {
        out.transferred = 0;
        FinishAccept(r, err, out);
    } else {
        FinishTransfer(r, transferred, err, out);
    }
    Withdraw(r);
}

struct Packet {
    bool got = false;  // false: nothing within the time given
    DWORD transferred = 0;
    ULONG_PTR key = 0;
    OVERLAPPED* ov = nullptr;
    DWORD err = 0;
};

Packet Take(Queue& q, DWORD timeoutMs) {
    Packet p;
    BOOL ok = GetQueuedCompletionStatus(q.port, &p.transferred, &p.key, &p.ov, timeoutMs);
    if (!ok)
        p.err = GetLastError();
    p.got = p.ov != nullptr || p.key == kKeyWake;
    return p;
}

// Frees what a packet carries without delivering it (the queue is closed).
void Drop(const Packet& p) {
    if (p.key == kKeyPosted) {
        delete reinterpret_cast<Completion*>(p.ov);
    } else if (p.key == kKeyIo && p.ov != nullptr) {
        Completion ignored;
        Finish(reinterpret_cast<Record*>(p.ov), p.transferred, p.err, ignored);
    }
}

void Wake(Queue& q) {
    PostQueuedCompletionStatus(q.port, 0, kKeyWake, nullptr);
}

}  // namespace

namespace detail {

bool TieToQueue(SocketCore& core) {
    auto& e = static_cast<SocketEntry&>(core);
    if (e.associated || e.native == INVALID_SOCKET || !e.queue)
        return true;
    if (CreateIoCompletionPort(reinterpret_cast<HANDLE>(e.native), e.queue->port, kKeyIo, 0) ==
        nullptr) {
        return false;
    }
    e.associated = true;
    return true;
}

IoResult EnsureNativeSocket(SocketCore& e) {
    if (e.native != INVALID_SOCKET)
        return IoResult::kOk;
    SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                          WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET)
        return FromError(WSAGetLastError());
    e.native = s;
    if (!TieToQueue(e))
        return IoResult::kFailed;
    return IoResult::kOk;
}

IoResult LastSocketError() {
    return FromError(static_cast<DWORD>(WSAGetLastError()));
}

std::int64_t NativeBytesWaiting(NativeSocket s) {
    u_long count = 0;
    return ioctlsocket(s, FIONREAD, &count) == 0 ? static_cast<std::int64_t>(count) : -1;
}

void EndOperationsLocked(SocketCore& e) {
    // Pending operations complete with "aborted"; the waiter that takes them
    // reports each as its kind's failure on a closed socket.
    if (e.native != INVALID_SOCKET)
        CancelIoEx(reinterpret_cast<HANDLE>(e.native), nullptr);
}

void WithdrawAcceptLocked(SocketCore& core, SocketCore& closed) {
    auto& l = static_cast<SocketEntry&>(core);
    // The record is still out only while the listener lists it.
    auto it = std::find_if(l.accepts.begin(), l.accepts.end(),
                           [&](Record* r) { return r->acceptSocket.get() == &closed; });
    if (it != l.accepts.end() && l.native != INVALID_SOCKET)
        CancelIoEx(reinterpret_cast<HANDLE>(l.native), &(*it)->ov);
}

IoResult PostAcceptLocked(const std::shared_ptr<SocketCore>& listener,
                          const std::shared_ptr<SocketCore>& acceptSocket, Operation* operation) {
    auto l = std::static_pointer_cast<SocketEntry>(listener);
    auto a = std::static_pointer_cast<SocketEntry>(acceptSocket);
    if (!QueueOpen(*l))
        return IoResult::kInvalidHandle;
    std::lock_guard ga(a->m);
    if (a->closed)
        return IoResult::kInvalidHandle;
    // A socket that already carries a connection, an address or an accept, or
    // belongs to another queue, cannot take a client.
    if (a->accepted || a->bound || a->listening || a->waitingOn != 0 ||
        (a->queue && a->queue != l->queue)) {
        return IoResult::kRetryWithNewSocket;
    }
    if (IoResult r = EnsureNativeSocket(*a); r != IoResult::kOk)
        return r;
    auto* r = new Record;
    r->kind = Kind::kAccept;
    r->operation = operation;
    r->socket = l;
    r->acceptSocket = a;
    r->queue = l->queue;
    operation->acceptSocket = a->handle;
    operation->done = 0;
    r->queue->outstanding.fetch_add(1);
    DWORD received = 0;
    if (!AcceptEx(l->native, a->native, r->addresses, 0, kAcceptAddressRoom, kAcceptAddressRoom,
                  &received, &r->ov)) {
        int err = WSAGetLastError();
        if (err != ERROR_IO_PENDING) {
            Withdraw(r);
            return err == WSAEINVAL ? IoResult::kRetryWithNewSocket : FromError(err);
        }
    }
    l->accepts.push_back(r);
    a->waitingOn = l->handle;
    a->acceptRecord = r;
    return IoResult::kPending;
}

void CloseNativeSocket(NativeSocket s) {
    closesocket(s);
}

// On Windows the option would let a second listener take over a port in use;
// a restarted server may bind at once without it.
const bool kReuseAddressOnBind = false;

}  // namespace detail

QueueHandle CreateCompletionQueue() {
    EnsureWinsock();
    auto q = std::make_shared<Queue>();
    q->port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0);
    if (q->port == nullptr)
        return 0;
    return detail::Queues().Add(q);
}

IoResult CloseCompletionQueue(QueueHandle queue) {
    auto q = detail::Queues().Find(queue);
    if (!q)
        return IoResult::kInvalidHandle;
    detail::Queues().Remove(queue);
    if (q->closed.exchange(true))
        return IoResult::kInvalidHandle;
    Wake(*q);
    // Every operation still out on a socket of this queue is cancelled and
    // taken back here or by a waiter, so that none touches caller memory later.
    for (auto& e : detail::Sockets().Snapshot()) {
        std::lock_guard g(e->m);
        if (e->queue == q && e->native != INVALID_SOCKET) {
            CancelIoEx(reinterpret_cast<HANDLE>(e->native), nullptr);
        }
    }
    bool sawWake = false;
    DWORD start = GetTickCount();
    while (q->outstanding.load() > 0 && GetTickCount() - start < kCloseDrainMs) {
        Packet p = Take(*q, 50);
        if (!p.got)
            continue;
        if (p.key == kKeyWake) {
            sawWake = true;
            continue;
        }
        Drop(p);
    }
    if (sawWake)
        Wake(*q);
    return IoResult::kOk;
}

bool WaitForCompletion(QueueHandle queue, Completion& out) {
    auto q = detail::Queues().Find(queue);
    if (!q) {
        out = Completion{};
        out.result = IoResult::kInvalidHandle;
        return false;
    }
    for (;;) {
        if (q->closed.load())
            break;
        q->parked.fetch_add(1);
        Packet p = Take(*q, INFINITE);
        q->parked.fetch_sub(1);
        if (!p.got) {
            // The port itself failed; nothing more will come from it.
            break;
        }
        if (p.key == kKeyWake) {
            Wake(*q);  // for the next waiter
            break;
        }
        if (q->closed.load()) {
            Drop(p);
            continue;
        }
        if (p.key == kKeyPosted) {
            auto* posted = reinterpret_cast<Completion*>(p.ov);
            out = *posted;
            delete posted;
            return true;
        }
        Finish(reinterpret_cast<Record*>(p.ov), p.transferred, p.err, out);
        return true;
    }
    out = Completion{};
    out.result = IoResult::kQueueClosed;
    return false;
}

// The system's port hands completions to its waiters itself; nothing is kept.
void HandBackCompletions() {}

IoResult PostCompletion(QueueHandle queue, const Completion& completion) {
    auto q = detail::Queues().Find(queue);
    if (!q || q->closed.load())
        return IoResult::kInvalidHandle;
    auto* copy = new Completion(completion);
    if (!PostQueuedCompletionStatus(q->port, 0, kKeyPosted, reinterpret_cast<OVERLAPPED*>(copy))) {
        delete copy;
        return IoResult::kFailed;
    }
    return IoResult::kOk;
}

SocketHandle CreateSocket() {
    EnsureWinsock();
    return detail::Sockets().Add(std::make_shared<SocketEntry>());
}

namespace {

IoResult PostTransfer(SocketHandle socket, Operation* operation, Kind kind) {
    auto e = FindSocket(socket);
    if (!e)
        return IoResult::kInvalidHandle;
    std::lock_guard g(e->m);
    if (e->closed || e->native == INVALID_SOCKET || !QueueOpen(*e) || !e->associated) {
        return IoResult::kInvalidHandle;
    }
    if (kind == Kind::kReceive && e->receivePending)
        return IoResult::kFailed;
    auto* r = new Record;
    r->kind = kind;
    r->operation = operation;
    r->socket = e;
    r->queue = e->queue;
    r->queue->outstanding.fetch_add(1);
    WSABUF buf;
    buf.buf = reinterpret_cast<char*>(operation->buffer);
    buf.len = operation->length;
    DWORD bytes = 0;
    int rc;
    if (kind == Kind::kReceive) {
        DWORD flags = 0;
        rc = WSARecv(e->native, &buf, 1, &bytes, &flags, &r->ov, nullptr);
    } else {
        operation->done = 0;
        rc = WSASend(e->native, &buf, 1, &bytes, 0, &r->ov, nullptr);
    }
    IoResult result = IoResult::kOk;
    if (rc != 0) {
        int err = WSAGetLastError();
        if (err != WSA_IO_PENDING) {
            Withdraw(r);
            return FromError(static_cast<DWORD>(err));
        }
        result = IoResult::kPending;
    }
    if (kind == Kind::kReceive)
        e->receivePending = true;
    return result;
}

}  // namespace

IoResult PostReceive(SocketHandle socket, Operation* operation) {
    if (operation == nullptr || operation->buffer == nullptr)
        return IoResult::kFailed;
    return PostTransfer(socket, operation, Kind::kReceive);
}

IoResult PostSend(SocketHandle socket, Operation* operation) {
    if (operation == nullptr || operation->file != kNoFile ||
        (operation->buffer == nullptr && operation->length != 0)) {
        return IoResult::kFailed;
    }
    return PostTransfer(socket, operation, Kind::kSend);
}

std::uint32_t SendNow(SocketHandle, const Operation&) {
    return 0;
}

// Sends from files are not written for this platform yet; callers read the
// file into memory instead.
bool FileSendsSupported() {
    return false;
}

SharedFile::~SharedFile() {
    if (file_ != kNoFile)
        CloseHandle(reinterpret_cast<HANDLE>(file_));
}

int ParkedWaiters(QueueHandle queue) {
    auto q = detail::Queues().Find(queue);
    if (!q)
        return -1;
    return q->parked.load();
}

}  // namespace clickvane::io
