/*
 * Runs real servers on loopback ports and compares what raw socket clients and curl receive,
 * mostly byte for byte. The fixture pins the local clock, picks a port and routes the server's
 * events to handlers that a test assigns before StartServer; each event is logged after its
 * handler returns, so waiting for a log line also waits for the handler. Handlers run on server
 * threads and capture test locals by reference, so tests call Drain before those locals die, and
 * TearDown stops the server. Instance claims are tested without the fixture, and large file
 * transfers with a derived one.
 */
#include "net/http/http_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>

#include "net/http/client_table.h"
#include "sys/clock.h"
#include "tests/support/time_zone.h"
#include "tests/net/http/http_test_support.h"
#include "tests/support/scratch_dir.h"

namespace clickvane {
namespace {

using namespace testing_http;
using Bytes = std::vector<std::uint8_t>;

Bytes B(const std::string& s) {
    return Bytes(s.begin(), s.end());
}
std::string S(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

// The pinned local time is 09:05:07 and the fixture's zone is eight hours ahead of GMT, hence
// 01:05:07 here. The text must change together with the clock in SetUp and the zone.
constexpr char kDateLine[] = "Date: Mon, 07 Jan 2019 01:05:07 GMT\r\n";

// Builds the full expected answer for a page sent without options. The order of the header lines
// matters, because tests compare the whole string. Content-Length is computed from the body, so
// "page" gives 4.
std::string PageBytes(const std::string& body,
                      const std::string& typeLine = "text/html;charset=gb2312") {
    return std::string("HTTP/1.1 200 OK\r\n") + kDateLine +
           "Content-Length: " + std::to_string(body.size()) + "\r\nContent-Type: " + typeLine +
           "\r\nServer: ZOLT/1.00\r\n\r\n" + body;
}

// A temporary folder with files the tests serve.
class TempDir : public clickvane::testsupport::ScratchDir {
  public:
    TempDir() : ScratchDir("http") {}
};

// Makes test content in which misplaced pieces show. i * 7 alone would repeat every 26 bytes;
// adding i / 251 shifts the sequence by one letter after each 251 bytes. At i = 251 the sum is
// 1757 + 1, which leaves 16 modulo 26 and gives 'q' instead of 'p'.
std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return s;
}

class HttpServerTest : public ::testing::Test {
  protected:
    // The expected dates were taken on a machine eight hours ahead of GMT; the
    // zone lives longer than the server and its threads.
    testsupport::ScopedTimeZone zone_{"<+08>-8"};

    // The setting is static in TcpServer and so not tied to one server object. Tests outside this
    // fixture that depend on it have to set it themselves, as the six-second test does.
    static void SetUpTestSuite() { TcpServer::SetPausePercentForTesting(2); }

    // The clock is fixed before any server starts, so dates in answers are predictable. It does
    // not advance, which means a test that depends on time passing must put the real clock back
    // first.
    void SetUp() override {
        SetLocalClockForTesting([] { return DateTime{2019, 1, 7, 9, 5, 7, 0}; });
        port = FreeLoopbackPort();
    }
    // Stop comes first so that server threads are finished before the clock they may read is
    // replaced. Its result is ignored, since a test may already have stopped the server, and a
    // second Stop returns 0.
    void TearDown() override {
        server.Stop();
        SetLocalClockForTesting({});
    }

    using Handler = std::function<void(std::int32_t, SocketHandle)>;

    // Counts handlers that are running, so that a test can wait for them to
    // return before the state they use goes out of scope.
    struct Busy {
        // Holds the fixture whose counter it raises on construction and lowers on destruction.
        // Because the destructor does the lowering, a handler that leaves early, for instance
        // through a failed ASSERT, is still counted out.
        HttpServerTest* t;
        explicit Busy(HttpServerTest* test) : t(test) {
            std::lock_guard g(t->busyLock);
            ++t->busy;
        }
        ~Busy() {
            std::lock_guard g(t->busyLock);
            --t->busy;
        }
    };
    // Call this at the end of a test, while the locals captured by its handlers are still alive.
    // The lock is taken anew for each check and released between checks; holding it throughout
    // would keep a finishing handler from lowering the count.
    void Drain() {
        WaitUntil([this] {
            std::lock_guard g(busyLock);
            return busy == 0;
        });
    }

    // Installs all six handlers and starts the server on the fixture's port, returning whether
    // Start gave 1. The test's own handlers have to be assigned before clients connect, because
    // server threads read those members without a lock.
    bool StartServer(int maxConnections = 4, int workers = 4) {
        // Gives the text that tests compare with the log, such as "request 1 value=0 user=77":
        // event, connection number, connection tag, and the user value passed to Start.
        auto line = [](const char* what, std::int32_t c, std::int32_t v, std::int32_t u) {
            return std::string(what) + " " + std::to_string(c) + " value=" + std::to_string(v) +
                   " user=" + std::to_string(u);
        };
        // One event handler: runs the test's handler `extra` if it has one and logs the event.
        auto logged = [=, this](const char* what, Handler HttpServerTest::*extra) {
            // Captures the pointer to the member, not the handler stored in it, so the member is
            // looked up when the event happens. A null pointer, as for close, or an empty member
            // means that the event is just logged.
            return [=, this](std::int32_t c, SocketHandle s, std::int32_t v, std::int32_t u) {
                Busy b(this);
                if (extra != nullptr && this->*extra)
                    (this->*extra)(c, s);
                // Logged after the test's handler has returned. Tests rely on this order: once
                // WaitFor sees the line, whatever the handler wrote is complete.
                log.Add(line(what, c, v, u));
            };
        };
        server.SetHandlers(
            logged("connect", &HttpServerTest::onConnect), logged("close", nullptr),
            logged("request", &HttpServerTest::onRequest),
            [=, this](std::int32_t c, SocketHandle s, std::int32_t v, std::int32_t u,
                      std::int32_t phase) {
                // Post events carry a phase as a fifth argument, so they cannot share the lambda
                // above, but they keep the same order: count, call, log.
                Busy b(this);
                if (onPost)
                    onPost(c, s, phase);
                log.Add(line("post", c, v, u) + " phase=" + std::to_string(phase));
            },
            logged("range", &HttpServerTest::onRange), logged("raw", &HttpServerTest::onRaw));
        // The blanks are deliberate. Start receives the string by reference and is expected to
        // write the trimmed address back, which is checked below on every start.
        std::string address = " 127.0.0.1 ";
        // Start takes the workers before the connection limit, the reverse of this helper's
        // parameters. 77 is the user value that comes back with every event and ends the log
        // lines.
        const bool ok = server.Start(std::ref(address), port, workers, maxConnections, 77) == 1;
        EXPECT_EQ(address, "127.0.0.1");
        return ok;
    }

    std::string Url(const std::string& path) {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }

