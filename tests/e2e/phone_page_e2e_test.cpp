// The phone's page in a real browser: headless chromium at a phone's size with
// touch (browser.py), against the remote controller on the loopback with a
// key-pressing thread of its own, as a front end runs it. Taps are touch
// events; the keys are recorded in order.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/remote/remote_controller.h"
#include "tests/e2e/harness.h"
#include "tests/support/press_fixtures.h"
#include "tests/support/raw_client.h"
#include "tests/support/scratch_dir.h"

namespace clickvane::e2e {
namespace {

using namespace std::chrono_literals;

using testing::PressingThread;
using testing::RefusingKeys;

// The controller on 127.0.0.1 with its pressing thread.
class Remote {
  public:
    // The injector is not owned here. It has to outlive the Remote, so it is a fixture member or a
    // local declared before it.
    explicit Remote(input::KeyInjector& keys) {
        ControllerOptions o;
        o.documentRoot = root_.path();
        o.tempDirectory = temp_.path();
        o.listenAddress = "127.0.0.1";
        o.localAddresses = std::vector<std::string>{"192.168.1.5"};
        o.stopPauseMillis = 0;
        controller_ = std::make_unique<RemoteController>(keys, o);
        // The options set no port, so the one in use is known only from what Startup returns;
        // Url() depends on it.
        port_ = controller_->Startup().port;
        presser_ = std::make_unique<PressingThread>(*controller_);
    }
    ~Remote() {
        // The pressing thread works on the controller, so it goes first, then the controller is
        // shut down. The reverse order would leave the thread running on a controller that has
        // stopped.
        presser_.reset();
        controller_->Shutdown();
    }
    std::string Url(const std::string& path = "/") const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/" + controller_->secret() + path;
    }
    int port() const { return port_; }
    RemoteController& controller() { return *controller_; }

  private:
    // Declared before the controller and so destroyed after it: the folders outlast the object
    // that was given their paths.
    testsupport::ScratchDir root_{"page-e2e"}, temp_{"page-e2e"};
    std::unique_ptr<RemoteController> controller_;
    std::unique_ptr<PressingThread> presser_;
    int port_ = 0;
};

class PhonePageE2e : public ::testing::Test {
  protected:
    void SetUp() override { CLICKVANE_NEED_BROWSER(); }

    // Runs a command that must succeed.
    std::vector<std::string> Must(Browser& browser, const std::string& command) {
        // A failed command marks the test as failed but does not end it. The caller then gets an
        // empty vector, so the size has to be known before a word is indexed.
        std::string error;
        auto words = browser.Do(command, &error);
        EXPECT_FALSE(words.empty()) << command << ": " << error;
        return words;
    }
    // The value comes back in JSON form: a string keeps its quotes and a number has none. An empty
    // page string is therefore two quote characters, while a failed command gives a string of no
    // characters.
    std::string Eval(Browser& browser, const std::string& expression) {
        std::string error;
        auto text = browser.Text("eval " + expression, &error);
        EXPECT_TRUE(text) << expression << ": " << error;
        return text.value_or("");
    }
    // Waits until the page's expression holds (the browser's time limit).
    bool Until(Browser& browser, const std::string& expression, int millis = 5000) {
        std::string error;
        bool ok = !browser.Do("wait " + expression + " " + std::to_string(millis), &error).empty();
        EXPECT_TRUE(ok) << error;
        return ok;
    }

