// Plain blocking IPv4 sockets on 127.0.0.1 for tests and benchmarks: the few
// places where Windows sockets differ from POSIX ones, and a port that was
// free a moment ago. Nothing here talks to any other address.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace clickvane::testing {

namespace rawsocket {
#ifdef _WIN32
using Fd = SOCKET;
constexpr Fd kNone = INVALID_SOCKET;
constexpr int kNoSignal = 0;
inline Fd Open() {
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
    return ::socket(AF_INET, SOCK_STREAM, 0);
}
inline void SetTimeouts(Fd fd, int timeoutMs) {
    DWORD ms = static_cast<DWORD>(timeoutMs);
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
}
inline void Close(Fd fd) {
    ::closesocket(fd);
}
inline bool LastWasReset() {
    return WSAGetLastError() == WSAECONNRESET;
}
// True when bytes (or the end of the stream) can be read within `waitMs`.
inline bool Readable(Fd fd, int waitMs) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    timeval tv{waitMs / 1000, (waitMs % 1000) * 1000};
    return ::select(0, &set, nullptr, nullptr, &tv) > 0;
}
using Length = int;
using Transferred = int;
#else
using Fd = int;
constexpr Fd kNone = -1;
constexpr int kNoSignal = MSG_NOSIGNAL;
inline Fd Open() {
    return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
}
inline void SetTimeouts(Fd fd, int timeoutMs) {
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}
inline void Close(Fd fd) {
    ::close(fd);
}
inline bool LastWasReset() {
    return errno == ECONNRESET;
}
inline bool Readable(Fd fd, int waitMs) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, waitMs) > 0;
}
using Length = std::size_t;
using Transferred = ssize_t;
#endif

// 127.0.0.1 on `port` (0: the system picks).
inline sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return sa;
}
}  // namespace rawsocket

// A port on 127.0.0.1 that was free a moment ago (0 when none could be bound).
inline std::uint16_t FreeLoopbackPort() {
    // Drawn below the ranges the systems hand out to client sockets (Linux
    // 32768-60999, Windows 49152-65535): a port taken from those could be
    // given to another test's client before the server binds it, while
    // floods of connections run in parallel. Free means bindable on every
    // interface, as the program binds it.
    constexpr std::uint32_t kFirst = 20000;
    constexpr std::uint32_t kCount = 12000;
    static std::atomic<std::uint32_t> draw{static_cast<std::uint32_t>(
        std::chrono::steady_clock::now().time_since_epoch().count() ^
        (static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&draw)) >> 4))};
    for (int attempt = 0; attempt < 200; ++attempt) {
        const std::uint32_t x = draw.fetch_add(2654435761u) * 2246822519u;
        const auto port = static_cast<std::uint16_t>(kFirst + (x >> 8) % kCount);
        rawsocket::Fd fd = rawsocket::Open();
        if (fd == rawsocket::kNone)
            return 0;
        sockaddr_in sa = rawsocket::Loopback(port);
        sa.sin_addr.s_addr = htonl(INADDR_ANY);
        const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
        rawsocket::Close(fd);
        if (bound)
            return port;
    }
    return 0;
}

}  // namespace clickvane::testing
