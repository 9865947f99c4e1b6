/*
 * Drives a whole RemoteController over real loopback sockets and compares its replies, key
 * presses, files and state with exact expectations. Most tests build a controller from the
 * fixture's options, call Startup to learn the port, and then send raw HTTP text through a
 * RawClient. A command request only sets a flag on the server's side; the key reaches the
 * recording injector when the test itself calls OnCommandTimer, so each test decides when a tick
 * happens. Watcher ticks are driven by hand in the same way. Disconnect draws a new secret, so
 * request paths are built from secret() at run time.
 */
#include "app/remote/remote_controller.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>
#include <utility>

#include "res/resources.h"
#include "tests/support/press_fixtures.h"
#include "tests/support/raw_client.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/time_zone.h"

namespace clickvane {
namespace {

namespace fs = std::filesystem;
using testing::RawClient;

// The whole reply to an accepted command. It does not announce a close, so a client that wants to
// go on reads exactly this many bytes instead of waiting for the connection to end.
const std::string kNoContent =
    "HTTP/1.1 204 No Content\r\nServer: ZOLT/1.00\r\nContent-Length: 0\r\n\r\n";
// The one reply for an unknown path, a missing file, a malformed range and a wrong or absent
// secret, so a caller cannot tell these cases apart. Unlike the 204 reply it announces the close.
const std::string kNotFound =
    "HTTP/1.1 404 Not Found\r\nServer: ZOLT/1.00\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

using testsupport::ScratchDir;

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, not an error, so a missing picture shows up as a failed comparison.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The length is passed explicitly, so zero bytes inside a picture do not cut the copy short.
std::string Resource(std::string_view name) {
    auto bytes = GetResourceView(name);
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Cuts at the first blank line; the 4 skips its CR LF CR LF. An unfinished head also gives an
// empty string, so an empty result alone does not prove that the body was empty.
std::string BodyOf(const std::string& response) {
    auto end = response.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : response.substr(end + 4);
}

// Every byte as a %XX escape.
std::string Escaped(const std::string& text) {
    // Reading the text as unsigned char keeps both table indexes between 0 and 15; a negative char
    // would index before the table. 'K' is 0x4B, so it becomes %4B.
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char ch : text) out += {'%', kHex[ch >> 4], kHex[ch & 15]};
    return out;
}

// Each header line in extra must bring its own CR LF, because the last CR LF added here is the
// blank line that ends the head.
std::string Get(const std::string& path, const std::string& extra = "") {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
}

// A controller on 127.0.0.1 with its own folders, a one-second idle time-out
// (so that every connection ends by itself and a read until close is exact)
// and no pauses.
class ControllerTest : public ::testing::Test {
  protected:
    // The base that tests copy and then adjust before they build a controller. Fixed local
    // addresses make the expected address text the same on every machine.
    ControllerOptions Options() {
        ControllerOptions o = testing::LoopbackOptions(root.path(), temp.path());
        o.localAddresses = std::vector<std::string>{"192.168.1.5", "10.0.0.2"};
        o.idleTimeoutSeconds = 1;
        return o;
    }
    void SetUp() override {
        chmod(temp.path().c_str(), 0700);
        // The engine's pauses (between monitor passes, at release) only slow a
        // test that starts and stops servers many times.
        TcpServer::SetPausePercentForTesting(0);
    }
    // The setting belongs to the class, not to one server object, so without this line it would
    // carry over into later tests of the same process.
    void TearDown() override { TcpServer::SetPausePercentForTesting(100); }

    // Sends the command route at path (after the secret) and checks its answer.
    // The answer comes after the command's flag is set, so the flag is visible then.
    static void SendCommand(RemoteController& c, int port, const std::string& path) {
        // Each command uses a fresh connection, closed when client goes out of scope. Reading by
        // length returns as soon as the reply is complete, without waiting a second for the idle
        // time-out.
        RawClient client(port);
        client.Send(Get("/" + c.secret() + path));
        EXPECT_EQ(client.ReadAtLeast(kNoContent.size()), kNoContent) << path;
    }