    // GoogleTest builds a new fixture for each test, so every record starts empty.
    input::RecordingKeyInjector keys;
};

TEST_F(PhonePageE2e, TapsPressOnceEachInOrderAndThePageStays) {
    Remote remote(keys);
    Browser browser;
    Must(browser, "open " + remote.Url());
    // Opening the page is enough to count as connected; no tap has been made yet.
    EXPECT_TRUE(remote.controller().connected());

    auto taps = Must(browser, "touch #next 10 150");
    ASSERT_EQ(taps.size(), 12u);  // the time, ten taps, the address
    EXPECT_EQ(taps.back(), remote.Url()) << "the page went away";
    // The pressing runs on another thread, so the test waits for the page's count before it
    // compares the keys. The doubled backslash leaves the escape for the browser's script to
    // decode into the tick.
    Until(browser, "document.getElementById('count').textContent==='\\u2713 10'");
    EXPECT_EQ(keys.Presses(), std::vector<int>(10, input::kVirtualKeyDown));

    taps = Must(browser, "touch #prev 3 150");
    EXPECT_EQ(taps.back(), remote.Url());
    // The count is a running total over both buttons: 10 + 3 = 13. The record of keys also keeps
    // the first ten, so the expected list holds all thirteen.
    Until(browser, "document.getElementById('count').textContent==='\\u2713 13'");
    std::vector<int> expected(10, input::kVirtualKeyDown);
    expected.insert(expected.end(), 3, input::kVirtualKeyUp);
    EXPECT_EQ(keys.Presses(), expected);
    // Nothing is pressed again by itself.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(keys.Presses(), expected);
    EXPECT_EQ(Eval(browser, "document.getElementById('msg').className"), "\"\"");
}

TEST_F(PhonePageE2e, TheMoreControlsPressTheShowKeysAndSwitchThePair) {
    Remote remote(keys);
    Browser browser;
    Must(browser, "open " + remote.Url());
    // A closed box does not show its content, so the summary is tapped first. That tap is no key
    // press: the count below is 3, not 4.
    Must(browser, "touch #moreBox>summary");
    for (const char* key : {"black", "start", "end"})
        Must(browser, std::string("touch [data-key=") + key + "]");
    Until(browser, "document.getElementById('count').textContent==='\\u2713 3'");
    EXPECT_EQ(keys.Presses(), (std::vector<int>{input::kVirtualKeyB, input::kVirtualKeyF5,
                                                input::kVirtualKeyEscape}));
    Must(browser, "touch [data-pair=left-right]");
    Until(browser, "document.querySelector('[data-pair=left-right]').classList.contains('on')");
    // The highlight only shows what the page believes; this checks that the controller switched
    // too.
    EXPECT_EQ(remote.controller().keyPair(), input::KeyPair::LeftRight);
}

TEST_F(PhonePageE2e, ARetriedTapIdPressesNothingTheSecondTime) {
    Remote remote(keys);
    Browser browser;
    Must(browser, "open " + remote.Url());
    // The browser's own request, then the same one again as a network retry.
    const std::string press = "fetch('press?key=next&tap=RETRY1-1').then(r=>r.status)";
    EXPECT_EQ(Eval(browser, press), "204");
    EXPECT_EQ(Eval(browser, press), "204");
    // curl repeats the tap id from outside the browser, so the id alone must mark the repeat. The
    // inner quotes keep the shell from cutting the address at the ampersand.
    auto [out, status] = Shell("curl -s -o /dev/null -w '%{http_code}' '" +
                               remote.Url("/press?key=next&tap=RETRY1-1") + "'");
    EXPECT_EQ(out, "204");
    // Three requests, each answered 204, add up to one key: a repeat looks like a success to its
    // sender.
    EXPECT_EQ(keys.Presses(), std::vector<int>{input::kVirtualKeyDown});
}

TEST_F(PhonePageE2e, WithoutScriptALinkTapIsOnePressAndThePageStays) {
    Remote remote(keys);
    Browser browser;
    // Set before the page is opened, so that the page loads without its script.
    Must(browser, "script off");
    Must(browser, "open " + remote.Url());
    // There is no script to update the count, so each round polls the recorded keys instead, for
    // at most 100 × 20 ms = 2 s.
    for (int tap = 1; tap <= 2; ++tap) {
        auto words = Must(browser, "touch #next");
        ASSERT_EQ(words.size(), 3u);
        // The link's answer has no content: the browser keeps the page.
        for (int i = 0; i < 100 && keys.Presses().size() < static_cast<std::size_t>(tap); ++i)
            std::this_thread::sleep_for(20ms);
        EXPECT_EQ(keys.Presses(), std::vector<int>(tap, input::kVirtualKeyDown));
        auto url = browser.Text("url");
        EXPECT_EQ(url.value_or(""), remote.Url());
    }
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(keys.Presses().size(), 2u);
}

TEST_F(PhonePageE2e, ARefusalAndARestartAreShownPlainly) {
    RefusingKeys refusing;
    Remote remote(refusing);
    Browser browser;
    Must(browser, "open " + remote.Url());
    Must(browser, "touch #next");
    Until(browser, "document.getElementById('msg').className==='bad'");
    EXPECT_EQ(Eval(browser, "document.getElementById('msg').textContent"),
              "\"Not pressed: the computer refused the key press\"");
    // One tap makes one attempt: a refused press is not tried again, and the count below stays
    // empty.
    EXPECT_EQ(refusing.calls.load(), 1);
    EXPECT_EQ(Eval(browser, "document.getElementById('count').textContent"), "\"\"");

    // A restart draws a new secret: the page says to scan the new code, and
    // a tap presses nothing, now or later.
    remote.controller().Disconnect();
    // The page was not reopened, so this tap still goes out under the old secret.
    Must(browser, "touch #next");
    Until(browser, "document.getElementById('msg').textContent.indexOf('scan the new code')>=0");
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(refusing.calls.load(), 1);
}

TEST_F(PhonePageE2e, TargetsAreLargeAndNothingScrollsInPortraitAndLandscape) {
    Remote remote(keys);
    Browser browser;
    struct Case {
        const char* name;
        int width, height;
    } cases[] = {{"portrait", 390, 844}, {"landscape", 844, 390}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The size is set before the page is opened, so each case is laid out afresh at its own
        // size.
        Must(browser, "viewport " + std::to_string(c.width) + " " + std::to_string(c.height));
        Must(browser, "open " + remote.Url());
        // The first word of the answer is not a coordinate and is skipped. A failed command yields
        // an empty list, which the size checks below catch before anything is indexed.
        auto box = [&](const std::string& selector) {
            auto words = Must(browser, "box " + selector);
            std::vector<double> v;
            for (std::size_t i = 1; i < words.size(); ++i) v.push_back(std::stod(words[i]));
            return v;  // x, y, width, height
        };
        auto next = box("#next"), previous = box("#prev"), more = box("#moreBox>summary");
        ASSERT_EQ(next.size(), 4u);
        ASSERT_EQ(previous.size(), 4u);
        ASSERT_EQ(more.size(), 4u);
        // The limits are shares of the screen. For Next in portrait they are 0.30 × 844 = 253.2
        // high and 0.90 × 390 = 351 wide; in landscape, 117 and 759.6.
        EXPECT_GE(next[3], 0.30 * c.height);
        EXPECT_GE(next[2], 0.90 * c.width);
        EXPECT_GE(previous[3], 0.12 * c.height);
        EXPECT_GE(previous[2], 0.90 * c.width);
        for (const auto& b : {next, previous, more}) {
            EXPECT_GE(b[1], 0.0);
            // The half pixel allows for fractional layout positions.
            EXPECT_LE(b[1] + b[3], c.height + 0.5);  // all on screen, none below the fold
        }
        EXPECT_EQ(Eval(browser,
                       "[document.documentElement.scrollHeight<=innerHeight,"
                       "document.documentElement.scrollWidth<=innerWidth]"),
                  "[true,true]");
        EXPECT_EQ(Eval(browser, "document.getElementById('next').getAttribute('aria-label')"),
                  "\"Next slide\"");
        const std::string shot = std::string(ARTIFACT_DIR) + "/phone-page-" + c.name + ".png";
        Must(browser, "screenshot " + shot);
        // file_size throws when the picture is missing, which also fails the test.
        EXPECT_TRUE(std::filesystem::file_size(shot) > 1000) << shot;
    }
}

TEST_F(PhonePageE2e, AChineseBrowserGetsChineseNames) {
    Remote remote(keys);
    Browser browser;
    // Has to precede the opening, since the language preference travels with the page request.
    Must(browser, "language zh-CN,zh;q=0.9,en;q=0.5");
    Must(browser, "open " + remote.Url());
    // Here the escapes are part of the expected text itself, because the JSON answer writes
    // non-ASCII characters that way.
    EXPECT_EQ(Eval(browser, "document.getElementById('next').getAttribute('aria-label')"),
              "\"\\u4e0b\\u4e00\\u5f20\"");  // 下一张
    EXPECT_EQ(Eval(browser, "document.getElementById('prev').getAttribute('aria-label')"),
              "\"\\u4e0a\\u4e00\\u5f20\"");  // 上一张
    // The page names the language without the region: zh-CN was asked for first, and zh is what it
    // declares.
    EXPECT_EQ(Eval(browser, "document.documentElement.lang"), "\"zh\"");
}

}  // namespace
}  // namespace clickvane::e2e
