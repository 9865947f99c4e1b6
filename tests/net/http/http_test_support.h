// Small real clients for the HTTP server tests: a raw socket to 127.0.0.1 that
// shows the exact bytes, curl for what a standard client sees, and an event
// log that the server's worker threads write and the test thread waits on.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace clickvane::testing_http {

// A loopback port that was free a moment ago.
inline int FreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

class RawClient {
public:
    explicit RawClient(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~RawClient() { Close(); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return fd_ >= 0; }
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    bool Send(const std::string& bytes) {
        size_t off = 0;
        while (off < bytes.size()) {
            ssize_t n = ::send(fd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
            if (n <= 0) return false;
            off += static_cast<size_t>(n);
        }
        return true;
    }
    // Reads until `want` bytes arrived, the peer closed, or nothing came for
    // `quietMs` (a safety limit so a broken server fails the test, not hangs it).
    std::string Read(size_t want, int quietMs = 5000) {
        std::string out;
        char buf[65536];
        while (out.size() < want) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, quietMs) <= 0) break;
            ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) break;
            out.append(buf, static_cast<size_t>(n));
        }
        return out;
    }
    // Reads one response whose header block announces its body length.
    std::string ReadResponse(int quietMs = 5000) {
        std::string out;
        while (true) {
            const size_t end = out.find("\r\n\r\n");
            if (end != std::string::npos) {
                const size_t at = out.find("Content-Length: ");
                size_t body = 0;
                if (at != std::string::npos && at < end) body = std::stoul(out.substr(at + 16));
                if (out.size() < end + 4 + body) out += Read(end + 4 + body - out.size(), quietMs);
                return out;
            }
            std::string more = Read(1, quietMs);
            if (more.empty()) return out;
            out += more;
        }
    }
    // True when the server closed the connection (read gives end of stream).
    bool PeerClosed(int quietMs = 5000) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, quietMs) <= 0) return false;
        char c;
        return ::recv(fd_, &c, 1, 0) == 0;
    }

private:
    int fd_ = -1;
};

// Runs a command and gives its standard output.
inline std::string Run(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
}

inline std::string Curl(const std::string& args) {
    return Run("curl -s --noproxy '*' --max-time 20 " + args + " 2>&1");
}

// Polls a condition that a server thread will make true (a safety limit keeps
// a broken server from hanging the test).
inline bool WaitUntil(const std::function<bool()>& condition, int limitMs = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        ::usleep(2000);
    }
    return true;
}

// Lines appended by the server's threads; the test waits for a count.
class EventLog {
public:
    void Add(std::string line) {
        std::lock_guard g(m_);
        lines_.push_back(std::move(line));
        cv_.notify_all();
    }
    // Waits (with a generous safety limit) until `count` lines are in.
    std::vector<std::string> WaitFor(size_t count, int limitMs = 10000) {
        std::unique_lock g(m_);
        cv_.wait_for(g, std::chrono::milliseconds(limitMs), [&] { return lines_.size() >= count; });
        return lines_;
    }
    std::vector<std::string> Lines() {
        std::lock_guard g(m_);
        return lines_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::string> lines_;
};

}  // namespace clickvane::testing_http
