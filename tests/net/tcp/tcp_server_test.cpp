#include "net/tcp/tcp_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <stdlib.h>
#include <unistd.h>
#endif

#include "platform/io/completion_queue.h"
#include "tests/support/raw_client.h"

namespace clickvane {
namespace {

using testing::FreeLoopbackPort;
using testing::PatternBytes;
using testing::RawClient;
using testing::WaitUntil;

enum class Kind { kAccept, kClose, kReceive, kIdle };

struct Event {
    Kind kind;
    std::int32_t connId;
    SocketHandle socket;
    std::int32_t userData;
    std::int32_t byteCount;
};

// What the callbacks of one server saw. Callbacks carry no context, so the
// server tag picks the harness.
struct Harness {
    TcpServer server;
    std::mutex lock;
    std::vector<Event> events;
    std::map<std::int32_t, std::vector<std::uint8_t>> received;
    std::vector<std::size_t> oversizedTakes;  // TakeReceived asked for more than arrived
    std::vector<std::size_t> foreignTakes;    // TakeReceived with a wrong socket
    bool echo = false;
    // While set, receiveCallback waits (holding its worker) until it is cleared.
    std::atomic<bool> holdReceive{false};
    std::atomic<int> heldReceives{0};
    bool touchWhenIdle = false;
    std::int32_t userDataOnAccept = 0;