    // Declared before the log and the handlers, so it is destroyed after them. That is harmless
    // only because TearDown has stopped the server by then and no thread can still call into those
    // members.
    HttpServer server;
    EventLog log;
    int port = 0;
    Handler onConnect, onRequest, onRange, onRaw;
    std::function<void(std::int32_t, SocketHandle, std::int32_t)> onPost;
    std::mutex busyLock;
    int busy = 0;
};

// Runs in a child process: filling the table would leave no entry for the
// other tests of this program.
void FillTheInstanceTable() {
    // Handlers that do nothing but are not null. SetHandlers is the call that claims an entry, so
    // the objects built below hold none until it has run.
    auto none = [](std::int32_t, SocketHandle, std::int32_t, std::int32_t) {};
    auto nonePost = [](std::int32_t, SocketHandle, std::int32_t, std::int32_t, std::int32_t) {};
    // One more server than the table has entries. The vector keeps them all alive together, so no
    // entry returns to the table during the loop.
    std::vector<HttpServer> servers(HttpServer::kInstanceCount + 1);
    std::set<std::int32_t> numbers;
    for (auto& s : servers) {
        s.SetHandlers(none, none, none, nonePost, none, none);
        // Zero means that no entry was claimed, so it must not count as a number. The set drops
        // duplicates, so its size shows how many different entries were handed out.
        if (s.instanceNumber() != 0)
            numbers.insert(s.instanceNumber());
    }
    EXPECT_EQ(servers.back().instanceNumber(), 0) << "the 101st claim finds no free entry";
    EXPECT_LE(numbers.size(), static_cast<size_t>(HttpServer::kInstanceCount));
    EXPECT_GE(numbers.size(), 90u);
    // A detached object refuses everything.
    HttpServer& detached = servers.back();
    // A named string, because SendPage takes the type by reference and may rewrite it.
    std::string type = "html";
    EXPECT_EQ(detached.Start(), 0);
    EXPECT_EQ(detached.Stop(), 0);
    EXPECT_EQ(detached.SendPage(1, 1, B("x"), type), 0);
    EXPECT_EQ(detached.GetHeaderText(1, 1), "");
    EXPECT_EQ(detached.MimeTypeToExtension("image/png"), "");
    EXPECT_EQ(servers.front().MimeTypeToExtension("image/png"), "png");
    // Claimed but never started: Stop has nothing to stop.
    EXPECT_EQ(servers.front().Stop(), 0);
    EXPECT_NE(servers.front().instanceNumber(), 0);
    // Failed expectations in the child do not reach the parent's results. They are turned into
    // exit status 1 here, and the parent accepts nothing but 0.
    std::exit(::testing::Test::HasFailure() ? 1 : 0);
}

TEST(HttpServerInstances, ClaimDistinctEntriesUntilTheTableIsFull) {
    // In this style the child starts the test program afresh and runs just this test, instead of
    // continuing from a fork of a process that may already have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(FillTheInstanceTable(), ::testing::ExitedWithCode(0), "");
}

TEST(HttpServerInstances, StartNeedsAllSixHandlers) {
    auto none = [](std::int32_t, SocketHandle, std::int32_t, std::int32_t) {};
    auto nonePost = [](std::int32_t, SocketHandle, std::int32_t, std::int32_t, std::int32_t) {};
    HttpServer s;
    // Five handlers and a null one. The entry is claimed all the same, which shows that it is the
    // missing handler and not a missing entry that makes the starts below fail.
    s.SetHandlers(none, none, none, nonePost, none, nullptr);
    ASSERT_NE(s.instanceNumber(), 0);
    std::string address;
    EXPECT_EQ(s.Start(std::ref(address), FreeLoopbackPort()), 0);
    EXPECT_EQ(address, "0.0.0.0") << "the address is normalised even when the start is refused";
    address = "  127.0.0.1";
    EXPECT_EQ(s.Start(std::ref(address), FreeLoopbackPort()), 0);
    EXPECT_EQ(address, "127.0.0.1");
    address = "localhost";
    EXPECT_EQ(s.Start(std::ref(address), FreeLoopbackPort()), 0);
    EXPECT_EQ(address, "127.0.0.1");
}

TEST(HttpServerInstances, ReleasedEntryWaitsSixSecondsFromItsClaim) {
    TcpServer::SetPausePercentForTesting(2);
    // Far ahead of every claim other tests made, so only this test's claims
    // are still within their six seconds.
    static std::atomic<double> now{DateTime{2031, 3, 1, 12, 0, 0, 0}.ToSerialSeconds()};
    // The lambda captures nothing and reads a static, so it stays valid however long the clock
    // hook is kept. The value is atomic because server threads may ask for the time while the test
    // moves it.
    SetLocalClockForTesting([] { return DateTime::FromSerialSeconds(now.load()); });
    auto none = [](std::int32_t, SocketHandle, std::int32_t, std::int32_t) {};
    auto nonePost = [](std::int32_t, SocketHandle, std::int32_t, std::int32_t, std::int32_t) {};

    HttpServer a, b, c;
    a.SetHandlers(none, none, none, nonePost, none, none);
    // Remembered now, because Stop sets the object's own number back to 0.
    const std::int32_t first = a.instanceNumber();
    ASSERT_NE(first, 0);
    std::string address = "127.0.0.1";
    ASSERT_EQ(a.Start(std::ref(address), FreeLoopbackPort()), 1);
    ASSERT_EQ(a.Stop(), 1);

    // The clock goes from 12:00:00 to 12:00:05.9. The wait counts from the claim in SetHandlers,
    // not from Stop, so the second server must get a different entry here.
    now = now.load() + 5.9;  // five whole seconds: still cooling down
    b.SetHandlers(none, none, none, nonePost, none, none);
    EXPECT_NE(b.instanceNumber(), first);
    EXPECT_NE(b.instanceNumber(), 0);

    // 5.9 + 0.2 makes 6.1 seconds, so the first entry is free again and the third server is
    // expected to get that very number.
    now = now.load() + 0.2;  // six whole seconds since the claim
    c.SetHandlers(none, none, none, nonePost, none, none);
    EXPECT_EQ(c.instanceNumber(), first);
    // Without the fixture there is no TearDown to do this, and a clock left in 2031 would reach
    // later tests.
    SetLocalClockForTesting({});
}

TEST_F(HttpServerTest, PageForGetHeaderOnlyForHeadAndKeepAliveShortensIdle) {
    const std::string body = "<html><body>remote</body></html>";
    std::atomic<int> secondsLeft{-1};
    // SendPage gets the type by reference and hands it back in lower case. The seconds left are
    // read after the send, so they show the allowance that applies once the request has been
    // answered.
    onRequest = [&](std::int32_t c, SocketHandle s) {
        std::string type = "HTML";
        server.SendPage(c, s, B(body), type);
        EXPECT_EQ(type, "html");
        secondsLeft = server.GetSecondsLeft(c);
    };
    ASSERT_TRUE(StartServer());
    RawClient client(port);
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(Exchange(client, "GET / HTTP/1.1\r\nHost: a\r\n\r\n"), PageBytes(body));
    log.WaitFor(2);  // the handler has returned
    EXPECT_EQ(secondsLeft, 60);

    // A HEAD answer has a layout of its own: no Date line, and Content-Type twice. The expected
    // header is 108 bytes long, so if the 32 bytes of the page followed, they would fall within
    // the 200 compared and fail the test.
    client.Send("HEAD / HTTP/1.1\r\nHost: a\r\n\r\n");
    EXPECT_EQ(
        client.Read(1000, 300).substr(0, 200),
        "HTTP/1.1 200 OK\r\nServer: ZOLT/1.00\r\nContent-Type: text/html\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\nContent-Type: text/html\r\n\r\n");

    // The value names both keep-alive and Close, with two blanks and mixed case. It counts as
    // keep-alive: the seconds left change from 60 to kKeepAliveIdleSeconds.
    EXPECT_EQ(Exchange(client, "GET / HTTP/1.1\r\nConnection: keep-alive  Close\r\n\r\n"),
              PageBytes(body));
    // One connect and three requests, since the HEAD raises a request event too. Without this wait
    // secondsLeft could still hold the value from an earlier request.
    log.WaitFor(4);
    EXPECT_EQ(secondsLeft, HttpServer::kKeepAliveIdleSeconds);
    EXPECT_EQ(log.Lines()[0], "connect 1 value=0 user=77");
    EXPECT_EQ(log.Lines()[1], "request 1 value=0 user=77");
    Drain();
}

TEST_F(HttpServerTest, ReadersSeeTheStoredBlocks) {
    std::mutex m;
    std::vector<std::string> seen;
    auto record = [&](std::int32_t c, SocketHandle s) {
        std::string address;
        std::int32_t clientPort = 0;
        SocketHandle clientSocket = 0;
        server.GetClientAddress(c, address, clientPort, clientSocket);
        std::string rangeOut;
        std::lock_guard g(m);
        // The elements of a braced list are evaluated from left to right, so rangeOut is copied
        // after GetRange has filled it. Keep the two in this order. The whole vector is replaced
        // for each request, and later checks use positions: 0 is the path, 8 and 9 are the two
        // forms of the range.
        seen = {server.GetRequestPath(c, s, kSourceGet),
                server.GetHost(c, kSourceGet),
                server.GetCookie(c, kSourceGet),
                server.GetIfNoneMatch(c, kSourceGet),
                server.GetUserAgent(c, kSourceGet),
                server.GetReferer(c, kSourceGet),
                server.GetHeader(c, "X-Token", kSourceGet),
                server.GetContentType(c, kSourceGet),
                server.GetRange(c, s, std::ref(rangeOut)),
                rangeOut,
                std::to_string(server.IsKeepAlive(c)),
                address,
                std::to_string(clientSocket == s),
                std::to_string(clientPort > 0),
                server.GetRequestPath(c, s, kSourcePost),
                server.GetRequestPath(c, s, 7),
                std::to_string(server.GetHeaderText(c, kSourceGet).size())};
        std::string type = "txt";
        server.SendPage(c, s, B("ok"), type);
    };
    onRequest = record;
    onRange = record;
    ASSERT_TRUE(StartServer());
    RawClient client(port);
    const std::string block =
        "GET /a%20b?x=1 HTTP/1.1\r\nHost: h:1\r\nCookie: a=1; b=2\r\nIf-None-Match: \"x1\"\r\n"
        "User-Agent: Foo\r\nReferer: http://r/\r\nX-Token: t t\r\nContent-Type: text/plain";
    client.Send(block + "\r\n\r\n");
    client.ReadResponse();
    {
        std::lock_guard g(m);
        // Shows what the readers change and what they leave. The blank between cookies and the
        // quotes around the entity tag are gone, while %20 in the path is not decoded. The post
        // source and the unknown source 7 give empty strings, and the stored header ends before
        // the closing blank line, so its length is that of block.
        EXPECT_EQ(seen,
                  (std::vector<std::string>{
                      "/a%20b?x=1", "h:1", "a=1;b=2", "x1", "Foo", "http://r/", "t t", "text/plain",
                      "", "", "0", "127.0.0.1", "1", "1", "", "", std::to_string(block.size())}));
    }
    // A Range header turns the request into a range event even for HEAD. That is why the third log
    // line says range, and why the recorder is installed for both events.
    client.Send("HEAD /f HTTP/1.1\r\nRange: bytes=0-9\r\n\r\n");
    client.Read(1000, 300);
    log.WaitFor(3);
    EXPECT_EQ(log.Lines()[2], "range 1 value=0 user=77");
    std::lock_guard g(m);
    EXPECT_EQ(seen[0], "/f");
    EXPECT_EQ(seen[8], "0-9");
    EXPECT_EQ(seen[9], "0-9");
    Drain();
}

TEST_F(HttpServerTest, PostPiecesFollowContentLengthAndAreCollected) {
    // Four entries match the server's default of four connections, so connection numbers can serve
    // directly as table numbers.
    ClientTable table;
    table.Allocate(4);
    std::mutex m;
    std::vector<std::string> pieces;
    onPost = [&](std::int32_t c, SocketHandle s, std::int32_t phase) {
        // Set to -1 so that the refused call can be seen to leave the length alone. Zero would not
        // do, because it is a genuine length for an empty post.
        std::int32_t length = -1, received = -1;
        Bytes piece;
        EXPECT_EQ(server.GetPostData(c, s + 1, length, received, piece), 0)
            << "a foreign socket is refused";
        EXPECT_EQ(length, -1);
        // On failure ASSERT returns from this lambda, not from the test. The client then gets no
        // answer, and the comparison in the test body fails.
        ASSERT_EQ(server.GetPostData(c, s, length, received, piece), 1);
        {
            std::lock_guard g(m);
            pieces.push_back(std::to_string(phase) + ":" + S(piece) + ":" +
                             std::to_string(received) + "/" + std::to_string(length));
        }
        // CollectBody returns 0 once the last piece is in and has by then replaced piece with the
        // whole body. The answer therefore holds "abcdefghij", although the last event brought
        // just "efghij".
        if (table.CollectBody(c, phase, piece) == 0) {
            std::string type = "txt";
            server.SendPage(
                c, s, B("got " + S(piece) + " for " + server.GetRequestPath(c, s, kSourcePost)),
                type);
        }
    };
    ASSERT_TRUE(StartServer());
    RawClient client(port);
    client.Send("POST /form HTTP/1.1\r\nContent-Length: 10\r\n\r\nabcd");
    // Waits for the connect and the first post event before more is sent. Otherwise the two writes
    // could arrive together and the body would come as a single piece.
    log.WaitFor(2);
    // Four of the ten body bytes have arrived, so six more are taken and EXTRA lies beyond the
    // body. It must neither appear in the answer nor disturb the next request on this connection.
    EXPECT_EQ(Exchange(client, "efghijEXTRA"), PageBytes("got abcdefghij for /form", "text/plain"));
    // Without a Content-Length the body counts as empty. The handler still runs, once, with the
    // last phase and 0 of 0 bytes, and so has its chance to answer.
    EXPECT_EQ(Exchange(client, "POST /empty HTTP/1.1\r\n\r\n"),
              PageBytes("got  for /empty", "text/plain"));
    std::lock_guard g(m);
    EXPECT_EQ(pieces, (std::vector<std::string>{"0:abcd:4/10", "2:efghij:10/10", "2::0/0"}));
    Drain();
}

TEST_F(HttpServerTest, CurlPostOfManyPiecesWithContinue) {
    ClientTable table;
    table.Allocate(4);
    // Raises the bound to 1048576 bytes. With the default one the table would keep just the start
    // of the 300000 byte body, and the echo would come back short.
    table.SetBodyLimit(1 << 20);
    std::atomic<int> middlePieces{0};
    onPost = [&](std::int32_t c, SocketHandle s, std::int32_t phase) {
        std::int32_t length = 0, received = 0;
        Bytes piece;
        server.GetPostData(c, s, length, received, piece);
        // A first event with nothing received means that the header came alone. With a large
        // upload curl may hold the body back until it sees a 100 answer, so one is sent here.
        if (phase == kPostFirst && received == 0)
            server.SendContinue(c, s);
        if (phase == kPostMiddle)
            ++middlePieces;
        if (table.CollectBody(c, phase, piece) == 0) {
            std::string type = "txt";
            server.SendPage(c, s, piece, type);
        }
    };
    ASSERT_TRUE(StartServer());
    TempDir dir;
    const std::string body = Pattern(300000);
    const std::string file = dir.Write("body.bin", body);
    const std::string out = Curl("--data-binary @" + file + " " + Url("/upload"));
    // Compared inside EXPECT_TRUE so that a failure prints two sizes instead of two bodies of
    // 300000 bytes.
    EXPECT_TRUE(out == body) << "echoed " << out.size() << " bytes of " << body.size();
    EXPECT_GE(middlePieces.load(), 1);
    Drain();
}

TEST_F(HttpServerTest, RawDataIsEchoedAndTheConnectionStaysRaw) {
    onRaw = [&](std::int32_t c, SocketHandle s) {
        Bytes data;
        EXPECT_EQ(server.GetRawData(c, s, data), 1);
        // Starts at -1 so that the check for zero or more proves that the call wrote a value.
        std::int32_t pending = -1;
        EXPECT_EQ(server.SendRawData(c, s, data, std::ref(pending)), 1);
        EXPECT_GE(pending, 0);
    };
    onRequest = [&](std::int32_t c, SocketHandle s) {
        // Filled beforehand, so that an empty result can only come from the call clearing it.
        Bytes data = B("leftover");
        server.GetRawData(c, s, data);
        EXPECT_TRUE(data.empty()) << "no raw data outside onRawData";
    };
    ASSERT_TRUE(StartServer());
    RawClient a(port);
    // The extra word after the version keeps this from being a request line, so the bytes count as
    // raw. From then on the connection stays raw: the well-formed GET that follows is echoed as
    // well, not answered with a page.
    a.Send("get / HTTP/1.1 !\r\n\r\n");
    EXPECT_EQ(a.Read(20), "get / HTTP/1.1 !\r\n\r\n");
    a.Send("GET / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(a.Read(18), "GET / HTTP/1.1\r\n\r\n");
    RawClient b(port);
    b.Send(std::string("\x01\x02", 2));
    EXPECT_EQ(b.Read(2), std::string("\x01\x02", 2));
    Drain();
}

TEST_F(HttpServerTest, SendAndCloseLetsTheBytesLeaveThenCloses) {
    const std::string answer =
        "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    onRequest = [&](std::int32_t c, SocketHandle s) {
        EXPECT_EQ(server.SendAndClose(c, s, B(answer)), 1);
        // The first call has already given up the connection, so the second must report 0 and send
        // nothing. The client would otherwise see the answer twice.
        EXPECT_EQ(server.SendAndClose(c, s, B(answer)), 0) << "the connection is gone";
    };
    ASSERT_TRUE(StartServer());
    RawClient client(port);
    client.Send("GET /nothing HTTP/1.1\r\n\r\n");
    // Asks for one byte more than the answer, so that anything sent after it would show in the
    // comparison.
    EXPECT_EQ(client.Read(answer.size() + 1), answer);
    EXPECT_TRUE(client.PeerClosed());
    EXPECT_EQ(server.SendAndClose(1, 1, Bytes{}), 0);
    Drain();
}

TEST_F(HttpServerTest, RequestsInOneWriteAreAnsweredInOrderUntilOneAsksToClose) {
    // Each answer names the method and the path it belongs to, so a wrong order, a lost request or
    // a repeated one changes the text the client reads.
    onRequest = [&](std::int32_t c, SocketHandle s) {
        std::string type = "html";
        server.SendPage(
            c, s, B(server.GetRequestMethod(c) + " " + server.GetRequestPath(c, s, kSourceGet)),
            type);
    };
    onPost = [&](std::int32_t c, SocketHandle s, std::int32_t phase) {
        // A body may arrive in several pieces. Answering at the last one gives exactly one answer
        // to a post, however its bytes were split.
        if (phase != kPostLast)
            return;
        std::string type = "html";
        server.SendPage(c, s, B("POST " + server.GetRequestPath(c, s, kSourcePost)), type);
    };
    ASSERT_TRUE(StartServer());
    const std::string refused405 =
        "HTTP/1.1 405 Method Not Allowed\r\nServer: ZOLT/1.00\r\nAllow: GET, HEAD, "
        "POST\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    const std::string refused501 =
        "HTTP/1.1 501 Not Implemented\r\nServer: ZOLT/1.00\r\nContent-Length: "
        "0\r\nConnection: close\r\n\r\n";
    // Each case sends its bytes in a single write and lists all the answers that may follow.
    // closed tells whether the server must then hang up, in which case requests after that point,
    // like GET /c, stay unanswered.
    const struct {
        std::string name;
        std::string sent;
        std::string answers;
        bool closed;
    } cases[] = {
        {"three in one write",
         "GET /a HTTP/1.1\r\n\r\nGET /b HTTP/1.1\r\nHost: x\r\n\r\nGET /c HTTP/1.1\r\n\r\n",
         PageBytes("GET /a") + PageBytes("GET /b") + PageBytes("GET /c"), false},
        {"a post between two gets",
         "GET /a HTTP/1.1\r\n\r\nPOST /p HTTP/1.1\r\nContent-Length: 3\r\n\r\nxyzGET /c "
         "HTTP/1.1\r\n\r\n",
         PageBytes("GET /a") + PageBytes("POST /p") + PageBytes("GET /c"), false},
        {"close in the middle",
         "GET /a HTTP/1.1\r\n\r\nGET /b HTTP/1.1\r\nConnection: close\r\n\r\nGET /c "
         "HTTP/1.1\r\n\r\n",
         PageBytes("GET /a") + PageBytes("GET /b"), true},
        {"HTTP/1.0", "GET /a HTTP/1.0\r\n\r\n", PageBytes("GET /a"), true},
        {"HTTP/1.0 with keep-alive", "GET /a HTTP/1.0\r\nConnection: keep-alive\r\n\r\n",
         PageBytes("GET /a"), false},
        {"a post that asks to close",
         "POST /p HTTP/1.1\r\nConnection: close\r\nContent-Length: 1\r\n\r\nz",
         PageBytes("POST /p"), true},
        {"a method not served after a get",
         "GET /a HTTP/1.1\r\n\r\nPUT /b HTTP/1.1\r\nContent-Length: 0\r\n\r\nGET /c "
         "HTTP/1.1\r\n\r\n",
         PageBytes("GET /a") + refused405, true},
        {"OPTIONS", "OPTIONS * HTTP/1.1\r\nHost: x\r\n\r\n", refused405, true},
        {"DELETE", "DELETE /x HTTP/1.1\r\n\r\n", refused405, true},
        {"a lower-case get", "get / HTTP/1.1\r\n\r\n", refused501, true},
        {"an unknown method", "BREW /pot HTTP/1.1\r\n\r\n", refused501, true},
        {"bytes after a body that start no request",
         "POST /p HTTP/1.1\r\nContent-Length: 1\r\n\r\nzjunk", PageBytes("POST /p"), false},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        RawClient client(port, 5000);
        ASSERT_TRUE(client.Send(tc.sent));
        // Reading until the connection closes checks two things at once: that it does close, and
        // that nothing follows the expected answers.
        if (tc.closed) {
            EXPECT_EQ(client.ReadUntilClosed(), tc.answers);
            continue;
        }
        EXPECT_EQ(client.Read(tc.answers.size()), tc.answers);
        // Still open, and nothing else was answered.
        ASSERT_TRUE(client.Send("HEAD /last HTTP/1.1\r\n\r\n"));
        // An answer too many would be read before the one to this HEAD. The pages for GET and the
        // 405 answer all contain the word GET, while a HEAD answer has no body that could, so
        // finding it gives the surplus away.
        const std::string head = client.Read(4096, 300);
        EXPECT_TRUE(head.starts_with("HTTP/1.1 200 OK\r\n")) << head;
        EXPECT_EQ(head.find("GET"), std::string::npos) << head;
    }
    Drain();
    // Log lines begin with the name of their event. A line starting with raw would mean that a
    // refused method or the stray bytes had been handed to the raw handler.
    for (const std::string& line : log.Lines())
        EXPECT_FALSE(line.starts_with("raw")) << "nothing was echoed";
}

// The deadline needs the real clock: the engine's idle time-out carries it.
TEST_F(HttpServerTest, RequestDeadlineClosesConnectionsThatNeverCompleteAHeader) {
    SetLocalClockForTesting({});
    std::atomic<int> requests{0};
    onRequest = [&](std::int32_t c, SocketHandle s) {
        ++requests;
        std::string type = "txt";
        server.SendPage(c, s, B("ok"), type);
    };
    ASSERT_TRUE(StartServer());
    // Set after Start, while no client is connected yet, so every connection below falls under it.
    EXPECT_EQ(server.SetRequestDeadline(1), 1);
    struct Case {
        const char* name;
        std::string first;    // sent at once
        std::string trickle;  // then one byte of it every 200 ms while the connection lasts
    } cases[] = {
        {"silent", "", ""},
        {"raw bytes", "hello", std::string(100, 'x')},
        {"a header that never ends", "GET / HTTP/1.1\r\n", std::string(100, 'h')},
    };
    for (const auto& c : cases) {
        RawClient client(port);
        ASSERT_TRUE(client.connected()) << c.name;
        client.Send(c.first);
        bool closed = false;
        // Closed while the bytes still trickle in (a reset shows as a failed send).
        for (std::size_t i = 0; i < c.trickle.size() && !closed; ++i) {
            // PeerClosed waits up to 200 ms and so also sets the pace of the trickle. A hundred
            // bytes take about 20 seconds, far beyond the deadline, so the loop reaches its end
            // only if arriving bytes wrongly keep the connection alive.
            closed = client.PeerClosed(200) || !client.Send(c.trickle.substr(i, 1));
        }
        // The silent case has nothing to trickle, so the loop never ran and the wait for the close
        // happens here.
        if (c.trickle.empty())
            closed = client.PeerClosed();
        EXPECT_TRUE(closed) << c.name << ": still open after " << c.trickle.size() << " bytes";
    }
    EXPECT_EQ(requests.load(), 0);
    // A complete request is served, and the deadline starts again after it.
    RawClient client(port);
    client.Send("GET / HTTP/1.1\r\n\r\n");
    // The real clock is back, so the Date line cannot be predicted and PageBytes is of no use. The
    // status and the last six characters, a blank line and the body, are compared instead.
    const std::string response = client.ReadResponse();
    EXPECT_EQ(response.substr(0, 15), "HTTP/1.1 200 OK");
    EXPECT_EQ(response.substr(response.size() - 6), "\r\n\r\nok");
    EXPECT_TRUE(client.PeerClosed());
    EXPECT_EQ(requests.load(), 1);
    Drain();
}

TEST_F(HttpServerTest, OverlongHeaderIsAnswered431AndClosed) {
    std::atomic<int> events{0};
    onRequest = [&](std::int32_t, SocketHandle) { ++events; };
    onRaw = [&](std::int32_t, SocketHandle) { ++events; };
    ASSERT_TRUE(StartServer());
    RawClient client(port);
    // Exactly the bound, so that no unread bytes are left when the server closes.
    const std::string head = "GET /" + std::string(kMaxHeaderBytes - 5, 'a');
    client.Send(head);
    EXPECT_EQ(
        client.Read(1000),
        "HTTP/1.1 431 Request Header Fields Too Large\r\nServer: ZOLT/1.00\r\nContent-Length: 0\r\n"
        "Connection: close\r\n\r\n");
    EXPECT_TRUE(client.PeerClosed());
    // A block split over receives below the bound is one request.
    RawClient split(port);
    // The cut falls inside the word Host, so neither part is a complete header and the server has
    // to keep the first until the second comes.
    split.Send("GET /a HTTP/1.1\r\nHo");
    split.Send("st: h\r\n\r\n");
    // Connect and close of the first client, then connect and request of the second. The overlong
    // header must raise neither a request nor a raw event, which leaves the counter at 1.
    log.WaitFor(4);
    EXPECT_EQ(events.load(), 1);
    Drain();
}

TEST_F(HttpServerTest, OperationsSendTheirLayouts) {
    // A cookie with an empty path. The check after the loop shows that it goes out with path=/.
    const HttpServer::Cookies cookie{{"k=v", 0, ""}};
    onRequest = [&](std::int32_t c, SocketHandle s) {
        const std::string path = server.GetRequestPath(c, s, kSourceGet);
        std::string type = "png";
        if (path == "/304")
            server.SendNotModified(c, s, cookie);
        if (path == "/404")
            server.SendNotFound(c, s, B("none"), cookie);
        if (path == "/500")
            server.SendServerError(c, s, B("bad"));
        if (path == "/500e")
            server.SendServerError(c, s);
        if (path == "/301")
            server.Redirect301(c, s, "/new", cookie);
        if (path == "/303")
            server.Redirect303(c, s, "/new");
        if (path == "/307")
            server.Redirect307(c, s, "/new");
        if (path == "/100")
            server.SendContinue(c, s);
        if (path == "/bytes")
            server.SendBytes(c, s, B("raw\r\n"));
        // The options are positional: cache minutes, entity tag, cookies, download name, extra
        // header. An empty optional skips one, and the fields of opts and dl below must name the
        // same choices.
        if (path == "/opts")
            server.SendPage(c, s, B("o"), type, 10, std::string("tag"), cookie, std::nullopt,
                            std::string("X-A: 1"));
        if (path == "/dl")
            server.SendPage(c, s, B("d"), type, std::nullopt, std::nullopt, std::nullopt,
                            std::string("d.bin"));
    };
    ASSERT_TRUE(StartServer());
    // The expected bytes come from the Build functions, so this test shows that each operation
    // passes its arguments to the right layout, not that the layout itself is right. Pages carry a
    // date, which agrees on both sides because the clock stands still.
    const ResponseContext ctx;
    std::string png = "png";
    PageOptions opts;
    opts.cacheMinutes = 10;
    opts.etag = "tag";
    opts.cookies = cookie;
    opts.extraHeader = "X-A: 1";
    PageOptions dl;
    dl.downloadName = "d.bin";
    const std::pair<std::string, std::string> cases[] = {
        {"/304", BuildNotModified(ctx, cookie)},
        {"/404", BuildNotFound(ctx, "none", cookie)},
        {"/500", BuildServerError(ctx, "bad")},
        {"/500e", BuildServerError(ctx, "")},
        {"/301", BuildRedirect(ctx, 301, "/new", cookie)},
        {"/303", BuildRedirect(ctx, 303, "/new", {})},
        {"/307", BuildRedirect(ctx, 307, "/new", {})},
        {"/100", BuildContinue(ctx)},
        {"/bytes", "raw\r\n"},
        {"/opts", BuildPageResponse(ctx, "o", png, opts)},
        {"/dl", BuildPageResponse(ctx, "d", png, dl)},
    };
    RawClient client(port);
    for (const auto& [path, expected] : cases) {
        // All cases share one connection, and each reads exactly the expected number of bytes.
        // Surplus bytes from one answer would appear at the start of the next and fail that case.
        client.Send("GET " + path + " HTTP/1.1\r\n\r\n");
        EXPECT_EQ(client.Read(expected.size()), expected) << path;
    }
    EXPECT_NE(cases[0].second.find("Set-Cookie: k=v; path=/\r\n"), std::string::npos);
    Drain();
}

TEST_F(HttpServerTest, CurlFollowsARedirect) {
    onRequest = [&](std::int32_t c, SocketHandle s) {
        const std::string path = server.GetRequestPath(c, s, kSourceGet);
        std::string type = "txt";
        if (path == "/old") {
            // curl asks again for /new by itself, so the handler runs twice and the path in the
            // final page proves where the redirect led.
            server.Redirect302(c, s, "/new");
        } else {
            server.SendPage(c, s, B("arrived at " + path), type);
        }
    };
    ASSERT_TRUE(StartServer());
    EXPECT_EQ(Curl("-L " + Url("/old")), "arrived at /new");
    const std::string headers = Curl("-I " + Url("/old"));
    // curl -I sends HEAD; the handler's redirect ignores the HEAD flag.
    EXPECT_NE(headers.find("HTTP/1.1 302 Object moved"), std::string::npos) << headers;
    EXPECT_NE(headers.find("Location: /new"), std::string::npos) << headers;
    Drain();
}

TEST_F(HttpServerTest, CurlSeesPageAndHead) {
    const std::string body(88, 'p');
    onRequest = [&](std::int32_t c, SocketHandle s) {
        std::string type = "html";
        server.SendPage(c, s, B(body), type);
    };
    ASSERT_TRUE(StartServer());
    EXPECT_EQ(Curl(Url("/")), body);
    const std::string head = Curl("-I " + Url("/"));
    EXPECT_NE(head.find("HTTP/1.1 200 OK"), std::string::npos) << head;
    EXPECT_NE(head.find("Content-Length: 88"), std::string::npos) << head;
    Drain();
}

TEST_F(HttpServerTest, SignaturePage) {
    std::atomic<bool> pathSeen{false};
    onRequest = [&](std::int32_t c, SocketHandle s) {
        // The handler sends nothing. The server itself answers this path, but the request event is
        // still raised, so an application that also sends a page for it would answer twice.
        pathSeen = server.GetRequestPath(c, s, kSourceGet) == HttpServer::kSignaturePath;
    };
    ASSERT_TRUE(StartServer());
    RawClient client(port);
    EXPECT_EQ(Exchange(client, "GET /tessorimbal.drovkin HTTP/1.1\r\n\r\n"),
              PageBytes("Tarnwell Engine"));
    log.WaitFor(2);  // the handler has returned
    EXPECT_TRUE(pathSeen);
    Drain();
}

TEST_F(HttpServerTest, FilesAreStreamedWithTheirHeader) {
    TempDir dir;
    const std::string big = Pattern(100000);
    dir.Write("big.PNG", big);
    dir.Write("empty.txt", "");
    std::mutex m;
    std::vector<std::string> results;
    onRequest = [&](std::int32_t c, SocketHandle s) {
        // Drops the leading slash. A request for "/" leaves an empty name, so the path below is
        // the folder itself and SendFile has to refuse it.
        const std::string name = server.GetRequestPath(c, s, kSourceGet).substr(1);
        std::string path = dir.path() + "/" + name;
        std::int32_t r = 0;
        if (name == "ranges.txt") {
            // The final 1 asks for the Accept-Ranges line, which the other files are sent without.
            // This is also the one file with a cookie, and its line comes before the length.
            r = server.SendFile(c, s, path, std::nullopt, HttpServer::Cookies{{"c=1", 0, "/x"}}, 1);
        } else if (name == "dl") {
            path = dir.path() + "/big.PNG";
            // With a download name the answer becomes an attachment of type
            // application/octet-stream, although the same file is sent as image/png when no name
            // is given.
            r = server.SendFile(c, s, path, std::string("pic.png"));
        } else {
            r = server.SendFile(c, s, path);
        }
        // A refused SendFile sends nothing, so the handler still owes the client an answer. The
        // exact comparison with BuildNotFound would show any stray byte.
        if (r == 0)
            server.SendNotFound(c, s, B("missing"));
        std::lock_guard g(m);
        // The second figure is 1 when path no longer contains a slash: SendFile takes the string
        // by reference and cuts it to the bare file name, even when it returns 0.
        results.push_back(name + "=" + std::to_string(r) + " " +
                          std::to_string(path.find('/') == std::string::npos));
    };
    dir.Write("ranges.txt", "0123456789");
    ASSERT_TRUE(StartServer());
    RawClient client(port);
    EXPECT_EQ(Exchange(client, "GET /big.PNG HTTP/1.1\r\n\r\n"),
              "HTTP/1.1 200 OK\r\nServer: ZOLT/1.00\r\nContent-Length: 100000\r\nContent-Type: "
              "image/png\r\n\r\n" +
                  big);
    EXPECT_EQ(Exchange(client, "GET /empty.txt HTTP/1.1\r\n\r\n"),
              "HTTP/1.1 200 OK\r\nServer: ZOLT/1.00\r\nContent-Length: 0\r\nContent-Type: "
              "text/plain\r\n\r\n");
    EXPECT_EQ(
        Exchange(client, "GET /ranges.txt HTTP/1.1\r\n\r\n"),
        "HTTP/1.1 200 OK\r\nServer: ZOLT/1.00\r\nSet-Cookie: c=1; path=/x\r\nContent-Length: 10\r\n"
        "Accept-Ranges=bytes\r\nContent-Type: text/plain\r\n\r\n0123456789");
    EXPECT_EQ(Exchange(client, "GET /dl HTTP/1.1\r\n\r\n"),
              "HTTP/1.1 200 OK\r\nServer: ZOLT/1.00\r\nContent-Length: 100000\r\n"
              "Content-type: application/octet-stream\r\nContent-Disposition: attachment; "
              "filename=pic.png;\r\n\r\n" +
                  big);
    EXPECT_EQ(Exchange(client, "GET /nosuch HTTP/1.1\r\n\r\n"),
              BuildNotFound(ResponseContext{}, "missing", {}));
    client.Send("GET / HTTP/1.1\r\n\r\n");  // a folder is not a file
    EXPECT_EQ(client.ReadResponse(), BuildNotFound(ResponseContext{}, "missing", {}));
    EXPECT_EQ(Curl(Url("/big.PNG")), big);
    // A client can have its whole answer before the handler has stored its result, so the test
    // waits: six requests from the raw client and one from curl make seven.
    WaitUntil([&] {
        std::lock_guard g(m);
        return results.size() >= 7;
    });
    std::lock_guard g(m);
    EXPECT_EQ(results, (std::vector<std::string>{"big.PNG=1 1", "empty.txt=1 1", "ranges.txt=1 1",
                                                 "dl=1 1", "nosuch=0 1", "=0 1", "big.PNG=1 1"}));
    Drain();
}

TEST_F(HttpServerTest, RangesThroughCurlAndRawBytes) {
    TempDir dir;
    const std::string file = Pattern(1000);
    dir.Write("f.bin", file);
    std::atomic<int> foreignResult{-1};
    onRange = [&](std::int32_t c, SocketHandle s) {
        std::string path = dir.path() + "/f.bin";
        const std::string range = server.GetRange(c, s);
        // Splits the range at its first dash. "900-" gives "900" and an empty end, "-100" an empty
        // start and "100", which SendFileRange takes as the last 100 bytes. Without a dash the
        // whole text is the start.
        const size_t dash = range.find('-');
        const std::string first = range.substr(0, dash);
        const std::string last = dash == std::string::npos ? "" : range.substr(dash + 1);
        // The wrong socket must be refused without a byte being sent. If it were not, the client
        // would get the range twice and the comparisons below would fail.
        foreignResult = server.SendFileRange(c, s + 1, path, first, last);
        server.SendFileRange(c, s, path, first, last);
    };
    onRequest = [&](std::int32_t c, SocketHandle s) {
        std::string path = dir.path() + "/missing.bin";
        server.SendFileRange(c, s, path, "0", "1");  // disconnects
    };
    ASSERT_TRUE(StartServer());
    // Start and count are worked out for a file of 1000 bytes: "-100" begins at 1000 - 100 = 900,
    // and "0-5000" is cut at the end of the file.
    const struct {
        std::string range;
        size_t first, count;
    } cases[] = {
        {"0-99", 0, 100},   {"900-", 900, 100},  {"-100", 900, 100}, {"0-5000", 0, 1000},
        {"-5000", 0, 1000}, {"999-999", 999, 1}, {"10-19", 10, 10},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Curl("-r " + c.range + " " + Url("/f.bin")), file.substr(c.first, c.count))
            << c.range;
    }
    EXPECT_EQ(foreignResult, 0);

