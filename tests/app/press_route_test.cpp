// The phone page's routes on a running controller, through real sockets: the
// page itself, presses answered after the key, their errors, retried taps,
// the status and the key pair.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/page/remote_page.h"
#include "app/remote/remote_controller.h"
#include "tests/support/press_fixtures.h"
#include "tests/support/raw_client.h"
#include "tests/support/scratch_dir.h"

namespace clickvane {
namespace {

using testing::RawClient;

// The extra text goes in front of the blank line that ends the head, so it must be made of whole
// header lines, each with its own "\r\n". Left empty, the Host line is the last header.
std::string Get(const std::string& path, const std::string& extra = "") {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
}

// The 4 skips the blank line's "\r\n\r\n". A response without one gives an empty string, the same
// as a response whose body is empty.
std::string BodyOf(const std::string& response) {
    auto end = response.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : response.substr(end + 4);
}

// Without a "\r\n" the search gives npos and the whole text comes back, so an empty response
// yields an empty line and matches no expected status.
std::string StatusLineOf(const std::string& response) {
    return response.substr(0, response.find("\r\n"));
}

// The 2 keeps the "\r\n" of the last header line, so that one can match as well. With a line break
// required on both sides only a whole line counts: "Content-Length: 0" is not found in
// "Content-Length: 01". If the head never ends, npos + 2 wraps round to 1 and the one character
// left matches nothing.
bool HasHeader(const std::string& response, const std::string& line) {
    const std::string head = response.substr(0, response.find("\r\n\r\n") + 2);
    return head.find("\r\n" + line + "\r\n") != std::string::npos;
}

using testing::PressingThread;
using testing::RefusingKeys;

// Holds what a controller borrows: its directories and the recorder of pressed keys. Each test
// makes its controller as a local, so it is gone before these members are destroyed.
class PressRouteTest : public ::testing::Test {
  protected:
    // Returns a fresh set on each call. A test changes its own copy before it builds the
    // controller from it.
    ControllerOptions Options() {
        ControllerOptions o = testing::LoopbackOptions(root.path(), temp.path());
        o.idleTimeoutSeconds = 5;
        o.clientLimit = 0;
        return o;
    }
    // The setting belongs to the TcpServer class and not to one server, so it outlives the test.
    // TearDown puts 100 back, or later tests in the same process would run with 0.
    void SetUp() override { TcpServer::SetPausePercentForTesting(0); }
    void TearDown() override { TcpServer::SetPausePercentForTesting(100); }

