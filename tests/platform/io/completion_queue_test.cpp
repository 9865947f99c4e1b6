#include "platform/io/completion_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>
#endif

#include "tests/support/raw_client.h"

namespace clickvane::io {

void PrintTo(IoResult r, std::ostream* os) {
    *os << ResultName(r);
}

namespace {

using clickvane::testing::PatternBytes;
using clickvane::testing::RawClient;

// The codes and names tell every result apart: only success is 0, no two
// results share a code or a name, and a value outside the enumeration reads as
// a plain failure.
TEST(IoResultTest, EveryResultHasACodeAndANameOfItsOwn) {
    const IoResult all[] = {
        IoResult::kOk,
        IoResult::kPending,
        IoResult::kConnectionGone,
        IoResult::kAborted,
        IoResult::kRetryWithNewSocket,
        IoResult::kConnectionAborted,
        IoResult::kQueueClosed,
        IoResult::kTimedOut,
        IoResult::kInvalidHandle,
        IoResult::kFailed,
    };
    std::set<std::uint32_t> codes;
    std::set<std::string> names;
    for (IoResult r : all) {
        EXPECT_EQ(NumericCode(r) == 0, r == IoResult::kOk) << ResultName(r);
        EXPECT_TRUE(codes.insert(NumericCode(r)).second) << ResultName(r) << " shares its code";
        EXPECT_TRUE(names.insert(ResultName(r)).second) << ResultName(r) << " shares its name";
    }
    const auto unknown = static_cast<IoResult>(250);
    EXPECT_EQ(NumericCode(unknown), NumericCode(IoResult::kFailed));
    EXPECT_STREQ(ResultName(unknown), ResultName(IoResult::kFailed));
}

// Waits (polling, for at most ten seconds) until a condition holds; false
// when it never did, so that the test fails instead of hanging.
using clickvane::testing::WaitUntil;

// Until the bytes a client sent have all arrived at the server's socket.
bool WaitForBytes(SocketHandle socket, std::size_t count) {
    return WaitUntil([&] { return BytesWaiting(socket) >= static_cast<std::int64_t>(count); });
}

// The diagnostic queries answer -1 for handles that are not what they ask
// about, and count what they name.
TEST(CompletionQueueTest, DiagnosticQueriesKnowTheirHandles) {
    EXPECT_EQ(BytesWaiting(0), -1);
    EXPECT_EQ(ParkedWaiters(0), -1);
    const QueueHandle queue = CreateCompletionQueue();
    ASSERT_NE(queue, 0u);
    EXPECT_EQ(ParkedWaiters(queue), 0);
    const SocketHandle socket = CreateSocket();
    EXPECT_EQ(CloseSocket(socket), IoResult::kOk);
    EXPECT_EQ(BytesWaiting(socket), -1);
    EXPECT_EQ(CloseCompletionQueue(queue), IoResult::kOk);
    EXPECT_EQ(ParkedWaiters(queue), -1);
}

// A listener on an ephemeral loopback port, associated with its own queue.
struct Server {
    QueueHandle queue = CreateCompletionQueue();
    SocketHandle listener = CreateSocket();
    std::uint16_t port = 0;

    Server() {
        EXPECT_NE(queue, 0u);
        EXPECT_EQ(BindSocket(listener, "127.0.0.1", 0), IoResult::kOk);
        EXPECT_EQ(ListenSocket(listener, 0), IoResult::kOk);
        EXPECT_EQ(AssociateSocket(listener, queue), IoResult::kOk);
        port = LocalPort(listener);
    }
    ~Server() {
        CloseSocket(listener);
        CloseCompletionQueue(queue);
    }

