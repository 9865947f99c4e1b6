// Load test of the TCP engine: an echo server on TcpServer and a client that
// opens more connections than the server has records (the rest wait in the
// listen backlog), sends messages of mixed sizes up to 1 MB on each, and
// checks every byte that comes back. The same load then runs against a plain
// thread-per-connection echo server measured in the same run, for a ratio.
//
// Also measured: memory per connection record (bytes allocated and resident
// set growth for a server with many records) and the engine's CPU use while
// idle.
//
// Usage: tcp_echo [--connections N] [--records N] [--messages N] [--workers N]
//                 [--clients N] [--idle-seconds N] [--no-peer]
// Last line: "<sent> sent, <echoed> echoed, <lost> lost"; exit status 1 on
// any loss or mismatch.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "bench/support/bench_socket.h"
#include "net/tcp/tcp_server.h"
#include "platform/io/completion_queue.h"

namespace {

using clickvane::SocketHandle;
using clickvane::TcpServer;
using clickvane::bench::CloseTcpSocket;
using clickvane::bench::CpuSeconds;
using clickvane::bench::FreeLoopbackPort;
using clickvane::bench::HeapInUse;
using clickvane::bench::kNoSocket;
using clickvane::bench::ReceiveSome;
using clickvane::bench::ResidentKb;
using clickvane::bench::SendSome;
using clickvane::bench::Socket;

struct Options {
    int connections = 300;
    int records = 100;
    int messages = 8;
    int workers = 8;
    int clients = 16;
    int idleSeconds = 10;
    bool peer = true;
};

Options Parse(int argc, char** argv) {
    // The flags that take a number, and where it goes.
    static constexpr std::pair<std::string_view, int Options::*> kNumbers[] = {
        {"--connections", &Options::connections}, {"--records", &Options::records},
        {"--messages", &Options::messages},       {"--workers", &Options::workers},
        {"--clients", &Options::clients},         {"--idle-seconds", &Options::idleSeconds},
    };
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--no-peer") {
            o.peer = false;
            continue;
        }
        const auto* number = std::find_if(std::begin(kNumbers), std::end(kNumbers),
                                          [&](const auto& entry) { return entry.first == a; });
        if (number == std::end(kNumbers)) {
            std::fprintf(stderr, "unknown argument %s\n", argv[i]);
            std::exit(2);
        }
        o.*number->second = i + 1 < argc ? std::atoi(argv[++i]) : 0;
    }
    o.connections = std::max(o.connections, 1);
    o.records = std::max(o.records, 1);
    o.messages = std::max(o.messages, 1);
    o.clients = std::max(1, std::min(o.clients, o.records));
    return o;
}

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// ---- the engine echo server ----------------------------------------------------

TcpServer* echoServer = nullptr;
std::atomic<long long> echoSendRefused{0};

void OnAccept(std::int32_t, SocketHandle, std::int32_t, std::int32_t) {}
void OnClose(std::int32_t, SocketHandle, std::int32_t, std::int32_t) {}
void OnReceive(std::int32_t connId, std::int32_t byteCount, SocketHandle socket, std::int32_t,
               std::int32_t) {
    // One buffer per worker thread, reused for every receive.
    thread_local std::vector<std::uint8_t> bytes;
    std::int32_t pendingBefore = 0;
    if (!echoServer->TakeReceivedInto(connId, byteCount, socket, bytes) ||
        echoServer->Send(connId, socket, std::span<const std::uint8_t>(bytes), pendingBefore) ==
            0) {
        echoSendRefused.fetch_add(1);
    }
}

// ---- the peer: one blocking thread per connection -------------------------------

class ThreadPerConnectionEcho {
  public:
    bool Start() {
        fd_ = clickvane::bench::BindLoopback(port_);
        if (fd_ == kNoSocket)
            return false;
        if (::listen(fd_, SOMAXCONN) != 0)
            return false;
        acceptor_ = std::thread([this] {
            for (;;) {
                Socket c = clickvane::bench::AcceptClient(fd_);
                if (c == kNoSocket) {
                    if (stopping_.load())
                        return;
                    continue;
                }
                std::thread([c] {
                    std::vector<std::uint8_t> buf(65536);
                    for (;;) {
                        long n = ReceiveSome(c, buf.data(), buf.size());
                        if (n <= 0)
                            break;
                        long off = 0;
                        while (off < n) {
                            long w =
                                SendSome(c, buf.data() + off, static_cast<std::size_t>(n - off));
                            if (w <= 0)
                                break;
                            off += w;
                        }
                    }
                    CloseTcpSocket(c);
                }).detach();
            }
        });
        return true;
    }
    void Stop() {
        stopping_.store(true);
        clickvane::bench::ShutdownBoth(fd_);
        CloseTcpSocket(fd_);
        if (acceptor_.joinable())
            acceptor_.join();
    }
    std::uint16_t port() const { return port_; }