    testsupport::ScratchDir root{"press"}, temp{"press"};
    input::RecordingKeyInjector keys;
};

TEST_F(PressRouteTest, ThePageIsServedAtTheSecretInThePreferredLanguage) {
    RemoteController c(keys, Options());
    const int port = c.Startup().port;
    const std::string s = "/" + c.secret();
    // The language listed first decides: "en-US,en;q=0.9,zh;q=0.8" gives English although Chinese
    // is accepted too. No header at all gives English, and zh-TW alone gives the same Chinese page
    // as zh-CN.
    struct Case {
        const char* name;
        std::string request;
        page::PageLanguage language;
    } cases[] = {
        {"no language", Get(s + "/"), page::PageLanguage::English},
        {"English first", Get(s + "/", "Accept-Language: en-US,en;q=0.9,zh;q=0.8\r\n"),
         page::PageLanguage::English},
        {"Chinese first", Get(s + "/", "Accept-Language: zh-CN,zh;q=0.9,en;q=0.8\r\n"),
         page::PageLanguage::Chinese},
        {"index too", Get(s + "/index.html", "Accept-Language: zh-TW\r\n"),
         page::PageLanguage::Chinese},
    };
    // Startup alone must not count as a connection, or the check after the loop would prove
    // nothing about loading the page.
    EXPECT_FALSE(c.connected());
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        RawClient client(port);
        client.Send(tc.request);
        const std::string response = client.ReadResponse();
        EXPECT_EQ(StatusLineOf(response), "HTTP/1.1 200 OK");
        EXPECT_TRUE(HasHeader(response, "Cache-Control: no-store")) << response.substr(0, 300);
        EXPECT_EQ(BodyOf(response), page::RemotePage(tc.language));
    }
    // Loading the page is what the window's connected state follows.
    EXPECT_TRUE(c.connected());
    EXPECT_TRUE(c.OnWatcherTimer());
}

TEST_F(PressRouteTest, EachPressIsAnsweredAfterItsKeyInOrderOnOneConnection) {
    auto options = Options();
    // This pair turns "next" into 39 and "previous" into 37. The tests that leave the pair alone
    // expect 40 and 38 for the same words. The other keys of the table are named directly.
    options.keyPair = input::KeyPair::LeftRight;
    RemoteController c(keys, options);
    const int port = c.Startup().port;
    // Has to run before the first request is read back: the answer waits for the press, and
    // nothing else in this test makes it. Declared after the controller, it is also destroyed
    // first.
    PressingThread presser(c);
    RawClient client(port);
    struct Case {
        const char* key;
        int virtualKey;
    } cases[] = {{"next", 39},   {"next", 39}, {"previous", 37}, {"black", 66},
                 {"start", 116}, {"end", 27},  {"next", 39}};
    std::vector<int> expected;
    int n = 0;
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.key);
        // The counter gives each press its own tap, PAGE01-1, PAGE01-2 and so on. With one tap for
        // both, the second "next" would pass for a retry and press nothing.
        client.Send(
            Get("/" + c.secret() + "/press?key=" + tc.key + "&tap=PAGE01-" + std::to_string(++n)));
        const std::string response = client.ReadResponse();
        EXPECT_EQ(StatusLineOf(response), "HTTP/1.1 204 No Content");
        EXPECT_TRUE(HasHeader(response, "Cache-Control: no-store"));
        EXPECT_TRUE(HasHeader(response, "Content-Length: 0"));
        // The answer comes after the press: the key is already there.
        expected.push_back(tc.virtualKey);
        // Compares the whole list each time, so a missing, doubled or misplaced key shows at the
        // request that caused it. After the third case it is {39, 39, 37}.
        EXPECT_EQ(keys.Presses(), expected);
    }
    // No timer is involved: the command timer finds nothing to do.
    c.OnCommandTimer();
    EXPECT_EQ(keys.Presses(), expected);
}