    Completion Next() {
        Completion c;
        WaitForCompletion(queue, c);
        return c;
    }
};

// A receive operation over a buffer of its own (kept in place while posted).
struct Receive {
    std::vector<std::uint8_t> buffer;
    Operation op;
    explicit Receive(std::size_t size) : buffer(size) {
        op.buffer = buffer.data();
        op.length = static_cast<std::uint32_t>(size);
    }
};

TEST(CompletionQueueTest, AcceptReceiveAndSendEachDeliverOneCompletion) {
    Server s;
    Operation accept;
    SocketHandle conn = CreateSocket();
    ASSERT_EQ(PostAccept(s.listener, conn, &accept), IoResult::kPending);

    RawClient client(s.port);
    ASSERT_TRUE(client.connected());
    Completion c = s.Next();
    EXPECT_EQ(c.operation, &accept);
    EXPECT_EQ(c.socket, conn);
    EXPECT_EQ(c.result, IoResult::kOk);
    std::string address;
    std::uint16_t peerPort = 0;
    ASSERT_TRUE(RemoteAddressFromBuffer(c.remoteAddress, address, peerPort));
    EXPECT_EQ(address, "127.0.0.1");
    EXPECT_EQ(peerPort, client.LocalPort());

    // Data already waiting: the receive finishes at once and still completes.
    auto hello = PatternBytes(1000, 1);
    ASSERT_TRUE(client.SendAll(hello));
    ASSERT_TRUE(WaitForBytes(conn, hello.size()));
    EXPECT_EQ(BytesWaiting(conn), static_cast<std::int64_t>(hello.size()));
    std::vector<std::uint8_t> buffer(4096);
    Operation receive;
    receive.buffer = buffer.data();
    receive.length = static_cast<std::uint32_t>(buffer.size());
    IoResult posted = PostReceive(conn, &receive);
    EXPECT_EQ(posted, IoResult::kOk);
    c = s.Next();
    EXPECT_EQ(c.operation, &receive);
    ASSERT_EQ(c.transferred, hello.size());
    EXPECT_TRUE(std::equal(hello.begin(), hello.end(), buffer.begin()));
    EXPECT_EQ(BytesWaiting(conn), 0);

    // Large sends queue behind each other and arrive in order.
    auto big1 = PatternBytes(16 << 20, 2);
    auto big2 = PatternBytes(1 << 20, 3);
    Operation send1, send2;
    send1.buffer = big1.data();
    send1.length = static_cast<std::uint32_t>(big1.size());
    send2.buffer = big2.data();
    send2.length = static_cast<std::uint32_t>(big2.size());
    // More than the socket buffers hold: the first send waits for the
    // client, the second queues behind it.
    EXPECT_EQ(PostSend(conn, &send1), IoResult::kPending);
    EXPECT_EQ(PostSend(conn, &send2), IoResult::kPending);
    auto got = client.ReceiveExactly(big1.size() + big2.size());
    ASSERT_EQ(got.size(), big1.size() + big2.size());
    EXPECT_TRUE(std::equal(big1.begin(), big1.end(), got.begin()));
    EXPECT_TRUE(std::equal(big2.begin(), big2.end(), got.begin() + static_cast<long>(big1.size())));
    Completion first = s.Next();
    Completion second = s.Next();
    EXPECT_EQ(first.operation, &send1);
    EXPECT_EQ(first.transferred, big1.size());
    EXPECT_EQ(second.operation, &send2);
    EXPECT_EQ(second.transferred, big2.size());

    // The client leaves: a pending receive completes with zero bytes.
    EXPECT_EQ(PostReceive(conn, &receive), IoResult::kPending);
    client.Close();
    c = s.Next();
    EXPECT_EQ(c.operation, &receive);
    EXPECT_EQ(c.result, IoResult::kOk);
    EXPECT_EQ(c.transferred, 0u);
    EXPECT_EQ(CloseSocket(conn), IoResult::kOk);
}

TEST(CompletionQueueTest, ClosingASocketCompletesItsPendingOperations) {
    Server s;
    // An accept whose socket is closed is aborted.
    Operation accept1, accept2;
    SocketHandle a1 = CreateSocket();
    SocketHandle a2 = CreateSocket();
    ASSERT_EQ(PostAccept(s.listener, a1, &accept1), IoResult::kPending);
    ASSERT_EQ(PostAccept(s.listener, a2, &accept2), IoResult::kPending);
    EXPECT_EQ(CloseSocket(a1), IoResult::kOk);
    Completion c = s.Next();
    EXPECT_EQ(c.operation, &accept1);
    EXPECT_EQ(c.socket, a1);
    EXPECT_EQ(c.result, IoResult::kAborted);

    // The withdrawn accept no longer takes clients: the next one goes to a2.
    RawClient client(s.port);
    c = s.Next();
    EXPECT_EQ(c.operation, &accept2);
    EXPECT_EQ(c.result, IoResult::kOk);

    // A pending receive on a closed connection reports the connection gone.
    std::vector<std::uint8_t> buffer(100);
    Operation receive;
    receive.buffer = buffer.data();
    receive.length = 100;
    ASSERT_EQ(PostReceive(a2, &receive), IoResult::kPending);
    EXPECT_EQ(CloseSocket(a2), IoResult::kOk);
    c = s.Next();
    EXPECT_EQ(c.operation, &receive);
    EXPECT_EQ(c.result, IoResult::kConnectionGone);
    EXPECT_NE(NumericCode(c.result), 0u);
    EXPECT_TRUE(client.WaitClosedByPeer());

    // Operations on closed or unknown sockets post nothing.
    EXPECT_EQ(PostReceive(a2, &receive), IoResult::kInvalidHandle);
    EXPECT_EQ(PostSend(a2, &receive), IoResult::kInvalidHandle);
    EXPECT_EQ(CloseSocket(a2), IoResult::kInvalidHandle);
    EXPECT_EQ(CloseSocket(0), IoResult::kInvalidHandle);
}

TEST(CompletionQueueTest, AnAcceptSocketTakesOneClientOnly) {
    Server s;
    Operation accept1, accept2;
    SocketHandle a = CreateSocket();
    ASSERT_EQ(PostAccept(s.listener, a, &accept1), IoResult::kPending);
    EXPECT_EQ(PostAccept(s.listener, a, &accept2), IoResult::kRetryWithNewSocket);
    EXPECT_EQ(PostAccept(a, CreateSocket(), &accept2), IoResult::kInvalidHandle);  // not listening
    CloseSocket(a);
    s.Next();
}

TEST(CompletionQueueTest, ClosingTheQueueWakesEveryWaiter) {
    QueueHandle q = CreateCompletionQueue();
    ASSERT_NE(q, 0u);
    constexpr int kWaiters = 6;
    std::atomic<int> woken{0};
    std::atomic<int> withoutOperation{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i) {
        waiters.emplace_back([&] {
            Completion c;
            bool got = WaitForCompletion(q, c);
            if (!got && c.operation == nullptr)
                withoutOperation.fetch_add(1);
            woken.fetch_add(1);
        });
    }
    Operation op;
    Completion direct;
    direct.operation = &op;
    EXPECT_EQ(PostCompletion(q, direct), IoResult::kOk);
    // One waiter takes the posted completion, the others wait on.
    ASSERT_TRUE(WaitUntil([&] { return woken.load() == 1; }));
    EXPECT_EQ(CloseCompletionQueue(q), IoResult::kOk);
    for (auto& t : waiters) t.join();
    EXPECT_EQ(woken.load(), kWaiters);
    EXPECT_EQ(withoutOperation.load(), kWaiters - 1);

    Completion after;
    EXPECT_FALSE(WaitForCompletion(q, after));
    EXPECT_EQ(after.operation, nullptr);
    EXPECT_EQ(PostCompletion(q, direct), IoResult::kInvalidHandle);
    EXPECT_EQ(CloseCompletionQueue(q), IoResult::kInvalidHandle);
}

TEST(SocketHandleTest, HandlesAreNotHandedOutAgainAfterClose) {
    std::vector<SocketHandle> seen;
    for (int i = 0; i < 200; ++i) {
        SocketHandle h = CreateSocket();
        ASSERT_NE(h, 0u);
        ASSERT_LT(h, 0x80000000u);
        for (SocketHandle old : seen) ASSERT_NE(h, old);
        seen.push_back(h);
        EXPECT_TRUE(IsOpenSocket(h));
        EXPECT_EQ(CloseSocket(h), IoResult::kOk);
        EXPECT_FALSE(IsOpenSocket(h));
    }
}

TEST(SocketHandleTest, BindingAPortInUseFailsAndBadAddressesAreRefused) {
    Server s;
    SocketHandle second = CreateSocket();
    EXPECT_NE(BindSocket(second, "127.0.0.1", s.port), IoResult::kOk);
    EXPECT_EQ(BindSocket(second, "not an address", 0), IoResult::kFailed);
    EXPECT_EQ(BindSocket(second, "", 0), IoResult::kFailed);
    EXPECT_EQ(CloseSocket(second), IoResult::kOk);
    EXPECT_EQ(BindSocket(second, "127.0.0.1", 0), IoResult::kInvalidHandle);
    EXPECT_EQ(ListenSocket(12345678, 0), IoResult::kInvalidHandle);
    EXPECT_EQ(LocalPort(12345678), 0u);

    std::string address = "unchanged";
    std::uint16_t port = 7;
    std::uint8_t zeros[kSocketAddressSize] = {};
    EXPECT_FALSE(RemoteAddressFromBuffer(zeros, address, port));
    EXPECT_FALSE(RemoteAddressFromBuffer(nullptr, address, port));
    EXPECT_EQ(address, "unchanged");
    EXPECT_EQ(port, 7);
}

// The address bytes as an accept completion carries them: the family in the
// machine's order (AF_INET is 2 on both platforms), the port in network order,
// then the four octets.
TEST(SocketHandleTest, RemoteAddressesAreReadOctetByOctet) {
    struct Case {
        std::uint8_t octets[4];
        std::uint16_t port;
        const char* dotted;
    } cases[] = {
        {{127, 0, 0, 1}, 80, "127.0.0.1"},
        {{10, 200, 3, 45}, 65535, "10.200.3.45"},
        {{0, 0, 0, 0}, 1, "0.0.0.0"},
        {{255, 255, 255, 255}, 0x1234, "255.255.255.255"},
    };
    for (const Case& c : cases) {
        std::uint8_t bytes[kSocketAddressSize] = {};
        const std::uint16_t family = 2;
        std::memcpy(bytes, &family, sizeof family);
        bytes[2] = static_cast<std::uint8_t>(c.port >> 8);
        bytes[3] = static_cast<std::uint8_t>(c.port & 0xff);
        std::memcpy(bytes + 4, c.octets, 4);
        std::string address;
        std::uint16_t port = 0;
        ASSERT_TRUE(RemoteAddressFromBuffer(bytes, address, port)) << c.dotted;
        EXPECT_EQ(address, c.dotted);
        EXPECT_EQ(port, c.port) << c.dotted;
    }
}

// A listener with one accepted client, for the tests below.
struct Connected {
    Server s;
    Operation accept;
    SocketHandle conn = CreateSocket();
    std::unique_ptr<RawClient> client;