    std::size_t Count(Kind k, std::int32_t connId = 0) {
        std::lock_guard g(lock);
        std::size_t n = 0;
        for (const Event& e : events) n += e.kind == k && (connId == 0 || e.connId == connId);
        return n;
    }
    std::vector<Event> Of(Kind k) {
        std::lock_guard g(lock);
        std::vector<Event> out;
        for (const Event& e : events) {
            if (e.kind == k)
                out.push_back(e);
        }
        return out;
    }
    Event Last(Kind k) {
        auto all = Of(k);
        return all.empty() ? Event{k, 0, 0, 0, 0} : all.back();
    }
    std::size_t ReceivedSize(std::int32_t connId) {
        std::lock_guard g(lock);
        return received[connId].size();
    }
};

constexpr int kMaxHarnesses = 4;
Harness* harnesses[kMaxHarnesses] = {};

void Record(std::int32_t tag, Event e) {
    Harness* h = harnesses[tag];
    std::lock_guard g(h->lock);
    h->events.push_back(e);
}

void OnAccept(std::int32_t connId, SocketHandle socket, std::int32_t userData, std::int32_t tag) {
    Record(tag, {Kind::kAccept, connId, socket, userData, 0});
    if (harnesses[tag]->userDataOnAccept != 0) {
        harnesses[tag]->server.SetUserData(connId, harnesses[tag]->userDataOnAccept);
    }
}

void OnClose(std::int32_t connId, SocketHandle socket, std::int32_t userData, std::int32_t tag) {
    Record(tag, {Kind::kClose, connId, socket, userData, 0});
}

void OnReceive(std::int32_t connId, std::int32_t byteCount, SocketHandle socket,
               std::int32_t userData, std::int32_t tag) {
    Harness* h = harnesses[tag];
    std::vector<std::uint8_t> bytes = h->server.TakeReceived(connId, byteCount, socket);
    std::size_t oversized = h->server.TakeReceived(connId, byteCount + 50000, socket).size();
    std::size_t foreign = h->server.TakeReceived(connId, byteCount, socket + 1).size();
    {
        std::lock_guard g(h->lock);
        h->events.push_back({Kind::kReceive, connId, socket, userData, byteCount});
        auto& all = h->received[connId];
        all.insert(all.end(), bytes.begin(), bytes.end());
        h->oversizedTakes.push_back(oversized);
        h->foreignTakes.push_back(foreign);
    }
    if (h->holdReceive.load()) {
        h->heldReceives.fetch_add(1);
        while (h->holdReceive.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (h->echo) {
        std::int32_t pendingBefore = -1;
        h->server.Send(connId, socket, bytes, pendingBefore);
    }
}

void OnIdle(std::int32_t connId, SocketHandle socket, std::int32_t userData, std::int32_t tag) {
    Record(tag, {Kind::kIdle, connId, socket, userData, 0});
    if (harnesses[tag]->touchWhenIdle)
        harnesses[tag]->server.Touch(connId);
}

// A local clock the test moves by hand, so time-outs are decided exactly.
class FakeClock {
  public:
    FakeClock() : seconds_(LocalNow().ToSerialSeconds()) {
        SetLocalClockForTesting([this] { return DateTime::FromSerialSeconds(seconds_.load()); });
    }
    ~FakeClock() { SetLocalClockForTesting(nullptr); }
    void Advance(double s) { seconds_.store(seconds_.load() + s); }

  private:
    std::atomic<double> seconds_;
};

class TcpServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TcpServer::SetPausePercentForTesting(1);
        for (int i = 0; i < kMaxHarnesses; ++i) {
            owned_[i] = std::make_unique<Harness>();
            harnesses[i] = owned_[i].get();
        }
    }
    void TearDown() override {
        for (int i = 0; i < kMaxHarnesses; ++i) harnesses[i]->server.Stop();
        SetLocalClockForTesting(nullptr);
    }

    Harness& h(int tag = 1) { return *harnesses[tag]; }

    // Returns once the monitor has finished a whole pass over the records that
    // began after the call (two finished passes from now), so that whatever
    // that pass would do is done.
    void LetMonitorPass(int tag = 1) {
        const std::int32_t start = h(tag).server.GetMonitorPassesForTesting();
        ASSERT_TRUE(
            WaitUntil([&] { return h(tag).server.GetMonitorPassesForTesting() >= start + 2; }));
    }

    // Waits until server `tag` has accepted `count` clients in all and gives
    // the last accept (a failure, and connection 0, when it does not come).
    Event AcceptNumber(std::size_t count, int tag = 1) {
        if (!WaitUntil([&] { return h(tag).Count(Kind::kAccept) == count; })) {
            ADD_FAILURE() << "accept number " << count << " did not come";
            return Event{Kind::kAccept, 0, 0, 0, 0};
        }
        return h(tag).Last(Kind::kAccept);
    }

    std::int32_t Start(int tag, std::uint16_t port, std::int32_t maxConnections,
                       std::int32_t idleTimeout = 60, std::int32_t renewalLimit = 10,
                       IdleTimeoutCallback idle = nullptr, std::int32_t workers = 2) {
        std::string address = "127.0.0.1";
        return h(tag).server.Start(OnAccept, OnClose, OnReceive, address, port, workers,
                                   maxConnections, tag, idleTimeout, renewalLimit, idle);
    }

    std::unique_ptr<Harness> owned_[kMaxHarnesses];
    // The port of the test's server (tag 1).
    const std::uint16_t port = FreeLoopbackPort();
};

TEST_F(TcpServerTest, StartNormalisesItsArguments) {
    FakeClock clock;
    std::string address;
    std::int32_t n = h().server.Start(OnAccept, OnClose, OnReceive, address, port, 0, 0, 1, 0, 0);
    ASSERT_GE(n, 1);
    ASSERT_LE(n, TcpServer::kEngineTableSize);
    EXPECT_EQ(address, "0.0.0.0");
    EXPECT_EQ(io::LocalPort(h().server.GetListenSocket()), port);

    RawClient client(port);
    std::int32_t connId = AcceptNumber(1).connId;
    EXPECT_EQ(h().server.GetSecondsLeft(connId), TcpServer::kDefaultIdleTimeoutSeconds);
    // maxConnections 0 gives 100 records: one connected, the rest waiting.
    ASSERT_TRUE(WaitUntil([&] { return h().server.GetConnectedCount() == 1; }));
    EXPECT_EQ(h().server.GetWaitingCount(), TcpServer::kDefaultMaxConnections - 1);
    EXPECT_EQ(h().server.Stop(), 1);

    address = "localhost";
    ASSERT_GE(
        h(2).server.Start(OnAccept, OnClose, OnReceive, address, FreeLoopbackPort(), 1, 1, 2, 5, 1),
        1);
    EXPECT_EQ(address, "127.0.0.1");

    // Port 0 stands for 80 (when 80 can be bound here at all).
    address = "127.0.0.1";
    if (h(3).server.Start(OnAccept, OnClose, OnReceive, address, 0, 1, 1, 3, 5, 1) > 0) {
        EXPECT_EQ(io::LocalPort(h(3).server.GetListenSocket()), 80);
    }
}

TEST_F(TcpServerTest, EchoesABurstDeliveredInReceivesOfAtMost40960Bytes) {
    h().echo = true;
    ASSERT_GE(Start(1, port, 4), 1);
    RawClient client(port);
    auto burst = PatternBytes(100000, 7);
    ASSERT_TRUE(client.SendAll(burst));
    auto back = client.ReceiveExactly(burst.size());
    ASSERT_EQ(back.size(), burst.size());
    EXPECT_EQ(back, burst);

    auto receives = h().Of(Kind::kReceive);
    EXPECT_GE(receives.size(), 3u);
    std::int64_t total = 0;
    for (const Event& e : receives) {
        EXPECT_GE(e.byteCount, 1);
        EXPECT_LE(e.byteCount, static_cast<std::int32_t>(TcpServer::kReceiveBufferSize));
        total += e.byteCount;
    }
    EXPECT_EQ(total, 100000);
    // Asking for more than arrived yields what arrived; a foreign socket nothing.
    std::lock_guard g(h().lock);
    ASSERT_EQ(h().oversizedTakes.size(), receives.size());
    for (std::size_t i = 0; i < receives.size(); ++i) {
        EXPECT_EQ(h().oversizedTakes[i], static_cast<std::size_t>(receives[i].byteCount));
        EXPECT_EQ(h().foreignTakes[i], 0u);
    }
}

TEST_F(TcpServerTest, ManyClientsEchoAtOnceAndEachGetsItsOwnBytesBack) {
    // More clients than records: the rest wait in the backlog and are served
    // as records come free. Exercises every thread of the engine at once.
    h().echo = true;
    const int kRecords = 4;
    const int kClients = 12;
    ASSERT_GE(Start(1, port, kRecords, 60, 10, nullptr, 3), 1);
    std::vector<std::thread> clients;
    std::atomic<int> good{0};
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([&, i] {
            RawClient client(port, 10000);
            bool ok = client.connected();
            for (int m = 0; ok && m < 3; ++m) {
                auto msg =
                    PatternBytes(static_cast<std::size_t>(1 + (i * 7919 + m * 104729) % 90000),
                                 static_cast<std::uint32_t>(i * 10 + m));
                ok = client.SendAll(msg) && client.ReceiveExactly(msg.size()) == msg;
            }
            if (ok)
                good.fetch_add(1);
        });
    }
    for (auto& t : clients) t.join();
    EXPECT_EQ(good.load(), kClients);
    ASSERT_TRUE(
        WaitUntil([&] { return h().Count(Kind::kClose) == static_cast<std::size_t>(kClients); }));
    EXPECT_EQ(h().Count(Kind::kAccept), static_cast<std::size_t>(kClients));
}

TEST_F(TcpServerTest, EveryAcceptedClientIsClosedExactlyOnceUnderRacingDisconnects) {
    // Clients come and go while another thread disconnects connection numbers
    // at random and sends on whatever socket it last saw: every accept must be
    // matched by one close, whoever closed it.
    h().echo = true;
    const std::int32_t kRecords = 3;
    ASSERT_GE(Start(1, port, kRecords, 60, 10, nullptr, 3), 1);
    std::atomic<bool> done{false};
    std::thread disruptor([&] {
        std::uint32_t x = 12345;
        while (!done.load()) {
            x = x * 1103515245u + 12345u;
            auto connId = static_cast<std::int32_t>(1 + (x >> 16) % kRecords);
            Event last = h().Last(Kind::kAccept);
            std::int32_t before = 0;
            h().server.Send(last.connId, last.socket, {1, 2, 3}, before);
            if ((x >> 8) % 4 == 0)
                h().server.Disconnect(connId);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    std::vector<std::thread> clients;
    for (int i = 0; i < 6; ++i) {
        clients.emplace_back([&, i] {
            for (int round = 0; round < 5; ++round) {
                RawClient client(port, 3000);
                if (!client.connected())
                    continue;
                auto msg = PatternBytes(static_cast<std::size_t>(500 + i * 1000 + round * 50000),
                                        static_cast<std::uint32_t>(i));
                client.SendAll(msg);
                client.ReceiveExactly(msg.size() / 2);
            }
        });
    }
    for (auto& t : clients) t.join();
    done.store(true);
    disruptor.join();
    ASSERT_TRUE(WaitUntil([&] {
        for (std::int32_t j = 1; j <= kRecords; ++j) {
            if (h().server.IsConnected(j))
                return false;
        }
        return true;
    }));
    EXPECT_GT(h().Count(Kind::kAccept), 0u);
    EXPECT_EQ(h().Count(Kind::kClose), h().Count(Kind::kAccept));
    // Each close names a socket that was accepted, and no socket closes twice.
    std::map<SocketHandle, int> closes;
    for (const Event& e : h().Of(Kind::kClose)) ++closes[e.socket];
    for (const Event& e : h().Of(Kind::kAccept)) EXPECT_EQ(closes[e.socket], 1) << e.socket;
}

TEST_F(TcpServerTest, AClientThatLeavesIsClosedOnceAndItsNumberServesTheNextClient) {
    ASSERT_GE(Start(1, port, 1), 1);
    auto first = std::make_unique<RawClient>(port);
    const Event accepted = AcceptNumber(1);
    EXPECT_EQ(accepted.connId, 1);
    EXPECT_EQ(h().server.IsConnected(1), 1);
    std::uint16_t firstPort = first->LocalPort();

    // The only record is busy: the second client waits in the listen backlog.
    RawClient second(port);
    ASSERT_TRUE(second.connected());
    LetMonitorPass();
    EXPECT_EQ(h().Count(Kind::kAccept), 1u);

    first->Close();
    ASSERT_TRUE(WaitUntil([&] { return h().Count(Kind::kAccept) == 2; }));
    EXPECT_EQ(h().Count(Kind::kClose), 1u);
    Event closed = h().Last(Kind::kClose);
    EXPECT_EQ(closed.connId, 1);
    EXPECT_EQ(closed.socket, accepted.socket);
    Event next = h().Last(Kind::kAccept);
    EXPECT_EQ(next.connId, 1);
    EXPECT_NE(next.socket, accepted.socket);

    std::string address;
    std::int32_t peerPort = 0;
    SocketHandle socket = 0;
    h().server.GetPeerAddress(1, address, peerPort, socket);
    EXPECT_EQ(address, "127.0.0.1");
    EXPECT_EQ(peerPort, second.LocalPort());
    EXPECT_NE(peerPort, firstPort);
    EXPECT_EQ(socket, next.socket);

    // After the second client left, its address stays readable and the
    // socket output is the record's new accept socket.
    std::uint16_t secondPort = second.LocalPort();
    second.Close();
    ASSERT_TRUE(WaitUntil([&] { return h().Count(Kind::kClose) == 2; }));
    ASSERT_TRUE(WaitUntil([&] { return h().server.IsConnected(1) == 0; }));
    // The record takes its new accept socket just after the close callback.
    EXPECT_TRUE(WaitUntil([&] {
        h().server.GetPeerAddress(1, address, peerPort, socket);
        return socket != next.socket;
    }));
    EXPECT_EQ(address, "127.0.0.1");
    EXPECT_EQ(peerPort, secondPort);
    EXPECT_NE(socket, next.socket);
    EXPECT_NE(socket, 0u);
    EXPECT_EQ(h().Count(Kind::kClose, 1), 2u);
}

TEST_F(TcpServerTest, SendIsRefusedWhenItCannotReachTheConnection) {
    ASSERT_GE(Start(1, port, 2), 1);
    auto first = std::make_unique<RawClient>(port);
    const Event old = AcceptNumber(1);
    first->Close();
    ASSERT_TRUE(WaitUntil([&] { return h().Count(Kind::kClose) == 1; }));
    RawClient client(port);
    const Event now = AcceptNumber(2);

    const std::vector<std::uint8_t> data = {1, 2, 3};
    const struct {
        const char* name;
        std::int32_t connId;
        SocketHandle socket;
        std::vector<std::uint8_t> bytes;
    } refused[] = {
        {"empty bytes", now.connId, now.socket, {}},
        {"connection number 0", 0, now.socket, data},
        {"connection number beyond the records", 3, now.socket, data},
        {"a waiting record", now.connId == 1 ? 2 : 1, now.socket, data},
        {"the socket of an earlier client", old.connId == now.connId ? now.connId : old.connId,
         old.socket, data},
        {"a socket of nobody", now.connId, 0, data},
    };
    for (const auto& row : refused) {
        std::int32_t pendingBefore = -77;
        EXPECT_EQ(h().server.Send(row.connId, row.socket, row.bytes, pendingBefore), 0) << row.name;
        EXPECT_EQ(pendingBefore, -77) << row.name;
    }
    std::int32_t pendingBefore = -77;
    EXPECT_EQ(h().server.Send(now.connId, now.socket, data, pendingBefore), 1);
    EXPECT_EQ(pendingBefore, 0);
    EXPECT_EQ(client.ReceiveExactly(3), data);
}

TEST_F(TcpServerTest, DisconnectClosesOnceAndRefusesLaterSends) {
    ASSERT_GE(Start(1, port, 2), 1);
    RawClient client(port);
    const Event e = AcceptNumber(1);
    std::int32_t other = e.connId == 1 ? 2 : 1;
    EXPECT_EQ(h().server.Disconnect(other), 0);  // waiting, not connected
    EXPECT_EQ(h().server.Disconnect(e.connId), 1);
    std::int32_t pendingBefore = 0;
    EXPECT_EQ(h().server.Send(e.connId, e.socket, {9}, pendingBefore), 0);
    EXPECT_TRUE(client.WaitClosedByPeer());
    ASSERT_TRUE(WaitUntil([&] { return h().Count(Kind::kClose) == 1; }));
    LetMonitorPass();
    EXPECT_EQ(h().Count(Kind::kClose), 1u);
    EXPECT_EQ(h().server.Disconnect(e.connId), 0);
    EXPECT_EQ(h().server.IsConnected(e.connId), 0);
}

TEST_F(TcpServerTest, AFullServerGivesTheOldestUntrustedRecordToTheNextNewcomer) {
    ASSERT_GE(Start(1, port, 3), 1);
    ASSERT_EQ(h().server.SetUntrustedGiveWay(true), 1);
    h().echo = true;
    RawClient trusted(port, 5000);
    const Event a = AcceptNumber(1);
    EXPECT_EQ(h().server.MarkTrusted(a.connId, a.socket + 1), 0) << "a foreign socket";
    EXPECT_EQ(h().server.MarkTrusted(a.connId == 1 ? 2 : 1, a.socket), 0) << "a waiting record";
    ASSERT_EQ(h().server.MarkTrusted(a.connId, a.socket), 1);

    // Strangers come one after another; when the records are full, the oldest
    // stranger goes at once, never the trusted client nor the newest stranger.
    std::vector<std::unique_ptr<RawClient>> strangers;
    for (int i = 0; i < 6; ++i) {
        strangers.push_back(std::make_unique<RawClient>(port, 5000));
        ASSERT_TRUE(WaitUntil([&] {
            return h().Count(Kind::kAccept) == static_cast<std::size_t>(i + 2);
        })) << "stranger "
            << i << " was accepted";
        if (i >= 1) {
            EXPECT_TRUE(strangers[static_cast<std::size_t>(i - 1)]->WaitClosedByPeer())
                << "stranger " << i - 1 << " gave way";
            EXPECT_TRUE(
                WaitUntil([&] { return h().Count(Kind::kClose) == static_cast<std::size_t>(i); }));
        }
        ASSERT_TRUE(strangers.back()->Send("x"));
        EXPECT_EQ(strangers.back()->Read(1), "x") << "the newest stranger is served";
    }
    // One record is always free again; nobody else goes meanwhile.
    LetMonitorPass();
    EXPECT_EQ(h().Count(Kind::kClose), 5u);
    // With the last stranger trusted too, a newcomer that fills the records
    // is the only untrusted client: it gives way within a monitor pass.
    const Event last = h().Last(Kind::kAccept);
    ASSERT_EQ(h().server.MarkTrusted(last.connId, last.socket), 1);
    RawClient newest(port, 5000);
    ASSERT_TRUE(WaitUntil([&] { return h().Count(Kind::kAccept) == 8; }));
    EXPECT_TRUE(newest.WaitClosedByPeer());
    EXPECT_EQ(h().Count(Kind::kClose, a.connId), 0u);
    ASSERT_TRUE(strangers.back()->Send("y"));
    EXPECT_EQ(strangers.back()->Read(1), "y") << "the trusted stranger stays";
    ASSERT_TRUE(trusted.Send("still here"));
    EXPECT_EQ(trusted.Read(10), "still here");

    // Off again: a client beyond the records waits in the backlog, and nobody is closed.
    ASSERT_EQ(h().server.SetUntrustedGiveWay(false), 1);
    ASSERT_TRUE(WaitUntil([&] { return h().Count(Kind::kClose) == 6; }));
    RawClient second(port, 5000), third(port, 5000);
    ASSERT_TRUE(WaitUntil([&] { return h().Count(Kind::kAccept) == 9; }));
    const std::size_t closes = h().Count(Kind::kClose);
    LetMonitorPass();
    EXPECT_EQ(h().Count(Kind::kAccept), 9u);
    EXPECT_EQ(h().Count(Kind::kClose), closes);
    EXPECT_EQ(TcpServer().SetUntrustedGiveWay(true), 0) << "nothing running";
}

TEST_F(TcpServerTest, DisconnectWhenSentClosesOnceThePendingBytesHaveLeft) {
    ASSERT_GE(Start(1, port, 2), 1);
    RawClient client(port, 10000);
    const Event e = AcceptNumber(1);
    // More than the socket takes at once: the rest is pending while the client does not read.
    const auto bytes = PatternBytes(8 << 20, 3);
    std::int32_t pendingBefore = 0;
    ASSERT_EQ(h().server.Send(e.connId, e.socket, bytes, pendingBefore), 1);
    ASSERT_GT(h().server.GetPendingBytes(e.connId), 0);
    EXPECT_EQ(h().server.DisconnectWhenSent(e.connId, e.socket + 1), 0);
    EXPECT_EQ(h().server.DisconnectWhenSent(e.connId, e.socket), 1);
    LetMonitorPass();
    EXPECT_EQ(h().server.IsOpen(e.connId, e.socket), 1) << "bytes are still pending";
    EXPECT_EQ(client.ReceiveExactly(bytes.size()), bytes);
    EXPECT_TRUE(client.PeerClosed());
    ASSERT_TRUE(WaitUntil([&] { return h().Count(Kind::kClose) == 1; }));
    EXPECT_EQ(h().server.IsOpen(e.connId, e.socket), 0);

    // With nothing pending it closes at once.
    RawClient next(port, 10000);
    const Event f = AcceptNumber(2);
    EXPECT_EQ(h().server.DisconnectWhenSent(f.connId, f.socket), 1);
    EXPECT_TRUE(next.PeerClosed());
}

TEST_F(TcpServerTest, PendingBytesFollowSendsAndASendCanLengthenTheTimeOut) {
    FakeClock clock;
    ASSERT_GE(Start(1, port, 1, 30), 1);
    RawClient client(port, 10000);
    const Event e = AcceptNumber(1);
    EXPECT_EQ(h().server.GetSecondsLeft(e.connId), 30);

    // The client reads nothing yet, so the bytes pile up unsent.
    const std::size_t kChunk = 1 << 20;
    const int kChunks = 12;
    std::vector<std::vector<std::uint8_t>> sent;
    std::int32_t lastBefore = -1;
    for (int i = 0; i < kChunks; ++i) {
        sent.push_back(PatternBytes(kChunk, static_cast<std::uint32_t>(i)));
        std::optional<std::int32_t> timeout;
        if (i == 0)
            timeout = 1;  // 1 leaves the time-out alone
        if (i == 1)
            timeout = 45;
        ASSERT_EQ(h().server.Send(e.connId, e.socket, sent.back(), lastBefore, timeout), 1);
        if (i == 0) {
            EXPECT_EQ(h().server.GetSecondsLeft(e.connId), 30);
        }
    }
    EXPECT_EQ(h().server.GetSecondsLeft(e.connId), 45);
    EXPECT_GT(lastBefore, 0);
    EXPECT_GT(h().server.GetPendingBytes(e.connId), 0);
    EXPECT_EQ(h().server.GetUnsentBytes(e.connId), h().server.GetPendingBytes(e.connId));

    auto got = client.ReceiveExactly(kChunk * kChunks);
    ASSERT_EQ(got.size(), kChunk * kChunks);
    for (int i = 0; i < kChunks; ++i) {
        ASSERT_TRUE(std::equal(sent[static_cast<std::size_t>(i)].begin(),
                               sent[static_cast<std::size_t>(i)].end(),
                               got.begin() + static_cast<long>(kChunk) * i))
            << "chunk " << i;
    }
    EXPECT_TRUE(WaitUntil([&] { return h().server.GetPendingBytes(e.connId) == 0; }));
}

TEST_F(TcpServerTest, ASendFailureClearsPendingBytes) {
    ASSERT_GE(Start(1, port, 1), 1);
    auto client = std::make_unique<RawClient>(port);
    const Event e = AcceptNumber(1);
    // Keep the record's user data non-zero so that a re-posted record (which
    // clears it) is told apart from one whose sends merely failed.
    ASSERT_EQ(h().server.SetUserData(e.connId, 5), 1);
    std::int32_t before = 0;
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(h().server.Send(e.connId, e.socket, PatternBytes(1 << 20, 1), before), 1);
    }
    ASSERT_GT(h().server.GetPendingBytes(e.connId), 0);
    client->Abort();
    ASSERT_TRUE(WaitUntil([&] { return h().Count(Kind::kClose) == 1; }));
    EXPECT_EQ(h().Last(Kind::kClose).userData, 5);
    EXPECT_EQ(h().server.GetPendingBytes(e.connId), 0);
}

TEST_F(TcpServerTest, AnIdleConnectionIsClosedOnlyPastItsTimeOutWithOneCallback) {
    FakeClock clock;
    ASSERT_GE(Start(1, port, 2, 60), 1);
    RawClient client(port);
    std::int32_t connId = AcceptNumber(1).connId;

    clock.Advance(60.0);  // exactly the time-out: kept
    LetMonitorPass();
    EXPECT_EQ(h().server.IsConnected(connId), 1);
    EXPECT_EQ(h().server.GetSecondsLeft(connId), 0);

    clock.Advance(0.001);
    ASSERT_TRUE(client.WaitClosedByPeer());
    ASSERT_TRUE(WaitUntil([&] { return h().Count(Kind::kClose) == 1; }));
    LetMonitorPass();
    EXPECT_EQ(h().Count(Kind::kClose), 1u);
    EXPECT_EQ(h().server.IsConnected(connId), 0);

    // Touch restarts the count; SetIdleTimeout clamps to at least 1.
    RawClient again(port);
    connId = AcceptNumber(2).connId;
    clock.Advance(20.0);
    EXPECT_EQ(h().server.GetSecondsLeft(connId), 40);
    EXPECT_EQ(h().server.Touch(connId), 1);
    EXPECT_EQ(h().server.GetSecondsLeft(connId), 60);
    EXPECT_EQ(h().server.SetIdleTimeout(connId, 0), 1);
    EXPECT_EQ(h().server.GetSecondsLeft(connId), 1);
    clock.Advance(1.5);
    EXPECT_EQ(h().server.GetSecondsLeft(connId), 0);
    EXPECT_TRUE(again.WaitClosedByPeer());
}

// Bytes that leave restart the connection's idle count, whether the socket
// took them at once or they waited in the queue for the client to read.
TEST_F(TcpServerTest, BytesThatLeaveRestartTheIdleCount) {
    FakeClock clock;
    ASSERT_GE(Start(1, port, 2, 60), 1);
    RawClient client(port);
    const Event e = AcceptNumber(1);
    for (std::size_t size : {std::size_t{100}, std::size_t{8} << 20}) {
        clock.Advance(20.0);
        ASSERT_EQ(h().server.GetSecondsLeft(e.connId), 40) << size;
        std::int32_t before = 0;
        ASSERT_EQ(h().server.Send(e.connId, e.socket, PatternBytes(size, 3), before), 1) << size;
        ASSERT_EQ(client.ReceiveExactly(size).size(), size);
        EXPECT_TRUE(WaitUntil([&] { return h().server.GetSecondsLeft(e.connId) == 60; })) << size;
    }
}

TEST_F(TcpServerTest, TheIdleCallbackCanKeepAConnection) {
    FakeClock clock;
    h().touchWhenIdle = true;
    ASSERT_GE(Start(1, port, 2, 10, 10, OnIdle), 1);
    RawClient client(port);
    std::int32_t connId = AcceptNumber(1).connId;

    clock.Advance(11.0);
    ASSERT_TRUE(WaitUntil([&] { return h().Count(Kind::kIdle) >= 1; }));
    LetMonitorPass();
    EXPECT_EQ(h().server.IsConnected(connId), 1);
    EXPECT_EQ(h().Count(Kind::kClose), 0u);
    EXPECT_EQ(h().Count(Kind::kIdle), 1u);  // touched: not idle any more

    // A callback that does nothing: closed in the same pass.
    h().touchWhenIdle = false;
    clock.Advance(11.0);
    ASSERT_TRUE(WaitUntil([&] { return h().Count(Kind::kClose) == 1; }));
    EXPECT_EQ(h().Count(Kind::kIdle), 2u);
    EXPECT_TRUE(client.WaitClosedByPeer());
}

TEST_F(TcpServerTest, RenewalsOfWaitingAcceptsStayWithinTheLimit) {
    // A negative time-out makes every waiting record due for renewal at every
    // pass and closes every connected client at the next pass.
    const std::int32_t kRecords = 6;
    const std::int32_t kLimit = 2;
    ASSERT_GE(Start(1, port, kRecords, -10, kLimit), 1);
    std::vector<SocketHandle> before(kRecords + 1);
    for (std::int32_t j = 1; j <= kRecords; ++j) {
        std::string a;
        std::int32_t p = 0;
        h().server.GetPeerAddress(j, a, p, before[static_cast<std::size_t>(j)]);
        ASSERT_NE(before[static_cast<std::size_t>(j)], 0u);
    }
    // The first kLimit waiting records take every renewal of a pass.
    for (std::int32_t j = 1; j <= kLimit; ++j) {
        ASSERT_TRUE(WaitUntil([&] {
            std::string a;
            std::int32_t p = 0;
            SocketHandle s = 0;
            h().server.GetPeerAddress(j, a, p, s);
            return s != before[static_cast<std::size_t>(j)];
        })) << "record "
            << j;
    }
    LetMonitorPass();
    for (std::int32_t j = kLimit + 1; j <= kRecords; ++j) {
        std::string a;
        std::int32_t p = 0;
        SocketHandle s = 0;
        h().server.GetPeerAddress(j, a, p, s);
        EXPECT_EQ(s, before[static_cast<std::size_t>(j)]) << "record " << j;
    }
    // Renewed accepts still take clients, which the negative time-out closes.
    RawClient client(port);
    ASSERT_TRUE(WaitUntil([&] { return h().Count(Kind::kAccept) == 1; }));
    EXPECT_TRUE(client.WaitClosedByPeer());
    ASSERT_TRUE(WaitUntil([&] { return h().Count(Kind::kClose) == 1; }));
}

TEST_F(TcpServerTest, CountersDescribeTheLastCompletePass) {
    ASSERT_GE(Start(1, port, 5), 1);
    RawClient a(port), b(port);
    ASSERT_TRUE(WaitUntil([&] { return h().Count(Kind::kAccept) == 2; }));
    ASSERT_TRUE(WaitUntil([&] { return h().server.GetConnectedCount() == 2; }));
    EXPECT_EQ(h().server.GetWaitingCount(), 3);
    EXPECT_EQ(h().server.GetWaitingCount() + h().server.GetConnectedCount(), 5);
}

TEST_F(TcpServerTest, StopClosesClientsWithoutCallbacksAndReleasesEverySocket) {
    std::size_t socketsBefore = io::OpenSocketCount();
    EXPECT_EQ(h().server.Stop(), 0);  // never started
    ASSERT_GE(Start(1, port, 3), 1);
    RawClient a(port), b(port);
    const Event e = AcceptNumber(2);
    EXPECT_EQ(h().server.Stop(), 1);
    EXPECT_TRUE(a.WaitClosedByPeer());
    EXPECT_TRUE(b.WaitClosedByPeer());
    EXPECT_EQ(h().Count(Kind::kClose), 0u);
    EXPECT_EQ(io::OpenSocketCount(), socketsBefore);
    EXPECT_EQ(h().server.Stop(), 0);

    // A stopped object refuses every operation.
    std::int32_t pendingBefore = 0;
    EXPECT_EQ(h().server.Send(e.connId, e.socket, {1}, pendingBefore), 0);
    EXPECT_EQ(h().server.IsConnected(e.connId), 0);
    EXPECT_EQ(h().server.GetListenSocket(), 0u);
    EXPECT_EQ(h().server.SetDefaultIdleTimeout(5), 0);
    EXPECT_TRUE(h().server.GetLastActivity(e.connId).IsZero());
    RawClient late(port);
    EXPECT_FALSE(late.connected());
}

std::atomic<int> pumpCalls{0};
void CountPump() {
    pumpCalls.fetch_add(1);
}

TEST_F(TcpServerTest, StartAndStopKeepWindowMessagesFlowingThroughTheHook) {
    EXPECT_EQ(GetPumpMessagesHook(), nullptr);
    SetPumpMessagesHook(CountPump);
    pumpCalls.store(0);
    // Once per posted accept and once per launched worker.
    ASSERT_GE(Start(1, FreeLoopbackPort(), 5, 60, 10, nullptr, 2), 1);
    EXPECT_EQ(pumpCalls.load(), 5 + 2);
    pumpCalls.store(0);
    // Once per record and per worker handle, and between the looks of its waits.
    EXPECT_EQ(h().server.Stop(), 1);
    EXPECT_GE(pumpCalls.load(), 5 + 2);
    SetPumpMessagesHook(nullptr);
    EXPECT_EQ(GetPumpMessagesHook(), nullptr);
}

TEST_F(TcpServerTest, APortInUseFailsTheStartWithoutLeavingSockets) {
    ASSERT_GE(Start(1, port, 2), 1);
    std::size_t socketsBefore = io::OpenSocketCount();
    EXPECT_EQ(Start(2, port, 2), 0);
    EXPECT_EQ(io::OpenSocketCount(), socketsBefore);
    EXPECT_EQ(h(2).server.GetListenSocket(), 0u);
}

TEST_F(TcpServerTest, TheTableHoldsAHundredServersAndEntriesCoolDown) {
    // A day ahead: entries released by earlier tests of this process have
    // cooled down, and the ones this test releases count as set by a clock
    // that went back once the real clock returns, so later tests find them free.
    FakeClock clock;
    clock.Advance(86400);
    std::vector<std::unique_ptr<TcpServer>> servers;
    std::vector<std::int32_t> entries;
    for (int i = 0; i < TcpServer::kEngineTableSize; ++i) {
        servers.push_back(std::make_unique<TcpServer>());
        std::string address = "127.0.0.1";
        std::int32_t n = servers.back()->Start(OnAccept, OnClose, OnReceive, address,
                                               FreeLoopbackPort(), 1, 1, 1, 60, 1);
        ASSERT_GE(n, 1) << "server " << i;
        entries.push_back(n);
    }
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(std::unique(entries.begin(), entries.end()), entries.end());

    TcpServer extra;
    std::string address = "127.0.0.1";
    EXPECT_EQ(
        extra.Start(OnAccept, OnClose, OnReceive, address, FreeLoopbackPort(), 1, 1, 1, 60, 1), 0);

    // A stopped entry cools down before anyone gets it again.
    std::int32_t first = servers[0]->recordNumber();
    EXPECT_EQ(servers[0]->Stop(), 1);
    EXPECT_EQ(servers[0]->Stop(), 0);
    EXPECT_EQ(
        extra.Start(OnAccept, OnClose, OnReceive, address, FreeLoopbackPort(), 1, 1, 1, 60, 1), 0);
    clock.Advance(TcpServer::kClaimCooldownSeconds + 1);
    EXPECT_EQ(
        extra.Start(OnAccept, OnClose, OnReceive, address, FreeLoopbackPort(), 1, 1, 1, 60, 1),
        first);

    // Starting a running object again stops its run (that entry cools down)
    // and claims another entry.
    std::int32_t second = servers[1]->recordNumber();
    EXPECT_EQ(servers[1]->Stop(), 1);
    clock.Advance(TcpServer::kClaimCooldownSeconds + 1);
    EXPECT_EQ(
        extra.Start(OnAccept, OnClose, OnReceive, address, FreeLoopbackPort(), 1, 1, 1, 60, 1),
        second);
    EXPECT_EQ(extra.Stop(), 1);
    for (std::size_t i = 2; i < servers.size(); ++i) EXPECT_EQ(servers[i]->Stop(), 1);
}

TEST_F(TcpServerTest, SettersClampTheirValuesAndCheckTheirArguments) {
    FakeClock clock;
    ASSERT_GE(Start(1, port, 2, 60), 1);
    EXPECT_EQ(h().server.SetAcceptRenewalLimit(5), 1);
    EXPECT_EQ(h().server.SetDefaultIdleTimeout(-3), 1);
    RawClient client(port);
    std::int32_t connId = AcceptNumber(1).connId;
    // Records posted at Start keep the old default; the first client may land
    // on one of them or on a re-posted one, so check through a fresh posting.
    EXPECT_EQ(h().server.Disconnect(connId), 1);
    ASSERT_TRUE(WaitUntil([&] { return h().Count(Kind::kClose) == 1; }));
    RawClient second(port);
    RawClient third(port);
    ASSERT_TRUE(WaitUntil([&] { return h().Count(Kind::kAccept) == 3; }));
    EXPECT_EQ(h().server.GetSecondsLeft(connId), 1);

    const struct {
        const char* name;
        std::int32_t connId;
    } bad[] = {{"zero", 0}, {"negative", -1}, {"beyond", 3}};
    for (const auto& row : bad) {
        EXPECT_EQ(h().server.Touch(row.connId), 0) << row.name;
        EXPECT_EQ(h().server.SetIdleTimeout(row.connId, 5), 0) << row.name;
        EXPECT_EQ(h().server.SetUserData(row.connId, 5), 0) << row.name;
        EXPECT_EQ(h().server.GetUserData(row.connId), 0) << row.name;
        EXPECT_EQ(h().server.IsConnected(row.connId), 0) << row.name;
        EXPECT_EQ(h().server.Disconnect(row.connId), 0) << row.name;
        EXPECT_EQ(h().server.GetPendingBytes(row.connId), 0) << row.name;
        EXPECT_EQ(h().server.GetSecondsLeft(row.connId), 0) << row.name;
        EXPECT_TRUE(h().server.TakeReceived(row.connId, 10, 1).empty()) << row.name;
        EXPECT_TRUE(h().server.GetLastActivity(row.connId).IsZero()) << row.name;
        std::string a = "kept";
        std::int32_t p = 9;
        SocketHandle s = 9;
        h().server.GetPeerAddress(row.connId, a, p, s);
        EXPECT_EQ(a, "kept") << row.name;
        EXPECT_EQ(p, 9) << row.name;
        EXPECT_EQ(s, 9u) << row.name;
    }
    EXPECT_EQ(h().server.SetUserData(connId, 42), 1);
    EXPECT_EQ(h().server.GetUserData(connId), 42);
}

// Several threads send on one connection at once: every Send's bytes arrive
// whole, and each thread's sends arrive in the order it made them.
TEST_F(TcpServerTest, ConcurrentSendsOfOneConnectionStayWholeAndInOrder) {
    ASSERT_GE(Start(1, port, 2), 1);
    RawClient client(port);
    const Event e = AcceptNumber(1);

    constexpr int kThreads = 4;
    constexpr int kRecords = 300;
    // A record: thread number, sequence number (2 bytes), body length (2
    // bytes), then the body, every byte of which is the thread number.
    auto record = [](int thread, int seq) {
        std::size_t body = 1 + static_cast<std::size_t>((seq * 7919 + thread * 131) % 6000);
        std::vector<std::uint8_t> r{
            static_cast<std::uint8_t>(thread), static_cast<std::uint8_t>(seq >> 8),
            static_cast<std::uint8_t>(seq), static_cast<std::uint8_t>(body >> 8),
            static_cast<std::uint8_t>(body)};
        r.resize(5 + body, static_cast<std::uint8_t>(thread));
        return r;
    };
    std::size_t total = 0;
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kRecords; ++i) total += record(t, i).size();
    }
    std::vector<std::uint8_t> got;
    std::thread reader([&] { got = client.ReceiveExactly(total); });
    std::atomic<int> refused{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([&, t] {
            for (int i = 0; i < kRecords; ++i) {
                std::int32_t before = 0;
                if (h().server.Send(e.connId, e.socket, record(t, i), before) != 1)
                    refused.fetch_add(1);
            }
        });
    }
    for (auto& s : senders) s.join();
    reader.join();
    EXPECT_EQ(refused.load(), 0);
    ASSERT_EQ(got.size(), total);
    int next[kThreads] = {};
    std::size_t at = 0;
    while (at + 5 <= got.size()) {
        int thread = got[at];
        ASSERT_LT(thread, kThreads) << "at byte " << at;
        int seq = got[at + 1] << 8 | got[at + 2];
        std::size_t body = static_cast<std::size_t>(got[at + 3] << 8 | got[at + 4]);
        ASSERT_EQ(seq, next[thread]) << "thread " << thread << " at byte " << at;
        ASSERT_LE(at + 5 + body, got.size());
        for (std::size_t k = 0; k < body; ++k) {
            ASSERT_EQ(got[at + 5 + k], thread)
                << "a record was cut by another send, at byte " << at;
        }
        ++next[thread];
        at += 5 + body;
    }
    EXPECT_EQ(at, got.size());
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kRecords);
}