TEST_F(PressRouteTest, BadPressesAreRefusedPlainlyAndPressNothing) {
    RemoteController c(keys, Options());
    const int port = c.Startup().port;
    // Nothing here should reach it. It runs so that a request accepted by mistake would really be
    // pressed and show up in the recorder at the end.
    PressingThread presser(c);
    const std::string p = "/" + c.secret() + "/press";
    // The body is compared only as far as bodyStart goes. An empty one, used for the 404 cases,
    // therefore accepts any body and also skips the two header checks.
    struct Case {
        const char* name;
        std::string request;
        std::string status;
        std::string bodyStart;
    } cases[] = {
        {"no key", Get(p + "?tap=A-1"), "HTTP/1.1 400 Bad Request", "unknown key"},
        {"no query", Get(p), "HTTP/1.1 400 Bad Request", "unknown key"},
        {"unknown key", Get(p + "?key=home&tap=A-2"), "HTTP/1.1 400 Bad Request", "unknown key"},
        {"key in upper case", Get(p + "?key=NEXT&tap=A-3"), "HTTP/1.1 400 Bad Request",
         "unknown key"},
        {"empty tap", Get(p + "?key=next&tap="), "HTTP/1.1 400 Bad Request", "ill-formed tap"},
        {"tap with a blank", Get(p + "?key=next&tap=A%201"), "HTTP/1.1 400 Bad Request",
         "ill-formed tap"},
        {"tap too long", Get(p + "?key=next&tap=" + std::string(65, 'T')),
         "HTTP/1.1 400 Bad Request", "ill-formed tap"},
        {"HEAD", "HEAD " + p + "?key=next&tap=A-4 HTTP/1.1\r\nHost: x\r\n\r\n",
         "HTTP/1.1 405 Method Not Allowed", "only GET"},
        {"pair unknown", Get("/" + c.secret() + "/pair?name=up"), "HTTP/1.1 400 Bad Request",
         "unknown key pair"},
        {"pair without name", Get("/" + c.secret() + "/pair"), "HTTP/1.1 400 Bad Request",
         "unknown key pair"},
        {"press without the secret", Get("/press?key=next&tap=A-5"), "HTTP/1.1 404 Not Found", ""},
        {"status without the secret", Get("/status"), "HTTP/1.1 404 Not Found", ""},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        RawClient client(port);
        client.Send(tc.request);
        const std::string response = client.ReadResponse();
        EXPECT_EQ(StatusLineOf(response), tc.status);
        EXPECT_EQ(BodyOf(response).substr(0, tc.bodyStart.size()), tc.bodyStart);
        if (!tc.bodyStart.empty()) {
            EXPECT_TRUE(HasHeader(response, "Cache-Control: no-store"));
            EXPECT_TRUE(HasHeader(response, "Content-Type: text/plain; charset=utf-8"));
        }
    }
    EXPECT_TRUE(keys.Presses().empty());
    // The bad /pair requests must leave the pair as it was at the start.
    EXPECT_EQ(c.keyPair(), input::KeyPair::UpDown);
}

TEST_F(PressRouteTest, ARetriedTapPressesOnceAndAPlainLinkEveryTime) {
    RemoteController c(keys, Options());
    const int port = c.Startup().port;
    PressingThread presser(c);
    // Opens a new connection for each request, so a tap that is recognised again was remembered by
    // the controller and not by the connection.
    auto ask = [&](const std::string& path) {
        RawClient client(port);
        client.Send(Get("/" + c.secret() + path));
        return StatusLineOf(client.ReadResponse());
    };
    const std::string pressed = "HTTP/1.1 204 No Content";
    EXPECT_EQ(ask("/press?key=next&tap=RETRY-1"), pressed);
    EXPECT_EQ(ask("/press?key=next&tap=RETRY-1"), pressed);
    // The same tap with its parameters swapped is still the same tap: three requests so far, one
    // 40 in the recorder.
    EXPECT_EQ(ask("/press?tap=RETRY-1&key=next"), pressed);
    EXPECT_EQ(keys.Presses(), (std::vector<int>{40}));
    EXPECT_EQ(ask("/press?key=next&tap=RETRY-2"), pressed);
    EXPECT_EQ(keys.Presses(), (std::vector<int>{40, 40}));
    // A link of the page without script carries no tap: each request is a press.
    EXPECT_EQ(ask("/press?key=previous"), pressed);
    EXPECT_EQ(ask("/press?key=previous"), pressed);
    EXPECT_EQ(keys.Presses(), (std::vector<int>{40, 40, 38, 38}));
}

TEST_F(PressRouteTest, ARefusingBackendIsSaidAndARetryGetsTheSameAnswer) {
    RefusingKeys refusing;
    RemoteController c(refusing, Options());
    const int port = c.Startup().port;
    PressingThread presser(c);
    std::string answers[2];
    for (std::string& answer : answers) {
        RawClient client(port);
        client.Send(Get("/" + c.secret() + "/press?key=next&tap=NO-1"));
        answer = client.ReadResponse();
        EXPECT_EQ(StatusLineOf(answer), "HTTP/1.1 503 Service Unavailable");
        EXPECT_EQ(BodyOf(answer), "the computer refused the key press\n");
    }
    // The second answer came from the remembered outcome. A refused press is not tried again under
    // its old tap, so the backend was called once for two requests.
    EXPECT_EQ(refusing.calls.load(), 1);
    // The controller below works on this object by reference, so it is declared first and
    // destroyed last. Its answer has the same 503 as a refusal, and only the body tells the two
    // apart.
    auto none = input::OpenNone();
    RemoteController without(*none, Options());
    const int otherPort = without.Startup().port;
    PressingThread otherPresser(without);
    RawClient client(otherPort);
    client.Send(Get("/" + without.secret() + "/press?key=next&tap=NO-2"));
    const std::string answer = client.ReadResponse();
    EXPECT_EQ(StatusLineOf(answer), "HTTP/1.1 503 Service Unavailable");
    EXPECT_EQ(BodyOf(answer), "no way to press keys on this computer\n");
}