    // The exact bytes, on one connection: a suffix longer than the file is the
    // whole file, a start past its end an empty range at the last byte.
    const struct {
        std::string range, length, contentRange, body;
    } exact[] = {
        {"-5000", "1000", "0-999/1000", file},
        {"1000-", "0", "999-999/1000", ""},
    };
    RawClient client(port);
    for (const auto& c : exact) {
        EXPECT_EQ(Exchange(client, "GET /f.bin HTTP/1.1\r\nRange: bytes=" + c.range + "\r\n\r\n"),
                  "HTTP/1.1 206 Partial Content\r\nServer: ZOLT/1.00\r\nContent-Length: " +
                      c.length + "\r\nContent-range: bytes " + c.contentRange + "\r\n\r\n" + c.body)
            << c.range;
    }
    // This request has no Range header, so it reaches onRequest, whose file does not exist.
    client.Send("GET /missing HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(client.PeerClosed()) << "a range of a missing file closes the connection";
    Drain();
}

TEST_F(HttpServerTest, ConnectionTagOutlivesTheClientAndDisconnectCloses) {
    onRequest = [&](std::int32_t c, SocketHandle s) {
        const std::string path = server.GetRequestPath(c, s, kSourceGet);
        if (path == "/tag")
            server.SetConnectionTag(c, 42);
        if (path == "/bye") {
            EXPECT_EQ(server.Disconnect(c, s), 1);
            return;
        }
        std::string type = "txt";
        server.SendPage(c, s, B(std::to_string(server.GetConnectionTag(c))), type);
    };
    // With a single connection record the second client must get number 1 again, and that is what
    // makes the surviving tag visible.
    ASSERT_TRUE(StartServer(1));
    {
        RawClient first(port);
        EXPECT_EQ(Exchange(first, "GET /tag HTTP/1.1\r\n\r\n"), PageBytes("42", "text/plain"));
    }
    // Waits for connect, request and close of the first client. The one record has to be free
    // before the second client connects.
    log.WaitFor(3);
    RawClient second(port);
    EXPECT_EQ(Exchange(second, "GET /again HTTP/1.1\r\n\r\n"), PageBytes("42", "text/plain"));
    second.Send("GET /bye HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(second.PeerClosed());
    // Request events carry the tag as it was before the handler ran, so the one that sets 42 is
    // still logged with 0. Connect events show 0 even when the record holds 42; the request after
    // them shows the kept tag.
    const auto lines = log.WaitFor(7);
    EXPECT_EQ(lines,
              (std::vector<std::string>{"connect 1 value=0 user=77", "request 1 value=0 user=77",
                                        "close 1 value=42 user=77", "connect 1 value=0 user=77",
                                        "request 1 value=42 user=77", "request 1 value=42 user=77",
                                        "close 1 value=42 user=77"}));
    Drain();
}

TEST_F(HttpServerTest, ThrottledBytesArriveWhole) {
    const std::string payload = Pattern(20000);
    onRequest = [&](std::int32_t c, SocketHandle s) {
        // The payload is more than twice the limit of 8192 given here. SendBytes must still report
        // success, and the client must get every byte in order.
        EXPECT_EQ(server.SendBytes(c, s, B(payload), 8192), 1);
    };
    ASSERT_TRUE(StartServer());
    RawClient client(port);
    client.Send("GET / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(client.Read(payload.size()), payload);
    std::string type = "txt";
    EXPECT_EQ(server.SendBytes(1, 1, {}, 0), 0) << "nothing to send";
    // The server was started for four connections, and numbers begin at 1, so 5 and 0 are the
    // nearest ones outside the range on either side.
    EXPECT_EQ(server.SendPage(5, 1, B("x"), type), 0) << "beyond maxConnections";
    EXPECT_EQ(server.SendPage(0, 1, B("x"), type), 0);
    Drain();
}

TEST_F(HttpServerTest, DefaultCapacityAndResetRequest) {
    std::atomic<int> afterReset{-1};
    onRequest = [&](std::int32_t c, SocketHandle s) {
        // Clears the stored header before the page is sent. The answer still arrives, so sending
        // does not need the stored request any more.
        EXPECT_EQ(server.ResetRequest(c, s, kSourceGet), 1);
        afterReset = static_cast<int>(server.GetHeaderText(c, kSourceGet).size());
        std::string type = "txt";
        server.SendPage(c, s, B("r"), type);
    };
    ASSERT_TRUE(StartServer(0));
    // Ten connection records when none were asked for.
    server.SetConnectionTag(10, 5);
    // Tags can be stored for a number with no client connected. Number 11 lies past the last
    // record: setting its tag is ignored, and reading it gives 0.
    EXPECT_EQ(server.GetConnectionTag(10), 5);
    server.SetConnectionTag(11, 5);
    EXPECT_EQ(server.GetConnectionTag(11), 0);
    EXPECT_EQ(server.IsConnected(11), 0);
    RawClient client(port);
    EXPECT_EQ(Exchange(client, "GET /x HTTP/1.1\r\n\r\n"), PageBytes("r", "text/plain"));
    log.WaitFor(2);
    EXPECT_EQ(afterReset, 0);
    EXPECT_EQ(server.IsConnected(1), 1);
    Drain();
}

TEST_F(HttpServerTest, StopDetachesTheObject) {
    ASSERT_TRUE(StartServer());
    // Both objects hold the same entry number. Stopping one frees the entry, so the copy still
    // carries a number but has nothing left to stop.
    HttpServer copy = server;
    EXPECT_EQ(copy.instanceNumber(), server.instanceNumber());
    RawClient client(port);
    ASSERT_TRUE(client.connected());
    // Makes sure that the connect line is in the log before Stop. The check for exactly one line
    // below would otherwise depend on timing.
    log.WaitFor(1);
    EXPECT_EQ(server.Stop(), 1);
    EXPECT_EQ(server.instanceNumber(), 0);
    EXPECT_EQ(server.Stop(), 0);
    EXPECT_EQ(server.Start(), 0) << "a stopped object needs SetHandlers again";
    EXPECT_TRUE(client.PeerClosed());
    EXPECT_EQ(log.Lines().size(), 1u) << "no onClose for connections closed by Stop";
    EXPECT_EQ(copy.Stop(), 0) << "the copy's entry is free already";
    Drain();
}

// ---- transfers under load ------------------------------------------------------

class HttpTransferTest : public HttpServerTest {
  protected:
    // Fills the socket buffers of a loopback connection many times over, so a
    // client that does not read keeps its transfer waiting.
    static constexpr size_t kHugeBytes = 48u << 20;
    // One mebibyte, 1048576 bytes: large enough to need many sends, small enough for twelve
    // clients to fetch and compare.
    static constexpr size_t kFileBytes = 1u << 20;

    void SetUp() override {
        HttpServerTest::SetUp();
        content = Pattern(kFileBytes);
        dir.Write("big.bin", content);
        dir.Write("huge.bin", std::string(kHugeBytes, 'h'));
        // SendFile returns when its transfer has ended, so the size of results is the number of
        // finished transfers: 1 for a complete file, 0 for one cut short. Pages return early and
        // leave no entry. The lock is taken after the send, or the transfers would wait for each
        // other.
        onRequest = [this](std::int32_t c, SocketHandle s) {
            const std::string name = server.GetRequestPath(c, s, kSourceGet);
            if (name == "/page") {
                std::string type = "html";
                server.SendPage(c, s, B("page"), type);
                return;
            }
            std::string path = dir.path() + name;
            std::int32_t r = server.SendFile(c, s, path);
            std::lock_guard g(resultsLock);
            results.push_back(r);
        };
    }

    // Opens `count` connections that each ask for `path`.
    std::vector<std::unique_ptr<RawClient>> Fetchers(int count, const std::string& path) {
        std::vector<std::unique_ptr<RawClient>> clients;
        for (int i = 0; i < count; ++i) {
            clients.push_back(std::make_unique<RawClient>(port));
            EXPECT_TRUE(clients.back()->connected());
            clients.back()->Send("GET " + path + " HTTP/1.1\r\n\r\n");
        }
        return clients;
    }

    // Returns what follows the first blank line, or an empty string when the header never ended,
    // so that a broken answer fails the comparison without an exception.
    static std::string Body(const std::string& response) {
        const size_t end = response.find("\r\n\r\n");
        return end == std::string::npos ? std::string() : response.substr(end + 4);
    }

    size_t Finished() {
        std::lock_guard g(resultsLock);
        return results.size();
    }

    TempDir dir;
    std::string content;
    std::mutex resultsLock;
    std::vector<std::int32_t> results;
};

// More transfers than workers, every worker inside one of them: the bytes are
// counted off as the socket takes them, so no transfer waits for a worker
// that is itself busy in a transfer, and every byte arrives.
TEST_F(HttpTransferTest, ManyClientsFetchALargeFileWhileEveryWorkerIsInATransfer) {
    constexpr size_t kClients = 12;
    ASSERT_TRUE(StartServer(kClients, 2));
    auto clients = Fetchers(kClients, "/big.bin");
    std::vector<std::string> got(kClients);
    std::vector<std::thread> readers;
    for (size_t i = 0; i < kClients; ++i) {
        // i is captured by value because the loop changes it while the threads run. Each thread
        // writes to its own slot of a vector that is already full size, so no lock is needed.
        readers.emplace_back([&, i] { got[i] = clients[i]->ReadResponse(20000); });
    }
    for (auto& t : readers) t.join();
    for (size_t i = 0; i < kClients; ++i) {
        const std::string body = Body(got[i]);
        EXPECT_EQ(body.size(), kFileBytes) << "client " << i;
        EXPECT_TRUE(body == content) << "client " << i;
    }
    // The last bytes can reach a client before SendFile has returned on the server, so the results
    // are waited for and not read at once.
    EXPECT_TRUE(WaitUntil([&] { return Finished() == kClients; }));
    std::lock_guard g(resultsLock);
    EXPECT_EQ(std::count(results.begin(), results.end(), 1), static_cast<long>(kClients));
}

// A client that stops reading in the middle of a file keeps its transfer
// waiting; another client of the same server is still answered in full.
TEST_F(HttpTransferTest, ASlowReaderDoesNotHoldUpAFastOne) {
    ASSERT_TRUE(StartServer(4, 4));
    // Takes up to 1000 bytes of a 48 MiB file and then stops, which leaves that transfer blocked
    // for the rest of the test.
    auto slow = Fetchers(1, "/huge.bin");
    EXPECT_FALSE(slow[0]->Read(1000).empty()) << "the slow transfer is under way";
    RawClient fast(port);
    for (int i = 0; i < 20; ++i) {
        fast.Send("GET /page HTTP/1.1\r\n\r\n");
        ASSERT_EQ(Body(fast.ReadResponse()), "page") << "round " << i;
    }
    fast.Send("GET /big.bin HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(Body(fast.ReadResponse(20000)) == content);
    EXPECT_TRUE(WaitUntil([&] { return Finished() >= 1; }));
    // The slow transfer must still be waiting at this point. If both had finished, the fast client
    // would never have been tested against a blocked one.
    EXPECT_EQ(Finished(), 1u) << "only the fast client's file is complete";
    // Closing the client is what lets the blocked send fail, so the handler ends and the second
    // result arrives.
    slow[0]->Close();
    EXPECT_TRUE(WaitUntil([&] { return Finished() == 2; }));
}

// Stop while transfers are in the middle of their files to clients that do
// not read: each transfer ends with a refused send, every connection closes,
// and nothing a worker still uses is freed under it (the sanitizers watch).
TEST_F(HttpTransferTest, StopDuringTransfersFreesNothingAThreadStillUses) {
    // One worker per transfer: a request waits for a free worker otherwise.
    constexpr int kClients = 6;
    ASSERT_TRUE(StartServer(kClients, kClients));
    auto clients = Fetchers(kClients, "/huge.bin");
    // Having the first bytes of every answer proves that all six transfers have begun before Stop
    // is called.
    for (auto& c : clients) EXPECT_FALSE(c->Read(1000).empty());
    EXPECT_EQ(server.Stop(), 1);
    for (auto& c : clients) {
        // What was already in the socket buffers can still be read after Stop, so the rest need
        // not be empty. It must be shorter than the file, or the transfer was not interrupted.
        const std::string rest = c->Read(kHugeBytes, 5000);
        EXPECT_LT(rest.size(), kHugeBytes);
        EXPECT_TRUE(c->PeerClosed(1000));
    }
    // Stop returned after the workers left their handlers.
    std::lock_guard g(resultsLock);
    // Six results, all 0, and read without waiting: a handler still running after Stop would leave
    // the vector short.
    EXPECT_EQ(results, std::vector<std::int32_t>(kClients, 0));
}

}  // namespace
}  // namespace clickvane