  private:
    Socket fd_ = kNoSocket;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
};

// ---- the client -----------------------------------------------------------------

// Sizes up to 1 MB, including the receive buffer's size and one past it.
const std::size_t kSizes[] = {1, 17, 1460, 4096, 40959, 40960, 40961, 65536, 250000, 1 << 20};

// Messages are windows into one pseudo-random block, at offsets that differ
// per connection and message, so a byte delivered to the wrong place shows.
const std::vector<std::uint8_t>& PatternBlock() {
    static const std::vector<std::uint8_t> block = [] {
        std::vector<std::uint8_t> b(2u << 20);
        std::uint64_t x = 0x9E3779B97F4A7C15ull;
        for (auto& v : b) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            v = static_cast<std::uint8_t>(x >> 32);
        }
        return b;
    }();
    return block;
}

struct Tally {
    std::atomic<long long> sent{0};
    std::atomic<long long> echoed{0};
    std::atomic<long long> bytes{0};
};

// Sends every message of one connection and checks the echo byte by byte.
// The writer runs on its own thread so a 1 MB message never waits for the
// reader to drain the echo.
void RunConnection(Socket fd, int index, int messages, Tally& tally) {
    struct Message {
        const std::uint8_t* data;
        std::size_t size;
    };
    std::vector<Message> plan;
    const auto& block = PatternBlock();
    for (int m = 0; m < messages; ++m) {
        std::size_t size = kSizes[static_cast<std::size_t>(index * 7 + m) % std::size(kSizes)];
        std::size_t offset =
            (static_cast<std::size_t>(index) * 7919u + static_cast<std::size_t>(m) * 104729u) %
            (block.size() - size);
        plan.push_back({block.data() + offset, size});
    }
    std::thread writer([&] {
        for (const auto& msg : plan) {
            std::size_t off = 0;
            while (off < msg.size) {
                long n = SendSome(fd, msg.data + off, msg.size - off);
                if (n <= 0)
                    return;
                off += static_cast<std::size_t>(n);
            }
            tally.sent.fetch_add(1);
        }
    });
    std::vector<std::uint8_t> buf(1 << 16);
    for (const auto& msg : plan) {
        std::size_t off = 0;
        bool same = true;
        while (off < msg.size) {
            long n = ReceiveSome(fd, buf.data(), std::min(buf.size(), msg.size - off));
            if (n <= 0)
                break;
            if (std::memcmp(buf.data(), msg.data + off, static_cast<std::size_t>(n)) != 0)
                same = false;
            off += static_cast<std::size_t>(n);
        }
        if (off == msg.size && same) {
            tally.echoed.fetch_add(1);
            tally.bytes.fetch_add(static_cast<long long>(msg.size));
        } else {
            if (off == msg.size && !same)
                std::fprintf(stderr, "connection %d: echo differs\n", index);
            break;
        }
    }
    clickvane::bench::ShutdownSend(fd);
    writer.join();
}

struct LoadResult {
    long long planned = 0;
    long long sent = 0;
    long long echoed = 0;
    long long bytes = 0;
    double seconds = 0;
    int connectFailures = 0;
};

LoadResult RunLoad(std::uint16_t port, const Options& o) {
    // Every connection is opened first; those beyond the server's records sit
    // in the listen backlog until a record is free again.
    std::vector<Socket> fds;
    LoadResult r;
    double t0 = Now();
    for (int i = 0; i < o.connections; ++i) {
        Socket fd = clickvane::bench::ConnectLoopback(port, 30);
        if (fd == kNoSocket)
            ++r.connectFailures;
        fds.push_back(fd);
    }
    Tally tally;
    std::atomic<int> nextIndex{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < o.clients; ++c) {
        clients.emplace_back([&] {
            for (;;) {
                int i = nextIndex.fetch_add(1);
                if (i >= o.connections)
                    return;
                Socket fd = fds[static_cast<std::size_t>(i)];
                if (fd == kNoSocket)
                    continue;
                RunConnection(fd, i, o.messages, tally);
                CloseTcpSocket(fd);
            }
        });
    }
    for (auto& t : clients) t.join();
    r.seconds = Now() - t0;
    r.planned = static_cast<long long>(o.connections) * o.messages;
    r.sent = tally.sent.load();
    r.echoed = tally.echoed.load();
    r.bytes = tally.bytes.load();
    return r;
}