    Connected() {
        EXPECT_EQ(PostAccept(s.listener, conn, &accept), IoResult::kPending);
        client = std::make_unique<RawClient>(s.port, 20000);
        Completion c = s.Next();
        EXPECT_EQ(c.operation, &accept);
        EXPECT_EQ(c.result, IoResult::kOk);
    }
    ~Connected() { CloseSocket(conn); }
};

// A large send from memory whose count of unsent bytes starts at its length.
struct CountedSend {
    CountedSend(std::uint8_t seed, UnsentSignal* signal = nullptr)
        : big(PatternBytes(24 << 20, seed)), unsent{static_cast<std::int32_t>(big.size())} {
        send.buffer = big.data();
        send.length = static_cast<std::uint32_t>(big.size());
        send.unsent = &unsent;
        send.unsentSignal = signal;
    }
    std::vector<std::uint8_t> big;
    std::atomic<std::int32_t> unsent;
    Operation send;
};

// Nobody waits on the queue while the client reads: the send still leaves,
// and its unsent count falls with every send() the socket takes; a failed
// send clears the count.
TEST(CompletionQueueTest, UnsentCountFollowsTheSocketWithNobodyWaiting) {
#ifdef _WIN32
    GTEST_SKIP() << "the completion port reports a send once, to a waiter: the count falls then";
#endif
    Connected k;
    CountedSend counted(5);
    auto& big = counted.big;
    auto& unsent = counted.unsent;
    auto& send = counted.send;
    ASSERT_EQ(PostSend(k.conn, &send), IoResult::kPending);
    EXPECT_GT(unsent.load(), 0);
    EXPECT_LT(unsent.load(), static_cast<std::int32_t>(big.size()))
        << "what left at once is counted off";
    auto got = k.client->ReceiveExactly(big.size());
    EXPECT_TRUE(got == big);
    EXPECT_TRUE(WaitUntil([&] { return unsent.load() == 0; }));
    Completion c = k.s.Next();
    EXPECT_EQ(c.operation, &send);
    EXPECT_EQ(c.result, IoResult::kOk);
    EXPECT_EQ(c.transferred, big.size());

    // The client resets the connection with the next send half-way.
    unsent.store(static_cast<std::int32_t>(big.size()));
    ASSERT_EQ(PostSend(k.conn, &send), IoResult::kPending);
    k.client->Abort();
    c = k.s.Next();
    EXPECT_EQ(c.operation, &send);
    EXPECT_NE(c.result, IoResult::kOk);
    EXPECT_EQ(unsent.load(), 0);
}

// A thread waiting for the unsent count to fall is woken as the socket takes
// the bytes; a count that does not fall ends the wait at its bound.
TEST(CompletionQueueTest, WaitersOfTheUnsentCountWakeAsTheBytesLeave) {
    std::atomic<std::int32_t> count{100};
    UnsentSignal signal;
    EXPECT_TRUE(signal.WaitAtMost(count, 100, 0)) << "already low enough";
    EXPECT_FALSE(signal.WaitAtMost(count, 99, 0));
    EXPECT_FALSE(signal.WaitAtMost(count, 99, 20)) << "nothing lowers it";

#ifdef _WIN32
    GTEST_SKIP() << "the completion port lowers the count once, as a waiter takes the send";
#endif
    Connected k;
    CountedSend counted(9, &signal);
    auto& big = counted.big;
    auto& unsent = counted.unsent;
    auto& send = counted.send;
    ASSERT_EQ(PostSend(k.conn, &send), IoResult::kPending);
    std::atomic<int> fell{-1};
    // The bound is far beyond what the transfer takes: only a missed wake-up
    // lets the wait run out.
    std::thread waiter([&] { fell = signal.WaitAtMost(unsent, 0, 60000) ? 1 : 0; });
    auto got = k.client->ReceiveExactly(big.size());
    EXPECT_TRUE(got == big);
    waiter.join();
    EXPECT_EQ(fell.load(), 1);
    EXPECT_EQ(k.s.Next().operation, &send);
}

// SendNow sends straight from the caller's memory what the socket takes at
// once, and nothing while a posted send of the socket still waits (it would
// overtake it) or on a socket that is gone; no completion comes for it.
TEST(CompletionQueueTest, SendingNowTakesWhatTheSocketTakesAndNeverOvertakesAQueuedSend) {
    Connected k;
    auto head = PatternBytes(1000, 1);
    auto big = PatternBytes(24 << 20, 2);
    auto tail = PatternBytes(500, 3);
    auto operationFor = [](std::vector<std::uint8_t>& bytes, std::size_t from = 0) {
        Operation op;
        op.buffer = bytes.data() + from;
        op.length = static_cast<std::uint32_t>(bytes.size() - from);
        return op;
    };
    EXPECT_EQ(SendNow(k.conn + 1000, operationFor(head)), 0u) << "no such socket";
#ifdef _WIN32
    EXPECT_EQ(SendNow(k.conn, operationFor(head)), 0u) << "every send goes through the port";
    GTEST_SKIP() << "the completion port sends everything itself";
#endif
    EXPECT_EQ(SendNow(k.conn, operationFor(head)), head.size());
    const std::uint32_t first = SendNow(k.conn, operationFor(big));
    EXPECT_GT(first, 0u);
    ASSERT_LT(first, big.size()) << "the client reads nothing yet: the socket fills up";
    Operation rest = operationFor(big, first);
    ASSERT_EQ(PostSend(k.conn, &rest), IoResult::kPending);
    EXPECT_EQ(SendNow(k.conn, operationFor(tail)), 0u) << "the rest of big waits before it";
    Operation last = operationFor(tail);
    IoResult r = PostSend(k.conn, &last);
    ASSERT_TRUE(r == IoResult::kOk || r == IoResult::kPending);

    std::vector<std::uint8_t> expected = head;
    expected.insert(expected.end(), big.begin(), big.end());
    expected.insert(expected.end(), tail.begin(), tail.end());
    auto got = k.client->ReceiveExactly(expected.size());
    EXPECT_TRUE(got == expected);
    EXPECT_EQ(k.s.Next().operation, &rest);
    EXPECT_EQ(k.s.Next().operation, &last);
    CloseSocket(k.conn);
    EXPECT_EQ(SendNow(k.conn, operationFor(head)), 0u) << "closed";
}

#ifndef _WIN32
bool Posted(IoResult r) {
    return r == IoResult::kOk || r == IoResult::kPending;
}

// A file of pattern bytes, open for reading, removed from the folder at once.
struct PatternFile {
    std::vector<std::uint8_t> bytes;
    std::shared_ptr<SharedFile> file;