#ifndef _WIN32
// A file of pattern bytes, open for reading, removed from the folder at once.
std::shared_ptr<io::SharedFile> PatternFile(const std::vector<std::uint8_t>& bytes) {
    char path[] = "/tmp/clickvane-engine-file-XXXXXX";
    int fd = ::mkstemp(path);
    EXPECT_GE(fd, 0);
    ::unlink(path);
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    return std::make_shared<io::SharedFile>(fd);
}
#endif

// Pieces of a file keep their place among the connection's other sends, are
// counted in its pending bytes, and hold the file until they have left or the
// server stopped, whatever the caller did with its own hold.
TEST_F(TcpServerTest, SendsFromFilesKeepTheirPlaceAndHoldTheFileUntilTheyLeft) {
    ASSERT_GE(Start(1, port, 2), 1);
    RawClient client(port);
    const Event e = AcceptNumber(1);
    std::int32_t before = 0;
    EXPECT_EQ(h().server.WaitForPendingBytes(99, 0, 0), 0) << "no such connection";
    if (!TcpServer::CanSendFromFiles()) {
        EXPECT_EQ(h().server.SendFromFile(e.connId, e.socket, nullptr, 0, 1, before), 0);
        return;
    }
#ifndef _WIN32
    const auto content = PatternBytes(3 << 20, 11);
    auto file = PatternFile(content);
    std::weak_ptr<io::SharedFile> watch = file;
    const struct {
        const char* what;
        bool withFile;
        std::int64_t offset;
        std::uint32_t count;
        SocketHandle socket;
    } refused[] = {
        {"no file", false, 0, 10, e.socket},
        {"no bytes", true, 0, 0, e.socket},
        {"before the start", true, -1, 10, e.socket},
        {"another socket", true, 0, 10, e.socket + 1},
    };
    for (const auto& r : refused) {
        EXPECT_EQ(h().server.SendFromFile(e.connId, r.socket, r.withFile ? file : nullptr, r.offset,
                                          r.count, before),
                  0)
            << r.what;
    }

    const auto head = PatternBytes(5000, 1);
    const auto tail = PatternBytes(7000, 2);
    const std::uint32_t pieceBytes = 2 << 20;
    ASSERT_EQ(h().server.Send(e.connId, e.socket, head, before), 1);
    ASSERT_EQ(h().server.SendFromFile(e.connId, e.socket, file, 100, pieceBytes, before), 1);
    ASSERT_EQ(h().server.Send(e.connId, e.socket, tail, before), 1);
    EXPECT_GE(before, 0);
    file.reset();
    auto got = client.ReceiveExactly(head.size() + pieceBytes + tail.size());
    ASSERT_EQ(got.size(), head.size() + pieceBytes + tail.size());
    EXPECT_TRUE(std::equal(head.begin(), head.end(), got.begin()));
    EXPECT_TRUE(std::equal(content.begin() + 100, content.begin() + 100 + pieceBytes,
                           got.begin() + static_cast<long>(head.size())));
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), got.end() - static_cast<long>(tail.size())));
    EXPECT_EQ(h().server.WaitForPendingBytes(e.connId, 0, 60000), 0);
    EXPECT_TRUE(WaitUntil([&] { return watch.expired(); })) << "the retired piece let the file go";

    // Pieces still queued to a client that does not read when the server stops.
    file = PatternFile(content);
    watch = file;
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(h().server.SendFromFile(e.connId, e.socket, file, 0, 3 << 20, before), 1);
    }
    file.reset();
    EXPECT_GT(h().server.GetPendingBytes(e.connId), 0);
    EXPECT_FALSE(watch.expired()) << "the queued pieces hold the file";
    EXPECT_EQ(h().server.Stop(), 1);
    EXPECT_TRUE(watch.expired()) << "Stop let go of the file of pieces that never left";