    // Fixture members are destroyed after the test body has ended, so the folders and the injector
    // outlive the controllers that tests create as locals.
    ScratchDir root{"app"}, temp{"app"};
    input::RecordingKeyInjector keys;
};

TEST_F(ControllerTest, StartupWritesPicturesStartsServerAndGivesTheAddress) {
    RemoteController c(keys, Options());
    const StartupResult& r = c.Startup();
    ASSERT_TRUE(r.serverStarted) << r.failure;
    EXPECT_GE(r.port, 1000);
    EXPECT_LE(r.port, 8000);
    ASSERT_EQ(c.secret().size(), kSecretLength);
    // The address text names the first entry of localAddresses, although the server under test
    // listens on loopback only.
    EXPECT_EQ(r.addressText,
              "http://192.168.1.5:" + std::to_string(r.port) + "/" + c.secret() + "/");
    EXPECT_FALSE(r.noNetwork);
    // 2000 means that the watcher is still looking for a phone; other tests expect 0 once it has
    // stopped or had no reason to run.
    EXPECT_EQ(c.watcherPeriodMillis(), 2000);
    EXPECT_EQ(ReadFile(root.path() + "/img/1.png"), Resource(res::kUpArrow));
    EXPECT_EQ(ReadFile(root.path() + "/img/2.png"), Resource(res::kDownArrow));
    const ServerSettings& s = c.settings();
    EXPECT_EQ(s.startResult, 1);
    EXPECT_EQ(s.listenAddress, "127.0.0.1");
    EXPECT_EQ(s.workerThreads, WorkerThreadsForThisMachine());
    EXPECT_EQ(s.capacity, 100);
    EXPECT_EQ(s.acceptRenewalLimit, 50);
    EXPECT_EQ(c.clientTable().EntryCount(), 100);
    EXPECT_TRUE(testing::Listening(r.port));
    // The probe just above opened a real connection, yet the flag stays false: it takes a
    // delivered page to set it.
    EXPECT_FALSE(c.connected());
}

// The rule is twice the cores, held between 16 and 64: 9 cores give 18, while 33 would give 66 and
// are cut to 64. The 0 case matters because hardware_concurrency may return 0 when the count is
// unknown; it gets the floor of 16.
TEST(WorkerThreads, TwiceTheCoresWithinTheFloorAndTheCeiling) {
    const std::pair<unsigned, int> cases[] = {{0, 16},  {1, 16},  {2, 16},  {8, 16},     {9, 18},
                                              {16, 32}, {32, 64}, {33, 64}, {100000, 64}};
    for (auto [cores, threads] : cases)
        EXPECT_EQ(WorkerThreadsFor(cores), threads) << cores << " cores";
    EXPECT_EQ(WorkerThreadsForThisMachine(), WorkerThreadsFor(std::thread::hardware_concurrency()));
}

TEST_F(ControllerTest, RequestsAreRoutedAndAnsweredExactly) {
    std::string picture(1000, '\0');
    // Byte i holds i * 7 modulo 256, so byte 37 is 3. As 7 is odd, the pattern repeats only after
    // 256 bytes, and a range served from a slightly wrong offset gives different content.
    for (int i = 0; i < 1000; ++i) picture[i] = static_cast<char>(i * 7);
    // Both streams are temporaries that close at the end of their statement, so the content is
    // written out before the server starts.
    std::ofstream(root.path() + "/1.jpg", std::ios::binary) << picture;
    // Lies one level above the image folder: the target that the parent-segment cases try to reach
    // and must not get.
    std::ofstream(root.path() + "/secret.txt") << "secret";
    // Every case holds a connection from this one address at the same time.
    auto options = Options();
    options.clientLimit = 0;
    // The page cases compare the body with kControlPage; the tests here that do so turn this
    // option on first.
    options.classicPage = true;
    RemoteController c(keys, options);
    const int port = c.Startup().port;
    const std::string up = Resource(res::kUpArrow);
    const std::string s = "/" + c.secret();
    std::string wrong = c.secret();
    // Changes only the last character and stays within the secret's alphabet, so a comparison that
    // stopped early or looked only at the form would be caught.
    wrong.back() = wrong.back() == 'A' ? 'B' : 'A';

    struct Case {
        const char* name;
        std::string request;
        // An empty function marks a case whose reply has already been checked.
        std::function<void(const std::string&)> check;
    };
    // The inner lambda keeps its own copy of want, as it runs long after this call has returned.
    auto exactly = [](std::string want) {
        return [want](const std::string& got) { EXPECT_EQ(got, want); };
    };
    // Compares the start of the reply and the whole body but leaves the headers between them open,
    // since a value such as the date changes from run to run.
    auto status = [](std::string line, std::string body) {
        return [line, body](const std::string& got) {
            EXPECT_EQ(got.substr(0, line.size()), line);
            EXPECT_EQ(BodyOf(got), body);
        };
    };
    const std::string page(kControlPage);
    // Paths of pages and pictures are decoded before routing, so img%2F1.png finds the picture,
    // while the range route compares the path as received and refuses %31. Range ends are
    // inclusive: 0-99 is 100 bytes. Bytes that are no HTTP request come back unchanged; that case
    // passes its length of 12 because the text contains a zero byte.
    std::vector<Case> cases = {
        {"page at /", Get(s + "/"), status("HTTP/1.1 200 OK", page)},
        {"page at /index.html", Get(s + "/index.html"), status("HTTP/1.1 200 OK", page)},
        {"escaped secret", Get("/" + Escaped(c.secret()) + "/"), status("HTTP/1.1 200 OK", page)},
        {"page path is case-sensitive", Get(s + "/INDEX.HTML"), exactly(kNotFound)},
        {"query matches no route", Get(s + "/1.html?x=1"), exactly(kNotFound)},
        {"unknown path", Get(s + "/favicon.ico"), exactly(kNotFound)},
        {"up arrow", Get(s + "/img/1.png"), status("HTTP/1.1 200 OK", up)},
        {"escaped slash", Get(s + "/img%2F1.png"), status("HTTP/1.1 200 OK", up)},
        {"parent segment", Get(s + "/img/../secret.txt"), exactly(kNotFound)},
        {"escaped parent segment", Get(s + "/img/%2e%2e/secret.txt"), exactly(kNotFound)},
        {"escaped backslash parent", Get(s + "/img/..%5Csecret.txt"), exactly(kNotFound)},
        {"zero byte", Get(s + "/img/1.png%00.txt"), exactly(kNotFound)},
        {"missing picture", Get(s + "/img/3.png"), exactly(kNotFound)},
        {"picture folder", Get(s + "/img/"), exactly(kNotFound)},
        {"picture folder without its slash", Get(s + "/img"), exactly(kNotFound)},
        // Only GET presses; every other method gets a plain status.
        {"head of a command", "HEAD " + s + "/2.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
         exactly("HTTP/1.1 405 Method Not Allowed\r\nServer: ZOLT/1.00\r\nAllow: "
                 "GET\r\nContent-Length: 0\r\n\r\n")},
        {"post to a command", "POST " + s + "/1.html HTTP/1.1\r\nContent-Length: 0\r\n\r\n",
         exactly(kNotFound)},
        {"put to a command", "PUT " + s + "/1.html HTTP/1.1\r\n\r\n",
         status("HTTP/1.1 405 Method Not Allowed", "")},
        {"a lower-case get of a command", "get " + s + "/1.html HTTP/1.1\r\n\r\n",
         status("HTTP/1.1 501 Not Implemented", "")},
        {"range", Get(s + "/1.jpg.fasong", "Range: bytes=0-99\r\n"),
         status("HTTP/1.1 206", picture.substr(0, 100))},
        {"first range only", Get(s + "/1.jpg.fasong", "Range: bytes=0-99,200-299\r\n"),
         status("HTTP/1.1 206", picture.substr(0, 100))},
        {"open range", Get(s + "/1.jpg.fasong", "Range: bytes=900-\r\n"),
         status("HTTP/1.1 206", picture.substr(900))},
        {"range of another path", Get(s + "/5.jpg.fasong", "Range: bytes=0-9\r\n"),
         exactly(kNotFound)},
        {"range route is not decoded", Get(s + "/%31.jpg.fasong", "Range: bytes=0-9\r\n"),
         exactly(kNotFound)},
        {"malformed range", Get(s + "/1.jpg.fasong", "Range: bytes=abc\r\n"), exactly(kNotFound)},
        {"raw bytes echoed", std::string("\x01\x02hello\0raw\xff", 12),
         exactly(std::string("\x01\x02hello\0raw\xff", 12))},
        {"post body dropped", "POST " + s + "/x HTTP/1.1\r\nContent-Length: 5\r\n\r\nabcde",
         exactly(kNotFound)},
        // Without the secret, or with a wrong one, nothing is served and nothing pressed.
        {"page without secret", Get("/"), exactly(kNotFound)},
        {"command without secret", Get("/2.html"), exactly(kNotFound)},
        {"picture without secret", Get("/img/1.png"), exactly(kNotFound)},
        {"range without secret", Get("/1.jpg.fasong", "Range: bytes=0-9\r\n"), exactly(kNotFound)},
        {"command with a wrong secret", Get("/" + wrong + "/2.html"), exactly(kNotFound)},
        {"secret without its slash", Get(s), exactly(kNotFound)},
        {"secret as a longer segment", Get(s + "X/2.html"), exactly(kNotFound)},
        {"secret cut short", Get(s.substr(0, s.size() - 1) + "/2.html"), exactly(kNotFound)},
        {"secret in lower case",
         Get("/" +
             [&] {
                 std::string lower = c.secret();
                 // tolower is defined only for unsigned char values and EOF, hence the cast before
                 // the call.
                 for (char& ch : lower)
                     ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                 return lower;
             }() +
             "/1.html"),
         [&](const std::string& got) {
             // A secret of digits alone has no lower case.
             const bool digitsOnly =
                 c.secret().find_first_not_of("0123456789") == std::string::npos;
             EXPECT_EQ(got, digitsOnly ? kNoContent : kNotFound);
         }},
        {"signature page", Get("/tessorimbal.drovkin"),
         status("HTTP/1.1 200 OK", "Tarnwell Engine")},
    };
    // Each on its own connection, which ends by the idle time-out. Ranged
    // requests are served one at a time across the server, so each of them is
    // read to its end before the next case starts; the others overlap.
    std::vector<std::unique_ptr<RawClient>> clients(cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        clients[i] = std::make_unique<RawClient>(port);
        ASSERT_TRUE(clients[i]->connected()) << cases[i].name;
        ASSERT_TRUE(clients[i]->Send(cases[i].request)) << cases[i].name;
        // A ranged case is recognised by this header text alone, so a new one needs no other mark
        // to be read at once.
        if (cases[i].request.find("Range:") != std::string::npos) {
            SCOPED_TRACE(cases[i].name);
            cases[i].check(clients[i]->ReadUntilClosed());
            // Without this the second loop would read the finished connection again, get an empty
            // string and fail the case.
            cases[i].check = nullptr;
        }
    }
    // Replies wait in their sockets while earlier ones are read, and the idle time-outs run side
    // by side, so the loop does not cost a second per case.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        if (!cases[i].check)
            continue;
        SCOPED_TRACE(cases[i].name);
        cases[i].check(clients[i]->ReadUntilClosed());
    }
    EXPECT_TRUE(c.connected());
    EXPECT_TRUE(keys.Presses().empty());
    // OnCommandTimer is not called in this test, so a command that got through would show here as
    // a flag still set.
    EXPECT_EQ(c.flags().pendingUp.load() + c.flags().pendingDown.load(), 0);
}

// Flags hold at most one waiting press. Three ups before a tick give a single 38; an up followed
// by a down leaves only the down, so the next tick adds 40 and the one after it finds nothing to
// press.
TEST_F(ControllerTest, CommandsAreAnsweredAndCoalescedUntilTheTick) {
    RemoteController c(keys, Options());
    const int port = c.Startup().port;
    auto command = [&](const std::string& path) { SendCommand(c, port, path); };
    command("/1.html");
    command("/1.html");
    command("/1.html");
    c.OnCommandTimer();
    EXPECT_EQ(keys.Presses(), (std::vector<int>{38}));
    command("/1.html");
    command("/2.html");
    c.OnCommandTimer();
    c.OnCommandTimer();
    EXPECT_EQ(keys.Presses(), (std::vector<int>{38, 40}));
    // Commands work before any page load, and the watcher does not see a phone.
    EXPECT_FALSE(c.OnWatcherTimer());
    EXPECT_EQ(c.watcherPeriodMillis(), 2000);
}

TEST_F(ControllerTest, TheKeyPairChosenAtStartOrLaterIsPressed) {
    auto options = Options();
    options.keyPair = input::KeyPair::PageUpPageDown;
    RemoteController c(keys, options);
    EXPECT_EQ(c.keyPair(), input::KeyPair::PageUpPageDown);
    const int port = c.Startup().port;
    auto command = [&](const std::string& path) { SendCommand(c, port, path); };
    command("/2.html");
    // The tick has to come before the change of pair: a flag stores only the direction, and the
    // key is chosen at the tick. A command still waiting would be pressed with the new pair.
    c.OnCommandTimer();
    // A pair picked while running (the window's menu) counts from the next tick.
    c.SetKeyPair(input::KeyPair::LeftRight);
    EXPECT_EQ(c.keyPair(), input::KeyPair::LeftRight);
    command("/1.html");
    c.OnCommandTimer();
    command("/2.html");
    c.OnCommandTimer();
    EXPECT_EQ(keys.Presses(), (std::vector<int>{34, 37, 39}));
}

TEST_F(ControllerTest, OpenRoutesServeWithoutTheSecretToo) {
    auto options = Options();
    options.open = true;
    RemoteController c(keys, options);
    const int port = c.Startup().port;
    struct Case {
        std::string path;
        std::string answer;
    } cases[] = {
        {"/2.html", kNoContent},
        {"/" + c.secret() + "/1.html", kNoContent},
        {"/favicon.ico", kNotFound},
        {"/" + c.secret() + "/favicon.ico", kNotFound},
    };
    // One connection after another, so the down arrives before the up. The up replaces it, which
    // is why the tick below records only 38.
    for (const auto& tc : cases) {
        RawClient client(port);
        client.Send(Get(tc.path));
        EXPECT_EQ(client.ReadAtLeast(tc.answer.size()), tc.answer) << tc.path;
    }
    c.OnCommandTimer();
    EXPECT_EQ(keys.Presses(), (std::vector<int>{38}));
}

TEST_F(ControllerTest, OneAddressHoldsAtMostTheClientLimit) {
    for (int limit : {2, 0}) {
        SCOPED_TRACE(limit);
        auto options = Options();
        options.clientLimit = limit;
        // Held connections must last through the whole check. With the fixture's one second they
        // could end by themselves and make room that the test has not given.
        options.idleTimeoutSeconds = 30;
        RemoteController c(keys, options);
        const int port = c.Startup().port;
        // Each admitted connection answers a command and stays open.
        auto admitted = [&](RawClient& client) {
            client.Send(Get("/" + c.secret() + "/2.html"));
            // A refused connection ends without a byte, so the read returns an empty string and
            // this is false.
            return client.ReadAtLeast(kNoContent.size()) == kNoContent;
        };
        std::vector<std::unique_ptr<RawClient>> held;
        // A limit of 0 means no limit; 20 connections stand in for "many".
        const int open = limit == 0 ? 20 : limit;
        for (int i = 0; i < open; ++i) {
            held.push_back(std::make_unique<RawClient>(port));
            EXPECT_TRUE(admitted(*held.back())) << "connection " << i;
        }
        if (limit == 0)
            continue;
        // One more from the same address is closed at once, unanswered.
        RawClient extra(port);
        ASSERT_TRUE(extra.connected());
        extra.Send(Get("/" + c.secret() + "/1.html"));
        EXPECT_EQ(extra.ReadUntilClosed(), "");
        // A held connection that ends makes room again.
        held.front()->Close();
        bool room = false;
        // The server notices the closed connection in its own time, so the test tries again, with
        // pauses of up to 200 times 20 ms, or 4 seconds in all. Each refused attempt closes its
        // own connection before the next one.
        for (int attempt = 0; attempt < 200 && !room; ++attempt) {
            RawClient next(port);
            room = admitted(next);
            if (!room)
                SleepMillis(20);
        }
        EXPECT_TRUE(room);
    }
}

TEST_F(ControllerTest, WatcherSeesThePageDeliveredAndStops) {
    auto options = Options();
    options.classicPage = true;
    RemoteController c(keys, options);
    const int port = c.Startup().port;
    EXPECT_FALSE(c.OnWatcherTimer());
    {
        // A connection alone is not a phone.
        RawClient idle(port);
        ASSERT_TRUE(idle.connected());
        EXPECT_FALSE(c.OnWatcherTimer());
    }
    RawClient client(port);
    client.Send(Get("/" + c.secret() + "/"));
    // The page goes out before its handler records the success; a second
    // request on the same connection is handled only after the first handler
    // has ended, so its answer proves the flag is written.
    std::string response;
    // The length of the head is not known, so the loop measures what follows the blank line, which
    // is nothing until the head is complete. Reading until the close would not do, as the same
    // connection has to carry the second request.
    while (BodyOf(response).size() < kControlPage.size()) {
        std::string more = client.ReadAtLeast(1);
        // An empty read means that the connection ended or failed; without the break the loop
        // would spin on it forever.
        if (more.empty())
            break;
        response += more;
    }
    EXPECT_EQ(BodyOf(response), kControlPage);
    client.Send(Get("/" + c.secret() + "/2.html"));
    EXPECT_EQ(client.ReadAtLeast(kNoContent.size()), kNoContent);
    EXPECT_TRUE(c.OnWatcherTimer());
    // Seeing the phone ends the watch, so the period drops from 2000 to 0.
    EXPECT_EQ(c.watcherPeriodMillis(), 0);
    EXPECT_TRUE(c.connected());
}

TEST_F(ControllerTest, HeadOfThePageSendsHeadersAndCountsAsDelivered) {
    auto options = Options();
    options.classicPage = true;
    RemoteController c(keys, options);
    RawClient client(c.Startup().port);
    client.Send("HEAD /" + c.secret() + "/ HTTP/1.1\r\nHost: x\r\n\r\n");
    std::string response = client.ReadUntilClosed();
    // 15 is the length of the expected status line.
    EXPECT_EQ(response.substr(0, 15), "HTTP/1.1 200 OK");
    EXPECT_EQ(BodyOf(response), "");
    // The length of the page a GET would have sent.
    const std::string length = "Content-Length: " + std::to_string(kControlPage.size()) + "\r\n";
    EXPECT_NE(response.find(length), std::string::npos) << response;
    EXPECT_TRUE(c.connected());
}

// The page's Date header is the true GMT time on a machine in any zone.
TEST_F(ControllerTest, ThePageIsDatedInGmtWhateverTheMachinesZone) {
    CLICKVANE_SKIP_WITHOUT_TIME_ZONES();
    // The instant of the response's Date line read as GMT; -1 without one.
    auto dateOf = [](const std::string& response) -> time_t {
        const std::size_t at = response.find("\r\nDate: ");
        // Zeroed first, because strptime fills in only the fields that its format names.
        tm utc{};
        if (at == std::string::npos ||
            strptime(response.c_str() + at + 8, "%a, %d %b %Y %H:%M:%S GMT\r\n", &utc) == nullptr)
            return -1;
        // timegm takes the fields as UTC whatever zone is set. mktime would apply the zone under
        // test and could cancel out the very error looked for.
        return timegm(&utc);
    };
    // POSIX zone texts count westward, so "UTC+8" is eight hours behind UTC and "<+0545>-5:45" is
    // ahead of it. The smallest offset here is three and a half hours, far more than a request
    // takes, so a local time sent as GMT falls outside the window.
    for (const char* zone : {"<+0545>-5:45", "<-0330>+3:30", "UTC+8", "<+08>-8"}) {
        // The zone is set before the server's threads start and outlives them.
        testsupport::ScopedTimeZone scoped(zone);
        RemoteController c(keys, Options());
        const int port = c.Startup().port;
        const time_t before = time(nullptr);
        RawClient client(port);
        client.Send(Get("/" + c.secret() + "/"));
        const std::string response = client.ReadUntilClosed();
        const time_t after = time(nullptr);
        const time_t date = dateOf(response);
        // Both ends are included because all three times are whole seconds and may be equal.
        EXPECT_TRUE(date >= before && date <= after)
            << zone << ": " << response.substr(0, response.find("\r\n\r\n"));
        c.Shutdown();
    }
}

// A loopback address alone counts as no network, since a phone could not reach it. The server runs
// all the same, but there is no address to show and nothing to watch for.
TEST_F(ControllerTest, NoNetworkKeepsTheServerButGivesNoAddress) {
    auto options = Options();
    options.localAddresses = std::vector<std::string>{"127.0.0.1"};
    RemoteController c(keys, options);
    const StartupResult& r = c.Startup();
    EXPECT_TRUE(r.serverStarted);
    EXPECT_TRUE(r.noNetwork);
    EXPECT_EQ(r.addressText, "");
    EXPECT_EQ(c.watcherPeriodMillis(), 0);
    EXPECT_TRUE(testing::Listening(r.port));
    // An empty list is treated the same way.
    options.localAddresses = std::vector<std::string>{};
    // Starts while the first controller is still running, so the two hold different ports.
    RemoteController empty(keys, options);
    EXPECT_TRUE(empty.Startup().noNetwork);
    EXPECT_EQ(empty.localAddresses(), (std::vector<std::string>{"127.0.0.1"}));
}

// Holds a port on 127.0.0.1 so that the server cannot take it.
class PortBlocker {
  public:
    explicit PortBlocker(int port) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        // Binding to all local addresses covers loopback too, which is where the server will try
        // to listen.
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
        // False when the port is already held elsewhere; the tests assert ok() first, as their
        // result would otherwise mean nothing.
        ok_ =
            bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(fd_, 1) == 0;
    }
    ~PortBlocker() { close(fd_); }
    bool ok() const { return ok_; }

