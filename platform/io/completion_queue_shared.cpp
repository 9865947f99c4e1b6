// The socket calls that are the same on both platforms: they read and set only
// the fields of SocketCore and make plain BSD socket calls, which Windows
// Sockets spells the same way.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/io/completion_queue_shared.h"

namespace clickvane::io {

using detail::kNoNativeSocket;
using detail::Needs;
using detail::SocketCore;
using detail::WithOpenSocket;

namespace detail {

// Concurrent first calls still build just one table, since the language guards the initialisation
// of a function's static.
HandleTable<SocketCore>& Sockets() {
    static auto* table = new HandleTable<SocketCore>;
    return *table;
}

HandleTable<Queue>& Queues() {
    static auto* table = new HandleTable<Queue>;
    return *table;
}

// Rows are tried in order, so a number listed in two rows takes the result of the earlier one.
IoResult ResultOfError(std::int64_t error, std::initializer_list<ErrorRow> rows) {
    for (const ErrorRow& row : rows) {
        if (std::find(row.errors.begin(), row.errors.end(), error) != row.errors.end())
            return row.result;
    }
    return IoResult::kFailed;
}

}  // namespace detail

namespace {

// Windows Sockets takes option values as const char*, while POSIX takes const void*; a char
// pointer suits both.
template <typename T>
const char* OptionBytes(const T& value) {
    return reinterpret_cast<const char*>(&value);
}

}  // namespace

// Closing runs in three steps under separate locks. The record's own lock is dropped before the
// listener's is taken, because the lock order puts the listener first and nesting them here could
// deadlock with an accept being posted. The shared pointer keeps the record alive after it leaves
// the table.
IoResult CloseSocket(SocketHandle socket) {
    auto e = detail::Sockets().Find(socket);
    if (!e)
        return IoResult::kInvalidHandle;
    SocketHandle listener = 0;
    {
        std::lock_guard g(e->m);
        // Two threads can both find the record before either removes it; the second stops here, so
        // the system socket is closed once.
        if (e->closed)
            return IoResult::kInvalidHandle;
        e->closed = true;
        // Copied under the lock because a finishing accept resets it. A copy gone stale does no
        // harm: the withdrawal looks for the accept in the listener's own list.
        listener = e->waitingOn;
        detail::EndOperationsLocked(*e);
    }
    detail::Sockets().Remove(socket);
    // An accept waiting for a client on this socket is withdrawn from its
    // listener before the system socket goes, so that no client lands on it.
    if (auto l = detail::Sockets().Find(listener)) {
        std::lock_guard g(l->m);
        detail::WithdrawAcceptLocked(*l, *e);
    }
    std::lock_guard g(e->m);
    if (e->native != kNoNativeSocket)
        detail::CloseNativeSocket(e->native);
    // Cleared so that a thread still holding the record cannot use a number the system may give to
    // a new socket.
    e->native = kNoNativeSocket;
    return IoResult::kOk;
}

bool IsOpenSocket(SocketHandle socket) {
    return WithOpenSocket(socket, Needs::kRecord, false, [](SocketCore&) { return true; });
}

IoResult BindSocket(SocketHandle socket, const std::string& dottedAddress, std::uint16_t port) {
    return WithOpenSocket(socket, Needs::kRecord, IoResult::kInvalidHandle, [&](SocketCore& e) {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        // Checked before a system socket is made, so a malformed address or a host name leaves the
        // record as it was.
        if (inet_pton(AF_INET, dottedAddress.c_str(), &sa.sin_addr) != 1)
            return IoResult::kFailed;
        if (IoResult r = detail::EnsureNativeSocket(e); r != IoResult::kOk)
            return r;
        if (detail::kReuseAddressOnBind) {
            int on = 1;
            setsockopt(e.native, SOL_SOCKET, SO_REUSEADDR, OptionBytes(on), sizeof on);
        }
        if (::bind(e.native, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0)
            return detail::LastSocketError();
        e.bound = true;
        return IoResult::kOk;
    });
}

IoResult ListenSocket(SocketHandle socket, int backlog) {
    // A socket that has no system socket yet gives kInvalidHandle here, not kFailed.
    return WithOpenSocket(socket, Needs::kNativeSocket, IoResult::kInvalidHandle,
                          [&](SocketCore& e) {
                              if (::listen(e.native, backlog < 1 ? SOMAXCONN : backlog) != 0)
                                  return detail::LastSocketError();
                              e.listening = true;
                              return IoResult::kOk;
                          });
}

IoResult SetLinger(SocketHandle socket, bool on, int seconds) {
    return WithOpenSocket(socket, Needs::kRecord, IoResult::kInvalidHandle, [&](SocketCore& e) {
        if (IoResult r = detail::EnsureNativeSocket(e); r != IoResult::kOk)
            return r;
        linger l{};
        l.l_onoff = on ? 1 : 0;
        // Windows keeps the time in 16 bits.
        l.l_linger = static_cast<decltype(l.l_linger)>(std::clamp(seconds, 0, 0xffff));
        if (setsockopt(e.native, SOL_SOCKET, SO_LINGER, OptionBytes(l), sizeof l) != 0)
            return detail::LastSocketError();
        return IoResult::kOk;
    });
}

std::uint16_t LocalPort(SocketHandle socket) {
    return WithOpenSocket(socket, Needs::kNativeSocket, std::uint16_t{0}, [](SocketCore& e) {
        sockaddr_in sa{};
        socklen_t len = sizeof sa;
        // After a bind to port 0 this tells the port the system picked.
        if (getsockname(e.native, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
            return std::uint16_t{0};
        return static_cast<std::uint16_t>(ntohs(sa.sin_port));
    });
}

IoResult AssociateSocket(SocketHandle socket, QueueHandle queue) {
    auto q = detail::Queues().Find(queue);
    if (!q)
        return IoResult::kInvalidHandle;
    return WithOpenSocket(socket, Needs::kRecord, IoResult::kInvalidHandle, [&](SocketCore& e) {
        if (e.queue == q)
            return IoResult::kOk;
        if (e.queue)
            return IoResult::kFailed;
        // Set before the call because TieToQueue reads it, and undone on failure so that the
        // socket can be associated again. A record without a system socket passes here and is tied
        // once it gets one.
        e.queue = q;
        if (!detail::TieToQueue(e)) {
            e.queue = nullptr;
            return IoResult::kFailed;
        }
        return IoResult::kOk;
    });
}

IoResult PostAccept(SocketHandle listener, SocketHandle acceptSocket, Operation* operation) {
    if (operation == nullptr)
        return IoResult::kFailed;
    auto l = detail::Sockets().Find(listener);
    auto a = detail::Sockets().Find(acceptSocket);
    if (!l || !a)
        return IoResult::kInvalidHandle;
    std::lock_guard g(l->m);
    if (l->closed || !l->listening)
        return IoResult::kInvalidHandle;
    // The accept socket is locked and checked inside this call, while the listener's lock is held,
    // which keeps the lock order.
    return detail::PostAcceptLocked(l, a, operation);
}

// Read byte by byte, so that no system call (nor Windows Sockets started) is
// needed to tell the address.
bool RemoteAddressFromBuffer(const std::uint8_t* addressBuffer, std::string& dottedAddress,
                             std::uint16_t& port) {
    if (addressBuffer == nullptr)
        return false;
    sockaddr_in sa{};
    // Copied because the bytes may not be aligned for a sockaddr_in. A completion's zeroed address
    // fails the family test below, and the outputs stay untouched.
    std::memcpy(&sa, addressBuffer, sizeof sa);
    if (sa.sin_family != AF_INET)
        return false;
    const auto* octets = reinterpret_cast<const std::uint8_t*>(&sa.sin_addr);
    dottedAddress = std::to_string(octets[0]) + '.' + std::to_string(octets[1]) + '.' +
                    std::to_string(octets[2]) + '.' + std::to_string(octets[3]);
    const auto* portBytes = reinterpret_cast<const std::uint8_t*>(&sa.sin_port);
    // Network order puts the high byte first: 0x1F, 0x90 gives 0x1F00 | 0x90 = 8080.
    port = static_cast<std::uint16_t>(portBytes[0] << 8 | portBytes[1]);
    return true;
}

// Counts records, so sockets without a system socket are included.
std::size_t OpenSocketCount() {
    return detail::Sockets().Size();
}

std::int64_t BytesWaiting(SocketHandle socket) {
    return WithOpenSocket(socket, Needs::kNativeSocket, std::int64_t{-1},
                          [](SocketCore& e) { return detail::NativeBytesWaiting(e.native); });
}

}  // namespace clickvane::io