TEST_F(PressRouteTest, WithoutAPressingThreadThePressTimesOutAndNeverHappens) {
    auto options = Options();
    // Bounds how long the request waits for its press. With no pressing thread in this test, the
    // full 200 ms pass before the answer comes.
    options.pressWaitMillis = 200;
    RemoteController c(keys, options);
    const int port = c.Startup().port;
    std::atomic<int> wakes{0};
    // Set before the request is sent, so that its ring is counted. The counter is atomic because
    // the ring comes from the server's side while the test thread reads it.
    c.SetPressWaker([&] { ++wakes; });  // rings, but nobody presses
    RawClient client(port);
    client.Send(Get("/" + c.secret() + "/press?key=next&tap=LATE-1"));
    const std::string answer = client.ReadResponse();
    EXPECT_EQ(StatusLineOf(answer), "HTTP/1.1 504 Gateway Timeout");
    EXPECT_EQ(BodyOf(answer), "the computer did not press the key in time\n");
    EXPECT_EQ(wakes.load(), 1);
    // The pressing thread that comes late finds nothing to press.
    EXPECT_EQ(c.RunPendingPresses(), 0);
    EXPECT_TRUE(keys.Presses().empty());
    // The waker refers to the local counter, which is destroyed before the controller. Taking it
    // out first keeps the controller from ringing into a dead variable.
    c.SetPressWaker(nullptr);
}

TEST_F(PressRouteTest, BeyondTheQueuesBoundTheRestAreRefusedAndNoneIsLost) {
    auto options = Options();
    // Queued presses must still be waiting when the pressing thread comes at the end. With a short
    // wait they would time out during the polling below and be answered 504 in place of 204.
    options.pressWaitMillis = 20000;
    // Each waiting press holds one of the server's workers: a bound below
    // the pool's size leaves workers to answer the refused ones.
    const std::size_t capacity = 6;
    // Ten requests are open at once, six waiting and four refused, so the pool must have more than
    // ten workers. On a smaller machine the test stops here, before a controller exists.
    ASSERT_LT(capacity + 4, static_cast<std::size_t>(WorkerThreadsForThisMachine()));
    options.pressQueueCapacity = capacity;
    RemoteController c(keys, options);
    const int port = c.Startup().port;
    std::atomic<int> wakes{0};
    c.SetPressWaker([&] { ++wakes; });
    // More waiting presses than the queue holds, each on its own connection,
    // while the pressing thread is busy elsewhere.
    const int total = static_cast<int>(capacity) + 4;
    // Keeps every connection open to the end, as the six queued presses are answered only after
    // the refused ones have been read.
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < total; ++i) {
        clients.push_back(std::make_unique<RawClient>(port));
        clients.back()->Send(
            Get("/" + c.secret() + "/press?key=next&tap=FULL-" + std::to_string(i)));
    }
    // The refused ones are answered at once.
    int refused = 0;
    std::vector<bool> answered(total, false);
    // Which four are refused depends on the order the workers reach the queue, so all connections
    // are polled in turn with a short read. An empty result means that press is still waiting. The
    // loop ends at the fourth refusal, or after 200 rounds if they do not come.
    for (int round = 0; round < 200 && refused < total - static_cast<int>(capacity); ++round) {
        for (int i = 0; i < total; ++i) {
            if (answered[i])
                continue;
            std::string response = clients[i]->ReadResponse(5);
            if (response.empty())
                continue;
            answered[i] = true;
            EXPECT_EQ(StatusLineOf(response), "HTTP/1.1 429 Too Many Requests");
            EXPECT_EQ(BodyOf(response), "too many presses waiting; tap again\n");
            ++refused;
        }
    }
    EXPECT_EQ(refused, total - static_cast<int>(capacity));
    EXPECT_TRUE(keys.Presses().empty());
    // The pressing thread comes: every queued press is made and confirmed.
    EXPECT_EQ(c.RunPendingPresses(), static_cast<int>(capacity));
    for (int i = 0; i < total; ++i) {
        // Connections without an answer so far are the queued ones, and each must now get its own
        // confirmation.
        if (!answered[i]) {
            EXPECT_EQ(StatusLineOf(clients[i]->ReadResponse()), "HTTP/1.1 204 No Content") << i;
        }
    }
    EXPECT_EQ(keys.Presses().size(), capacity);
    // Six rings for ten requests: a press the queue turns away does not wake the pressing thread.
    EXPECT_EQ(wakes.load(), static_cast<int>(capacity));
    c.SetPressWaker(nullptr);
}