  private:
    int fd_ = -1;
    bool ok_ = false;
};

TEST_F(ControllerTest, APortInUseIsReplacedByANewDraw) {
    auto options = Options();
    options.portSeed = 4242;
    // A generator with the same seed repeats the controller's draws, which tells the test which
    // port to block and which one must follow. This holds as long as the controller takes nothing
    // else from its generator before the second port.
    std::mt19937 same(4242);
    const int first = DrawPort(same);
    const int second = DrawPort(same);
    // With two equal draws the replacement would be blocked as well, and the expected two attempts
    // would be wrong.
    ASSERT_NE(first, second);
    PortBlocker blocker(first);
    ASSERT_TRUE(blocker.ok());
    RemoteController c(keys, options);
    const StartupResult& r = c.Startup();
    EXPECT_TRUE(r.serverStarted) << r.failure;
    EXPECT_EQ(r.attempts, 2);
    EXPECT_EQ(r.port, second);
    EXPECT_EQ(r.addressText,
              "http://192.168.1.5:" + std::to_string(second) + "/" + c.secret() + "/");
}

TEST_F(ControllerTest, AChosenPortInUseIsAFailureWithoutRetry) {
    PortBlocker blocker(7391);
    ASSERT_TRUE(blocker.ok());
    auto options = Options();
    options.fixedPort = 7391;
    RemoteController c(keys, options);
    const StartupResult& r = c.Startup();
    EXPECT_FALSE(r.serverStarted);
    EXPECT_EQ(r.attempts, 1);
    // The message has to name the port, so that the user knows which choice failed.
    EXPECT_NE(r.failure.find("7391"), std::string::npos) << r.failure;
    // No address (and so no code) would lead to this program.
    EXPECT_EQ(r.addressText, "");
    EXPECT_EQ(c.watcherPeriodMillis(), 0);
}

