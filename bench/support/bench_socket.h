// What the network benchmarks need from the system beside the engine: plain
// blocking IPv4 sockets for their clients and peers, and the process's CPU
// time, resident memory and heap in use. One form per platform.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <psapi.h>
#else
#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#endif

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/support/loopback.h"

namespace clickvane::bench {

#ifdef _WIN32
using Socket = SOCKET;
constexpr Socket kNoSocket = INVALID_SOCKET;

inline Socket OpenTcpSocket() {
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
    return ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
}
inline void CloseTcpSocket(Socket s) {
    ::closesocket(s);
}
constexpr int kShutdownSend = SD_SEND;
constexpr int kShutdownBoth = SD_BOTH;
constexpr int kSendFlags = 0;
// SO_RCVTIMEO and SO_SNDTIMEO take milliseconds.
inline DWORD SocketTimeout(int seconds) {
    return static_cast<DWORD>(seconds) * 1000;
}
inline Socket AcceptClient(Socket listener) {
    return ::accept(listener, nullptr, nullptr);
}

inline double CpuSeconds() {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
        return 0;
    auto ticks = [](const FILETIME& t) {
        return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    return static_cast<double>(ticks(kernel) + ticks(user)) / 1e7;  // 100 ns units
}

inline long ResidentKb() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return 0;
    return static_cast<long>(counters.WorkingSetSize / 1024);
}

// The bytes of the busy blocks of every heap of the process (the C runtime's
// allocator has a heap of its own beside the process heap).
inline std::size_t HeapInUse() {
    HANDLE heaps[64];
    DWORD count = GetProcessHeaps(64, heaps);
    std::size_t busy = 0;
    for (DWORD i = 0; i < count && i < 64; ++i) {
        if (!HeapLock(heaps[i]))
            continue;
        PROCESS_HEAP_ENTRY entry{};
        while (HeapWalk(heaps[i], &entry)) {
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY)
                busy += entry.cbData;
        }
        HeapUnlock(heaps[i]);
    }
    return busy;
}
#else
using Socket = int;
constexpr Socket kNoSocket = -1;

inline Socket OpenTcpSocket() {
    return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
}
inline void CloseTcpSocket(Socket s) {
    ::close(s);
}
constexpr int kShutdownSend = SHUT_WR;
constexpr int kShutdownBoth = SHUT_RDWR;
// A peer that went away ends the send with an error, not with SIGPIPE.
constexpr int kSendFlags = MSG_NOSIGNAL;
inline timeval SocketTimeout(int seconds) {
    return timeval{seconds, 0};
}
inline Socket AcceptClient(Socket listener) {
    return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

inline double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

inline long ResidentKb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    }
    return 0;
}

inline std::size_t HeapInUse() {
    return mallinfo2().uordblks + mallinfo2().hblkhd;
}
#endif

inline void ShutdownSend(Socket s) {
    ::shutdown(s, kShutdownSend);
}
inline void ShutdownBoth(Socket s) {
    ::shutdown(s, kShutdownBoth);
}
inline void SetTimeouts(Socket s, int seconds) {
    const auto timeout = SocketTimeout(seconds);
    const char* value = reinterpret_cast<const char*>(&timeout);
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, value, sizeof timeout);
    setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, value, sizeof timeout);
}
// Bytes moved by one call (at most 1 GiB, what Winsock's int length takes); 0
// or less when the stream ended or failed.
inline int ChunkOf(std::size_t size) {
    return static_cast<int>(size > 0x40000000u ? 0x40000000u : size);
}
inline long SendSome(Socket s, const std::uint8_t* data, std::size_t size) {
    return static_cast<long>(
        ::send(s, reinterpret_cast<const char*>(data), ChunkOf(size), kSendFlags));
}
inline long ReceiveSome(Socket s, std::uint8_t* data, std::size_t size) {
    return static_cast<long>(::recv(s, reinterpret_cast<char*>(data), ChunkOf(size), 0));
}

// A socket bound to 127.0.0.1 on a port the system picks; kNoSocket on failure.
inline Socket BindLoopback(std::uint16_t& port) {
    Socket s = OpenTcpSocket();
    if (s == kNoSocket)
        return s;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    if (::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
        CloseTcpSocket(s);
        return kNoSocket;
    }
    port = ntohs(sa.sin_port);
    return s;
}

// A loopback port that was free a moment ago (the tests' helper).
using testing::FreeLoopbackPort;

// Connects to 127.0.0.1:port; kNoSocket on failure.
inline Socket ConnectLoopback(std::uint16_t port, int timeoutSeconds) {
    Socket s = OpenTcpSocket();
    if (s == kNoSocket)
        return s;
    SetTimeouts(s, timeoutSeconds);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        CloseTcpSocket(s);
        return kNoSocket;
    }
    return s;
}

}  // namespace clickvane::bench