TEST_F(PressRouteTest, ADisconnectAnswersWaitingPressesWithoutPressingThem) {
    RemoteController c(keys, Options());
    const StartupResult& started = c.Startup();
    ASSERT_TRUE(started.serverStarted) << started.failure << " " << started.listenError;
    const int port = started.port;
    // Copied before the disconnect, so that the request is built from the secret that is valid
    // when it is sent.
    const std::string oldSecret = c.secret();
    std::atomic<int> wakes{0};
    c.SetPressWaker([&] { ++wakes; });
    RawClient client(port);
    client.Send(Get("/" + oldSecret + "/press?key=next&tap=GONE-1"));
    // The ring tells that the press has reached the queue. Disconnecting earlier would not test a
    // waiting press. The loop gives up after 10000 steps of at least 1 ms, and the assertion below
    // then ends the test.
    for (int i = 0; i < 10000 && wakes.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GT(wakes.load(), 0) << "the press never reached the queue";
    std::string answer;
    // Reads on a second thread, so the answer can be taken while Disconnect is still running. The
    // join comes before the checks because that thread writes the string they look at.
    std::thread reader([&] { answer = client.ReadResponse(); });
    c.Disconnect();
    reader.join();
    EXPECT_EQ(StatusLineOf(answer), "HTTP/1.1 503 Service Unavailable");
    EXPECT_EQ(BodyOf(answer), "the remote is restarting; scan the new code\n");
    // The waiting press was taken out of the queue and not merely answered, so a pressing thread
    // that comes later makes no press for it.
    EXPECT_EQ(c.RunPendingPresses(), 0);
    EXPECT_TRUE(keys.Presses().empty());
    c.SetPressWaker(nullptr);
}

TEST_F(PressRouteTest, StatusTellsThePairAndWhereTheKeysGoAndThePhoneMaySwitchThePair) {
    RemoteController c(keys, Options());
    const int port = c.Startup().port;
    // Read and written across threads that only the sockets order.
    std::mutex lock;
    std::optional<os::KeyTarget> target;
    auto setTarget = [&](std::optional<os::KeyTarget> t) {
        std::lock_guard<std::mutex> guard(lock);
        target = std::move(t);
    };
    // The controller asks this source anew, so a target set between two requests shows in the next
    // answer. It returns a copy made under the lock. An empty optional appears as null in the
    // status.
    c.SetKeyTargetSource([&] {
        std::lock_guard<std::mutex> guard(lock);
        return target;
    });
    std::vector<input::KeyPair> heard;
    std::thread::id listenerThread;
    c.SetKeyPairListener([&](input::KeyPair pair) {
        std::lock_guard<std::mutex> guard(lock);
        heard.push_back(pair);
        listenerThread = std::this_thread::get_id();
    });
    PressingThread presser(c);
    auto ask = [&](const std::string& path) {
        RawClient client(port);
        client.Send(Get("/" + c.secret() + path));
        return client.ReadResponse();
    };
    std::string status = ask("/status");
    EXPECT_EQ(StatusLineOf(status), "HTTP/1.1 200 OK");
    EXPECT_TRUE(HasHeader(status, "Cache-Control: no-store"));
    EXPECT_TRUE(HasHeader(status, "Content-Type: application/json"));
    EXPECT_EQ(BodyOf(status), R"({"pair":"up-down","keys":"recording","target":null})");

    // The quotes in the title test both encodings: the JSON status writes them as \" and the
    // X-Key-Target header as %22, with each blank as %20.
    setTarget(os::KeyTarget{"Talk \"final\".odp - Impress", false});
    EXPECT_EQ(BodyOf(ask("/status")), R"({"pair":"up-down","keys":"recording","target":)"
                                      R"({"title":"Talk \"final\".odp - Impress","own":false}})");
    // The press's answer says where its key went.
    std::string press = ask("/press?key=next&tap=T-1");
    EXPECT_EQ(StatusLineOf(press), "HTTP/1.1 204 No Content");
    EXPECT_TRUE(HasHeader(press, "X-Key-Target: own=0; title=Talk%20%22final%22.odp%20-%20Impress"))
        << press;
    setTarget(os::KeyTarget{"Clickvane", true});
    EXPECT_TRUE(HasHeader(ask("/press?key=next&tap=T-2"), "X-Key-Target: own=1; title=Clickvane"));

    EXPECT_EQ(StatusLineOf(ask("/pair?name=pageup-pagedown")), "HTTP/1.1 204 No Content");
    EXPECT_EQ(c.keyPair(), input::KeyPair::PageUpPageDown);
    {
        std::lock_guard<std::mutex> guard(lock);
        EXPECT_EQ(heard, (std::vector<input::KeyPair>{input::KeyPair::PageUpPageDown}));
        // The list checked above shows that the listener ran, so the stored ID is that of a real
        // thread and the difference means something.
        EXPECT_NE(listenerThread, std::this_thread::get_id());  // the pressing thread's
    }
    EXPECT_NE(BodyOf(ask("/status")).find(R"("pair":"pageup-pagedown")"), std::string::npos);
    ask("/press?key=next&tap=T-3");
    // The new pair holds from the next press on: T-1 and T-2 went out as 40, T-3 after the switch
    // as 34.
    EXPECT_EQ(keys.Presses(), (std::vector<int>{40, 40, 34}));
    c.SetKeyTargetSource(nullptr);
}

TEST_F(PressRouteTest, TheClassicPageIsServedByteForByteWhenAskedFor) {
    auto options = Options();
    options.classicPage = true;
    RemoteController c(keys, options);
    const int port = c.Startup().port;
    RawClient client(port);
    // Asks for Chinese on purpose: with classicPage set, the header does not choose the page and
    // the body is kControlPage.
    client.Send(Get("/" + c.secret() + "/", "Accept-Language: zh-CN\r\n"));
    const std::string response = client.ReadResponse();
    EXPECT_EQ(BodyOf(response), kControlPage);
    EXPECT_TRUE(HasHeader(response, "Content-Type: text/html;charset=gb2312"));
    // The press route is there beside it.
    PressingThread presser(c);
    // Goes over the connection that has just served the page, so the classic answer must leave it
    // usable for a further request.
    client.Send(Get("/" + c.secret() + "/press?key=next&tap=C-1"));
    EXPECT_EQ(StatusLineOf(client.ReadResponse()), "HTTP/1.1 204 No Content");
    EXPECT_EQ(keys.Presses(), (std::vector<int>{40}));
}

}  // namespace
}  // namespace clickvane