    explicit PatternFile(std::size_t size) : bytes(PatternBytes(size, 3)) {
        char path[] = "/tmp/clickvane-file-send-XXXXXX";
        int fd = ::mkstemp(path);
        EXPECT_GE(fd, 0);
        ::unlink(path);
        EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        file = std::make_shared<SharedFile>(fd);
    }
};
#endif

// Sends from a file leave whole, in order with sends from memory, and are
// counted off like them; a file shorter than the send promised ends the
// connection after what it had.
TEST(CompletionQueueTest, SendsFromAFileLeaveInOrderAndAShortFileEndsTheStream) {
    if (!FileSendsSupported()) {
        Connected k;
        Operation send;
        send.file = 3;
        send.length = 10;
        EXPECT_EQ(PostSend(k.conn, &send), IoResult::kFailed);
        return;
    }
#ifndef _WIN32
    Connected k;
    PatternFile f(3 << 20);
    std::vector<std::uint8_t> head = PatternBytes(1000, 7);
    std::atomic<std::int32_t> unsent{0};
    UnsentSignal signal;
    Operation first, piece, shortPiece;
    first.buffer = head.data();
    first.length = static_cast<std::uint32_t>(head.size());
    piece.file = f.file->handle();
    piece.fileOffset = 5000;
    piece.length = 2 << 20;
    piece.unsent = &unsent;
    piece.unsentSignal = &signal;
    unsent = static_cast<std::int32_t>(piece.length);
    EXPECT_TRUE(Posted(PostSend(k.conn, &first)));
    EXPECT_TRUE(Posted(PostSend(k.conn, &piece)));
    auto got = k.client->ReceiveExactly(head.size() + piece.length);
    ASSERT_EQ(got.size(), head.size() + piece.length);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), got.begin()));
    EXPECT_TRUE(std::equal(got.begin() + static_cast<long>(head.size()), got.end(),
                           f.bytes.begin() + 5000));
    EXPECT_TRUE(signal.WaitAtMost(unsent, 0, 60000));
    for (Operation* op : {&first, &piece}) {
        Completion c = k.s.Next();
        EXPECT_EQ(c.operation, op);
        EXPECT_EQ(c.result, IoResult::kOk);
        EXPECT_EQ(c.transferred, op->length);
    }

    // 100 bytes promised where the file has 10 left.
    shortPiece.file = f.file->handle();
    shortPiece.fileOffset = static_cast<std::int64_t>(f.bytes.size()) - 10;
    shortPiece.length = 100;
    shortPiece.unsent = &unsent;
    unsent = 100;
    EXPECT_TRUE(Posted(PostSend(k.conn, &shortPiece)));
    got = k.client->ReceiveExactly(10);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), f.bytes.end() - 10));
    EXPECT_TRUE(k.client->WaitClosedByPeer());
    Completion c = k.s.Next();
    EXPECT_EQ(c.operation, &shortPiece);
    EXPECT_EQ(c.result, IoResult::kFailed);
    EXPECT_EQ(unsent.load(), 0);

    // A file past its end from the first byte: nothing posted.
    Connected k2;
    shortPiece.fileOffset = static_cast<std::int64_t>(f.bytes.size());
    EXPECT_EQ(PostSend(k2.conn, &shortPiece), IoResult::kFailed);
    EXPECT_TRUE(k2.client->WaitClosedByPeer());
    shortPiece.fileOffset = -1;
    EXPECT_EQ(PostSend(k2.conn, &shortPiece), IoResult::kFailed);
