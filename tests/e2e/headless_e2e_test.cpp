// The headless program end to end: under Xvfb, with an X client holding the
// keyboard focus, the program in terminal mode with XTest keys, a real browser
// (Debian's chromium driven through its DevTools protocol) and curl.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "tests/e2e/harness.h"
#include "tests/support/raw_client.h"

namespace clickvane::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const auto IsKey = StartsWith("key ");

// "key Down 1797333365463" -> {"Down", 1797333365463}
std::pair<std::string, long long> ParseKey(const std::string& line) {
    std::istringstream in(line);
    std::string word, name;
    long long ms = 0;
    in >> word >> name >> ms;
    return {name, ms};
}

constexpr char kScreen[] = "640x480x24";

// The program copied into a folder of its own (its directory is where the
// image folder and the ranged pictures live), with a private TMPDIR.
class HeadlessRun {
  public:
    // The seed's routes are tried on its one-line page (--classic-page); the
    // phone's remote page is the default.
    HeadlessRun(const XDisplay& display, bool classicPage = true) : dir_(folder_.dir()) {
        picture_.resize(5000);
        for (std::size_t i = 0; i < picture_.size(); ++i)
            picture_[i] = static_cast<char>((i * 31) >> 3);
        std::ofstream(dir_ + "/bin/1.jpg", std::ios::binary) << picture_;
        std::vector<std::string> arguments{"--headless", "--keys", "xtest", "--idle-timeout", "1"};
        if (classicPage)
            arguments.push_back("--classic-page");
        program_.emplace(folder_, arguments, display.Env());
    }
    const std::optional<std::string>& address() const { return program_->address(); }
    std::string Url(const std::string& path) const { return program_->Url(path); }
    int port() const { return program_->port(); }
    const std::string& dir() const { return dir_; }
    const std::string& picture() const { return picture_; }
    Process& program() { return program_->process(); }

  private:
    ProgramFolder folder_;
    std::string dir_;
    std::string picture_;
    std::optional<LoopbackProgram> program_;
};

class HeadlessE2e : public XDisplaySuite<kScreen> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(xserver().ready()) << "Xvfb or the X key listener did not start";
    }
    // Key names that arrive within `limit`.
    std::vector<std::string> KeysWithin(std::chrono::milliseconds limit) {
        return e2e::KeysWithin(xserver().keys(), limit);
    }
};

TEST_F(HeadlessE2e, BrowserTapsBecomeKeyPressesOncePerTapAndNeverAgain) {
    CLICKVANE_NEED_BROWSER();
    HeadlessRun run(xserver());
    ASSERT_TRUE(run.address()) << "no address printed";
    KeysWithin(0ms);  // nothing from earlier tests
    Browser browser;
    std::string error;
    ASSERT_FALSE(browser.Do("open " + run.Url("/"), &error).empty()) << error;
    auto images = browser.Do("images", &error);
    ASSERT_EQ(images.size(), 3u) << error;
    EXPECT_EQ(images[1], "110x110");
    EXPECT_EQ(images[2], "150x150");
    EXPECT_TRUE(run.program().ReadUntil(StartsWith("Phone connected"), 5s))
        << "the connection watcher did not report the phone";

    // One tap on the down arrow: Down within two seconds, and the page stays.
    auto tapped = browser.Do("tap down", &error);
    ASSERT_EQ(tapped.size(), 3u) << error;
    EXPECT_EQ(tapped[2], run.Url("/"));
    auto down = xserver().keys().ReadUntil(IsKey, 2s);
    ASSERT_TRUE(down) << "no key within 2 s of the tap";
    EXPECT_EQ(ParseKey(*down).first, "Down");

    // Three fast taps on up between two ticks give one Up. The taps start
    // right after a tick (the Down just seen); when they could not all land
    // before the next tick the round is repeated.
    bool judged = false;
    for (int round = 0; round < 3 && !judged; ++round) {
        long long tick = ParseKey(*down).second;
        auto taps = browser.Do("tap up 3", &error);
        ASSERT_EQ(taps.size(), 3u) << error;
        long long tapsEnded = std::stoll(taps[0]);
        auto keys = KeysWithin(2500ms);
        if (tapsEnded - tick < 800) {
            EXPECT_EQ(keys, (std::vector<std::string>{"Up"}));
            judged = true;
        } else {
            ASSERT_FALSE(browser.Do("tap down", &error).empty()) << error;
            down = xserver().keys().ReadUntil(IsKey, 2s);
            ASSERT_TRUE(down);
        }
    }
    EXPECT_TRUE(judged) << "the machine was too slow to tap three times within one tick";

    // The browser's connection is closed by the idle time-out (1 s, 3 s after a
    // kept-alive answer) several times over: no request is sent again, so no
    // key follows.
    EXPECT_EQ(KeysWithin(10s), std::vector<std::string>{});
}