#endif
}

// The only worker is held inside a receive callback; bytes sent meanwhile
// still leave as the client reads, and the pending count follows them to 0
// without any worker taking a send completion.
TEST_F(TcpServerTest, PendingBytesFollowTheSocketWhileEveryWorkerIsBusy) {
#ifdef _WIN32
    GTEST_SKIP() << "the completion port counts a send off when a worker takes its completion";
#endif
    ASSERT_GE(Start(1, port, 1, 60, 10, nullptr, 1), 1);
    RawClient client(port);
    const Event e = AcceptNumber(1);
    h().holdReceive.store(true);
    ASSERT_TRUE(client.SendAll({1, 2, 3}));
    ASSERT_TRUE(WaitUntil([&] { return h().heldReceives.load() == 1; }));

    constexpr std::size_t kChunk = 1 << 20;
    constexpr int kChunks = 8;
    std::vector<std::uint8_t> expected;
    for (int i = 0; i < kChunks; ++i) {
        auto chunk = PatternBytes(kChunk, static_cast<std::uint32_t>(i + 7));
        std::int32_t before = 0;
        ASSERT_EQ(h().server.Send(e.connId, e.socket, chunk, before), 1);
        expected.insert(expected.end(), chunk.begin(), chunk.end());
    }
    EXPECT_GT(h().server.GetPendingBytes(e.connId), 0) << "the client has not read yet";
    auto got = client.ReceiveExactly(expected.size());
    EXPECT_TRUE(got == expected);
    EXPECT_TRUE(WaitUntil([&] { return h().server.GetPendingBytes(e.connId) == 0; }));
    EXPECT_EQ(h().heldReceives.load(), 1) << "the worker was still held";
    h().holdReceive.store(false);
}

// Stop with a transfer in flight to a client that does not read: Stop lets
// the grace time run out (it does not wait for the client), closes the
// connection and frees the run after the worker left.
TEST_F(TcpServerTest, StopWithATransferInFlightEndsAfterTheGraceTime) {
    ASSERT_GE(Start(1, port, 1), 1);
    RawClient client(port, 5000);
    const Event e = AcceptNumber(1);
    std::int32_t before = 0;
    for (int i = 0; i < 16; ++i) {
        ASSERT_EQ(h().server.Send(e.connId, e.socket, PatternBytes(1 << 20, 3), before), 1);
    }
    ASSERT_GT(h().server.GetPendingBytes(e.connId), 0);
    EXPECT_EQ(h().server.Stop(2000), 1);
    EXPECT_TRUE(client.WaitClosedByPeer());
    EXPECT_EQ(h().Count(Kind::kClose), 0u);
}

}  // namespace
}  // namespace clickvane