#endif
}

#ifndef _WIN32
// sendfile() cannot be told not to raise SIGPIPE: sends from a file to a peer
// that reset the connection fail like any send, the process is not ended by
// the signal and no SIGPIPE is left pending on the thread.
TEST(CompletionQueueTest, SendsFromAFileToAPeerThatWentAwayOnlyFail) {
    Connected k;
    PatternFile f(1 << 20);
    k.client->Abort();
    // The first send after the reset reports it; the ones after it meet a
    // socket that can send no more, which is where SIGPIPE comes from.
    std::vector<Operation> ops(64);
    std::size_t posted = 0;
    std::size_t refused = 0;
    for (Operation& op : ops) {
        op.file = f.file->handle();
        op.length = static_cast<std::uint32_t>(f.bytes.size());
        const IoResult r = PostSend(k.conn, &op);
        if (Posted(r)) {
            ++posted;
        } else {
            ++refused;
            EXPECT_NE(r, IoResult::kFailed) << ResultName(r);
        }
    }
    EXPECT_GE(refused, 2u) << "a reset connection refuses sends";
    for (std::size_t i = 0; i < posted; ++i) {
        Completion c = k.s.Next();
        EXPECT_NE(c.operation, nullptr);
    }
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}
#endif

// An operation that finishes at once on a thread that waits on the queue is
// taken by that thread's next wait; another idle waiter is not woken for it.
TEST(CompletionQueueTest, ACompletionMadeOnAWaitingThreadStaysWithIt) {
#ifdef _WIN32
    GTEST_SKIP() << "the completion port hands every completion to whichever thread waits";
#endif
    Connected k;
    auto hello = PatternBytes(500, 9);
    ASSERT_TRUE(k.client->SendAll(hello));
    // The bytes are at the server's socket, so the receive finishes at once.
    ASSERT_TRUE(WaitForBytes(k.conn, hello.size()));

    Operation other;
    std::atomic<Operation*> otherGot{nullptr};
    std::thread idle([&] {
        Completion c;
        if (WaitForCompletion(k.s.queue, c))
            otherGot.store(c.operation);
    });
    Receive receive(1000);
    ASSERT_EQ(PostReceive(k.conn, &receive.op), IoResult::kOk);
    Completion c = k.s.Next();
    EXPECT_EQ(c.operation, &receive.op);
    EXPECT_EQ(c.transferred, hello.size());

    Completion release;
    release.operation = &other;
    EXPECT_EQ(PostCompletion(k.s.queue, release), IoResult::kOk);
    idle.join();
    EXPECT_EQ(otherGot.load(), &other);
}