// The remote page at the printed address: every tap is a key at once, with no
// timer between, and no key comes later by itself.
TEST_F(HeadlessE2e, TheRemotePagesTapsReachTheFocusedWindowEachOnce) {
    CLICKVANE_NEED_BROWSER();
    HeadlessRun run(xserver(), false);
    ASSERT_TRUE(run.address()) << "no address printed";
    KeysWithin(0ms);
    Browser browser;
    std::string error;
    ASSERT_FALSE(browser.Do("open " + run.Url("/"), &error).empty()) << error;
    auto taps = browser.Do("touch #next 5 100", &error);
    ASSERT_EQ(taps.size(), 7u) << error;
    EXPECT_EQ(taps.back(), run.Url("/"));
    auto prev = browser.Do("touch #prev 2 100", &error);
    ASSERT_EQ(prev.size(), 4u) << error;
    EXPECT_EQ(KeysWithin(4s),
              (std::vector<std::string>{"Down", "Down", "Down", "Down", "Down", "Up", "Up"}));
}

TEST_F(HeadlessE2e, CurlRawClientAndCleanExit) {
    HeadlessRun run(xserver());
    ASSERT_TRUE(run.address()) << "no address printed";
    EXPECT_NE(run.address()->find(":" + std::to_string(run.port())), std::string::npos)
        << *run.address();

    auto [page, pageStatus] = Shell("curl -s --max-time 10 " + run.Url("/"));
    EXPECT_EQ(pageStatus, 0);
    EXPECT_EQ(
        page,
        "<a href=1.html><img src=./img/1.png></a><br><br><a href=2.html><img src=./img/2.png></a>");

    auto [range, rangeStatus] =
        Shell("curl -s --max-time 10 -r 100-1099 " + run.Url("/1.jpg.fasong"));
    EXPECT_EQ(rangeStatus, 0);
    EXPECT_EQ(range, run.picture().substr(100, 1000));
    auto [headers, headersStatus] =
        Shell("curl -s --max-time 10 -o /dev/null -D - -r 4990- " + run.Url("/1.jpg.fasong"));
    EXPECT_NE(headers.find("HTTP/1.1 206"), std::string::npos) << headers;
    EXPECT_NE(headers.find("4990-4999/5000"), std::string::npos) << headers;

    auto [png, pngStatus] =
        Shell("curl -s --max-time 10 " + run.Url("/img/2.png") + " | head -c 8 | od -An -c");
    EXPECT_NE(png.find("P   N   G"), std::string::npos) << png;

    // The parent of the image folder is not served, nor is anything without the secret.
    for (const std::string& url :
         {run.Url("/img/../1.jpg"), "http://127.0.0.1:" + std::to_string(run.port()) + "/"}) {
        auto [code, codeStatus] =
            Shell("curl -s --max-time 10 --path-as-is -o /dev/null -w '%{http_code}' " + url);
        EXPECT_EQ(code, "404") << url;
        EXPECT_EQ(codeStatus, 0) << url;
    }

    {
        testing::RawClient raw(run.port());
        ASSERT_TRUE(raw.connected());
        const std::string bytes("\x16\x03\x01 not http\0\xfe\r\n", 16);
        raw.Send(bytes);
        EXPECT_EQ(raw.ReadAtLeast(bytes.size()), bytes);
    }

    ASSERT_TRUE(fs::exists(run.dir() + "/bin/img/1.png"));
    run.program().Signal(SIGTERM);
    EXPECT_EQ(run.program().Wait(), 0);
    EXPECT_FALSE(fs::exists(run.dir() + "/bin/img"));
    EXPECT_FALSE(fs::exists(run.dir() + "/tmp/Speed.sh"));
    EXPECT_TRUE(fs::exists(run.dir() + "/bin/1.jpg"));
    EXPECT_FALSE(testing::Listening(run.port()));
}

TEST_F(HeadlessE2e, XTestReachesTheFocusedWindowForEachCommand) {
    HeadlessRun run(xserver());
    ASSERT_TRUE(run.address());
    KeysWithin(0ms);
    // Raw requests, one per tick: each gives exactly its key.
    for (const char* path : {"/2.html", "/1.html", "/2.html"}) {
        auto [out, status] =
            Shell("curl -s --max-time 10 -o /dev/null -w '%{http_code}' " + run.Url(path));
        EXPECT_EQ(out, "204") << path;
        auto key = xserver().keys().ReadUntil(IsKey, 3s);
        ASSERT_TRUE(key) << path;
        EXPECT_EQ(ParseKey(*key).first, std::string(path) == "/1.html" ? "Up" : "Down");
    }
    run.program().Signal(SIGINT);
    EXPECT_EQ(run.program().Wait(), 0);
    EXPECT_FALSE(fs::exists(run.dir() + "/bin/img"));
}

}  // namespace
}  // namespace clickvane::e2e
