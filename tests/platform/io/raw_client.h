// A blocking IPv4 client on 127.0.0.1 for the network tests. Every wait is
// bounded by a receive time-out, so a server that misbehaves fails a test
// instead of hanging it.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace clickvane::testing {

// The few places where Windows sockets differ from POSIX ones.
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
inline void Close(Fd fd) { ::closesocket(fd); }
inline bool LastWasReset() { return WSAGetLastError() == WSAECONNRESET; }
using Length = int;
using Transferred = int;
#else
using Fd = int;
constexpr Fd kNone = -1;
constexpr int kNoSignal = MSG_NOSIGNAL;
inline Fd Open() { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }
inline void SetTimeouts(Fd fd, int timeoutMs) {
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}
inline void Close(Fd fd) { ::close(fd); }
inline bool LastWasReset() { return errno == ECONNRESET; }
using Length = std::size_t;
using Transferred = ssize_t;
#endif
}  // namespace rawsocket

class RawClient {
public:
    explicit RawClient(std::uint16_t port, int timeoutMs = 5000) {
        fd_ = rawsocket::Open();
        rawsocket::SetTimeouts(fd_, timeoutMs);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    }
    ~RawClient() { Close(); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return connected_; }

    std::uint16_t LocalPort() const {
        sockaddr_in sa{};
        socklen_t len = sizeof sa;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
        return ntohs(sa.sin_port);
    }

    bool SendAll(const std::vector<std::uint8_t>& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            rawsocket::Transferred n =
                ::send(fd_, reinterpret_cast<const char*>(bytes.data()) + done,
                       static_cast<rawsocket::Length>(bytes.size() - done), rawsocket::kNoSignal);
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Up to `count` bytes; fewer when the peer closed or the time-out passed.
    std::vector<std::uint8_t> ReceiveExactly(std::size_t count) {
        std::vector<std::uint8_t> out(count);
        std::size_t done = 0;
        while (done < count) {
            rawsocket::Transferred n =
                ::recv(fd_, reinterpret_cast<char*>(out.data()) + done,
                       static_cast<rawsocket::Length>(count - done), 0);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        out.resize(done);
        return out;
    }

    // True when the server closed the connection (end of stream or reset)
    // before the time-out.
    bool WaitClosedByPeer() {
        char b[4096];
        for (;;) {
            rawsocket::Transferred n = ::recv(fd_, b, sizeof b, 0);
            if (n == 0) return true;
            if (n < 0) return rawsocket::LastWasReset();
        }
    }

    // Closes with a reset instead of an orderly end of stream.
    void Abort() {
        linger l{1, 0};
        setsockopt(fd_, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof l);
        Close();
    }

    void Close() {
        if (fd_ != rawsocket::kNone) rawsocket::Close(fd_);
        fd_ = rawsocket::kNone;
    }

private:
    rawsocket::Fd fd_ = rawsocket::kNone;
    bool connected_ = false;
};

// Polls until pred() holds or timeoutMs passed; returns pred() at the end.
inline bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 5000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline) return pred();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A port that was free a moment ago on 127.0.0.1.
inline std::uint16_t FreeLoopbackPort() {
    rawsocket::Fd fd = rawsocket::Open();
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    rawsocket::Close(fd);
    return ntohs(sa.sin_port);
}

inline std::vector<std::uint8_t> PatternBytes(std::size_t count, std::uint32_t seed) {
    std::vector<std::uint8_t> out(count);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x);
    }
    return out;
}

}  // namespace clickvane::testing