// Bytes and the end of the stream arrive together and are polled while no
// receive waits: the first receive takes the bytes (fewer than it asked for)
// and the next one must still learn of the end, whose readiness was reported
// already.
TEST(CompletionQueueTest, TheEndOfTheStreamFollowsAShortReadItArrivedWith) {
    Connected k;
    const std::string hello = "hello";
    ASSERT_TRUE(k.client->Send(hello));
    k.client->EndSending();
    // The bytes are at the server's socket, which the poller thread watches
    // alone: nobody waits on the queue.
    ASSERT_TRUE(WaitForBytes(k.conn, hello.size()));
    EXPECT_EQ(ParkedWaiters(k.s.queue), 0);

    Receive receive(4096);
    ASSERT_EQ(PostReceive(k.conn, &receive.op), IoResult::kOk);
    Completion c = k.s.Next();
    EXPECT_EQ(c.operation, &receive.op);
    EXPECT_EQ(c.transferred, hello.size());

    const IoResult posted = PostReceive(k.conn, &receive.op);
    ASSERT_TRUE(posted == IoResult::kOk || posted == IoResult::kPending);
    std::atomic<bool> got{false};
    std::thread waiter([&] {
        Completion end;
        while (WaitForCompletion(k.s.queue, end) && end.operation != nullptr &&
               end.operation != &receive.op) {
        }
        if (end.operation == &receive.op && end.result == IoResult::kOk && end.transferred == 0) {
            got.store(true);
        }
    });
    // A receive that never completes is a failure, not a hang: the waiter is
    // let go with a completion of no operation.
    if (!WaitUntil([&] { return got.load(); }))
        PostCompletion(k.s.queue, Completion{});
    waiter.join();
    EXPECT_TRUE(got.load()) << "the end of the stream was not reported";
}