void Print(const char* name, const LoadResult& r) {
    double mb = static_cast<double>(r.bytes) / (1024.0 * 1024.0);
    std::printf(
        "%-26s %lld messages, %.1f MiB echoed in %.2f s: %.1f MiB/s each way, %.0f messages/s\n",
        name, r.echoed, mb, r.seconds, mb / r.seconds, static_cast<double>(r.echoed) / r.seconds);
}

}  // namespace

int main(int argc, char** argv) {
    Options o = Parse(argc, argv);
    PatternBlock();
    clickvane::TcpServer::SetPausePercentForTesting(100);

    // Memory per connection record: a server with many records and no clients.
    {
        const int kRecords = 1000;
        TcpServer probe;
        std::string address = "127.0.0.1";
        std::size_t heapBefore = HeapInUse();
        long rssBefore = ResidentKb();
        std::int32_t n = probe.Start(OnAccept, OnClose, OnReceive, address, FreeLoopbackPort(), 1,
                                     kRecords, 0, 60, 1);
        std::size_t heapAfter = HeapInUse();
        long rssAfter = ResidentKb();
        if (n > 0) {
            std::printf(
                "memory per connection record: %.0f bytes allocated, %.1f KiB resident (%d "
                "records)\n",
                static_cast<double>(heapAfter - heapBefore) / kRecords,
                static_cast<double>(rssAfter - rssBefore) / kRecords, kRecords);
        } else {
            std::printf("memory per connection record: not measured (server did not start)\n");
        }
        probe.Stop(0);
    }

    TcpServer server;
    echoServer = &server;
    std::string address = "127.0.0.1";
    std::uint16_t port = FreeLoopbackPort();
    if (server.Start(OnAccept, OnClose, OnReceive, address, port, o.workers, o.records, 0, 60,
                     50) == 0) {
        std::printf("engine did not start on port %u\n", port);
        std::printf("0 sent, 0 echoed, 0 lost\n");
        return 1;
    }

    // Idle: the monitor walks the records and the workers wait.
    if (o.idleSeconds > 0) {
        double cpu0 = CpuSeconds();
        double t0 = Now();
        std::this_thread::sleep_for(std::chrono::seconds(o.idleSeconds));
        double cpu = CpuSeconds() - cpu0;
        double wall = Now() - t0;
        std::printf(
            "idle: %.3f s CPU over %.1f s (%.3f%% of one core) with %d records, %d workers\n", cpu,
            wall, 100.0 * cpu / wall, o.records, o.workers);
    }

    std::printf(
        "load: %d connections (%d records, the rest in the backlog), %d messages each, "
        "sizes 1 B..1 MiB, %d client threads\n",
        o.connections, o.records, o.messages, o.clients);
    LoadResult engine = RunLoad(port, o);
    Print("engine:", engine);
    if (engine.connectFailures > 0)
        std::printf("engine: %d connects failed\n", engine.connectFailures);
    if (echoSendRefused.load() > 0)
        std::printf("engine: %lld echo sends refused\n", echoSendRefused.load());
    server.Stop(0);

    if (o.peer) {
        ThreadPerConnectionEcho peer;
        if (peer.Start()) {
            LoadResult p = RunLoad(peer.port(), o);
            Print("thread-per-connection:", p);
            if (p.seconds > 0 && engine.seconds > 0) {
                std::printf("throughput ratio engine / thread-per-connection: %.2f\n",
                            (static_cast<double>(engine.bytes) / engine.seconds) /
                                (static_cast<double>(p.bytes) / p.seconds));
            }
            peer.Stop();
        }
    }

    long long lost = engine.planned - engine.echoed;
    std::printf("%lld sent, %lld echoed, %lld lost\n", engine.sent, engine.echoed, lost);
    return lost == 0 && engine.sent == engine.planned ? 0 : 1;
}