TEST_F(ControllerTest, PicturesThatCannotBeWrittenWholeAreAFailureWithoutAServer) {
    // A picture's name taken by a folder: the write fails as on a full disk.
    for (const char* taken : {"1.png", "2.png"}) {
        SCOPED_TRACE(taken);
        // A root of its own for each round keeps the blocked name out of the fixture's folder and
        // out of the next round.
        ScratchDir folder{"app"};
        ASSERT_TRUE(fs::create_directories(folder.path() + "/img/" + taken));
        auto options = Options();
        options.documentRoot = folder.path();
        RemoteController c(keys, options);
        const StartupResult& r = c.Startup();
        EXPECT_FALSE(r.serverStarted);
        EXPECT_NE(r.failure.find("pictures"), std::string::npos) << r.failure;
        EXPECT_NE(r.failure.find(folder.path()), std::string::npos) << r.failure;
        EXPECT_EQ(r.addressText, "");
        EXPECT_EQ(c.watcherPeriodMillis(), 0);
        // Pictures are written before a port is opened, so a failure there leaves the port at its
        // initial 0.
        EXPECT_EQ(r.port, 0) << "no port was opened";
    }
}

TEST_F(ControllerTest, DisconnectRestartsOnANewPortAndRewritesThePictures) {
    RemoteController c(keys, Options());
    // Port and secret are copied now because Disconnect replaces both.
    const int oldPort = c.Startup().port;
    const std::string oldSecret = c.secret();
    // Stands for a command still waiting at the disconnect. It must be dropped, or the first tick
    // after the restart would press a key for the previous phone.
    c.flags().pendingDown = 1;
    std::ofstream(root.path() + "/img/1.png") << "damaged";
    const StartupResult& r = c.Disconnect();
    ASSERT_TRUE(r.serverStarted) << r.failure;
    EXPECT_EQ(c.flags().pendingDown.load(), 0);
    EXPECT_EQ(ReadFile(root.path() + "/img/1.png"), Resource(res::kUpArrow));
    EXPECT_TRUE(testing::Listening(r.port));
    // The new draw may happen to give the same port, which is then rightly in use.
    if (r.port != oldPort) {
        EXPECT_FALSE(testing::Listening(oldPort));
    }
    EXPECT_EQ(c.watcherPeriodMillis(), 2000);
    // A new secret: the address seen before the disconnect presses nothing.
    EXPECT_NE(c.secret(), oldSecret);
    RawClient old(r.port);
    old.Send(Get("/" + oldSecret + "/2.html"));
    EXPECT_EQ(old.ReadUntilClosed(), kNotFound);
    EXPECT_EQ(c.flags().pendingDown.load(), 0);
}

TEST_F(ControllerTest, ShutdownRemovesTheFolderAndStopsTheServer) {
    RemoteController c(keys, Options());
    const int port = c.Startup().port;
    ASSERT_TRUE(fs::exists(root.path() + "/img/2.png"));
    c.Shutdown();
    // Only the image folder that the controller made is removed; the root existed before it and
    // stays.
    EXPECT_FALSE(fs::exists(root.path() + "/img"));
    EXPECT_TRUE(fs::exists(root.path()));
    EXPECT_TRUE(fs::is_empty(temp.path())) << "no clean-up script is left";
    EXPECT_FALSE(testing::Listening(port));
    c.Shutdown();  // a second call changes nothing
    EXPECT_TRUE(fs::exists(root.path()));
}

TEST(ChooseDocumentRoot, IsTheExecutablesDirectoryWhenWritable) {
    std::string root = RemoteController::ChooseDocumentRoot();
    // Relies on the test program being named app_tests and lying in a folder it may write to.
    EXPECT_TRUE(fs::exists(root + "/app_tests")) << root;
}

}  // namespace
}  // namespace clickvane
