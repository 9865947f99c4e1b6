// A blocking IPv4 client on 127.0.0.1 that shows the exact bytes a server
// sends, for the network and application tests. Every wait is bounded (the
// client's time-out, or a quiet time a call is given), so a server that
// misbehaves fails a test instead of hanging it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/loopback.h"

namespace clickvane::testing {

class RawClient {
  public:
    // `timeoutMs` bounds each blocking receive and send (a safety net only).
    explicit RawClient(std::uint16_t port, int timeoutMs = 20000) : timeoutMs_(timeoutMs) {
        fd_ = rawsocket::Open();
        if (fd_ == rawsocket::kNone)
            return;
        rawsocket::SetTimeouts(fd_, timeoutMs);
        const sockaddr_in sa = rawsocket::Loopback(port);
        connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
    }
    ~RawClient() { Close(); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return connected_; }

    // The client's own port (the server sees it as the peer's).
    std::uint16_t LocalPort() const {
        sockaddr_in sa{};
        socklen_t len = sizeof sa;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
        return ntohs(sa.sin_port);
    }

    // All of `bytes`; false when the connection refused part of them.
    bool Send(std::string_view bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            rawsocket::Transferred n =
                ::send(fd_, bytes.data() + done,
                       static_cast<rawsocket::Length>(bytes.size() - done), rawsocket::kNoSignal);
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    bool SendAll(const std::vector<std::uint8_t>& bytes) {
        return Send({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    }

    // Reads until at least `want` bytes arrived, the peer closed, or nothing
    // came for `quietMs` (the client's time-out when negative).
    std::string Read(std::size_t want, int quietMs = -1) {
        if (quietMs < 0)
            quietMs = timeoutMs_;
        std::string out;
        char buffer[65536];
        while (out.size() < want) {
            if (!rawsocket::Readable(fd_, quietMs))
                break;
            rawsocket::Transferred n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            out.append(buffer, static_cast<std::size_t>(n));
        }
        return out;
    }
    std::string ReadAtLeast(std::size_t count) { return Read(count); }
    // Everything the server sends until it closes the connection.
    std::string ReadUntilClosed() { return Read(static_cast<std::size_t>(-1)); }
    // Exactly `count` bytes; fewer when the peer closed or the time-out passed.
    std::vector<std::uint8_t> ReceiveExactly(std::size_t count) {
        std::vector<std::uint8_t> out(count);
        std::size_t done = 0;
        while (done < count) {
            rawsocket::Transferred n = ::recv(fd_, reinterpret_cast<char*>(out.data()) + done,
                                              static_cast<rawsocket::Length>(count - done), 0);
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        out.resize(done);
        return out;
    }

    // One HTTP response whose header block announces its body length.
    std::string ReadResponse(int quietMs = -1) {
        std::string out;
        while (true) {
            const std::size_t end = out.find("\r\n\r\n");
            if (end != std::string::npos) {
                const std::size_t at = out.find("Content-Length: ");
                std::size_t body = 0;
                if (at != std::string::npos && at < end)
                    body = std::stoul(out.substr(at + 16));
                if (out.size() < end + 4 + body)
                    out += Read(end + 4 + body - out.size(), quietMs);
                return out;
            }
            std::string more = Read(1, quietMs);
            if (more.empty())
                return out;
            out += more;
        }
    }

    // True when the next thing within `quietMs` is the end of the stream
    // (bytes first, a reset or silence give false).
    bool PeerClosed(int quietMs = -1) {
        if (!rawsocket::Readable(fd_, quietMs < 0 ? timeoutMs_ : quietMs))
            return false;
        char c;
        return ::recv(fd_, &c, 1, 0) == 0;
    }
    // True when the server closed the connection (end of stream or reset)
    // within the time-out; bytes before the end are dropped.
    bool WaitClosedByPeer() {
        char b[4096];
        for (;;) {
            rawsocket::Transferred n = ::recv(fd_, b, sizeof b, 0);
            if (n == 0)
                return true;
            if (n < 0)
                return rawsocket::LastWasReset();
        }
    }

    // Ends the stream towards the server (it reads the end after the bytes
    // sent so far) and keeps reading.
    void EndSending() { ::shutdown(fd_, 1); }  // SHUT_WR, SD_SEND

    // Closes with a reset instead of an orderly end of stream.
    void Abort() {
        linger l{1, 0};
        setsockopt(fd_, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof l);
        Close();
    }
    void Close() {
        if (fd_ != rawsocket::kNone)
            rawsocket::Close(fd_);
        fd_ = rawsocket::kNone;
    }

  private:
    rawsocket::Fd fd_ = rawsocket::kNone;
    bool connected_ = false;
    int timeoutMs_;
};

// True when something accepts connections on the port.
inline bool Listening(std::uint16_t port) {
    return RawClient(port).connected();
}

// Polls until pred() holds or timeoutMs passed; returns pred() at the end.
inline bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 10000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return pred();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// `count` bytes of a fixed pseudo-random pattern chosen by `seed`.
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