// A thread that polled several completions keeps them; when it then blocks
// outside the queue, another waiter gets them: handed over at once by a thread
// that says so, after a few milliseconds from one that does not.
TEST(CompletionQueueTest, CompletionsKeptByABlockedThreadReachAnotherWaiter) {
#ifdef _WIN32
    GTEST_SKIP() << "the completion port hands every completion to whichever thread waits";
#endif
    for (const bool handBack : {false, true}) {
        SCOPED_TRACE(handBack ? "handed back" : "left with the blocked thread");
        Server s;
        constexpr int kClients = 4;
        std::vector<std::unique_ptr<RawClient>> clients;
        std::vector<SocketHandle> conns;
        std::vector<Operation> accepts(kClients), receives(kClients);
        std::vector<std::vector<std::uint8_t>> buffers(kClients, std::vector<std::uint8_t>(64));
        for (int i = 0; i < kClients; ++i) {
            conns.push_back(CreateSocket());
            ASSERT_EQ(PostAccept(s.listener, conns[i], &accepts[i]), IoResult::kPending);
            clients.push_back(std::make_unique<RawClient>(s.port, 20000));
            ASSERT_EQ(s.Next().result, IoResult::kOk);
        }
        for (int i = 0; i < kClients; ++i) {
            receives[i].buffer = buffers[i].data();
            receives[i].length = 64;
            ASSERT_EQ(PostReceive(conns[i], &receives[i]), IoResult::kPending);
        }
        // The keeper polls alone: every client's byte lands in one batch.
        std::atomic<int> keeperTook{0};
        std::atomic<bool> release{false};
        std::thread keeper([&] {
            Completion c;
            if (!WaitForCompletion(s.queue, c))
                return;
            keeperTook.fetch_add(1);
            if (handBack)
                HandBackCompletions();
            while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            while (WaitForCompletion(s.queue, c) && c.operation != nullptr) keeperTook.fetch_add(1);
        });
        for (auto& client : clients) ASSERT_TRUE(client->Send("x"));
        // The keeper has taken its one and is blocked outside the queue.
        EXPECT_TRUE(WaitUntil([&] { return keeperTook.load() == 1; }));

        // Another thread now gets every receive the keeper did not take.
        std::atomic<int> otherTook{0};
        std::thread other([&] {
            Completion c;
            while (WaitForCompletion(s.queue, c) && c.operation != nullptr) otherTook.fetch_add(1);
        });
        WaitUntil([&] { return keeperTook.load() + otherTook.load() >= kClients; });
        EXPECT_EQ(keeperTook.load(), 1);
        EXPECT_EQ(otherTook.load(), kClients - 1);
        release.store(true);
        for (SocketHandle conn : conns) CloseSocket(conn);
        CloseSocket(s.listener);
        CloseCompletionQueue(s.queue);
        keeper.join();
        other.join();
    }
}

// Two completions handed over while one waiter sleeps and another polls with
// nothing to poll for: the sleeper is woken once for both and takes one; the
// other must not wait for an event that may never come.
TEST(CompletionQueueTest, CompletionsHandedToOneSleepingWaiterAllArrive) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        Server s;
        std::atomic<int> got{0};
        auto takeOne = [&] {
            Completion c;
            if (WaitForCompletion(s.queue, c) && c.operation != nullptr)
                got.fetch_add(1);
        };
        std::thread leader(takeOne);
        EXPECT_TRUE(WaitUntil([&] { return ParkedWaiters(s.queue) == 1; }));
        std::thread sleeper(takeOne);
        EXPECT_TRUE(WaitUntil([&] { return ParkedWaiters(s.queue) == 2; }));
        Operation a, b;
        Completion ca, cb;
        ca.operation = &a;
        cb.operation = &b;
        EXPECT_EQ(PostCompletion(s.queue, ca), IoResult::kOk);
        EXPECT_EQ(PostCompletion(s.queue, cb), IoResult::kOk);
        WaitUntil([&] { return got.load() == 2; });
        EXPECT_EQ(got.load(), 2);
        CloseCompletionQueue(s.queue);  // lets a thread still waiting go
        leader.join();
        sleeper.join();
    }
}

}  // namespace
}  // namespace clickvane::io
