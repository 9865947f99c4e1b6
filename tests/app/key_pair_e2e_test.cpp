// The program's key pair end to end: under Xvfb, the program in the terminal
// with XTest keys, taps as the phone sends them (on 127.0.0.1), and the X client
// holding the keyboard focus (the end-to-end tests' key listener) reporting the
// keys it receives. The pair given on the command line is remembered in the
// settings folder for the next run.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "tests/e2e/process.h"
#include "tests/e2e/x_display.h"
#include "tests/support/raw_client.h"
#include "tests/support/scratch_dir.h"

namespace clickvane {
namespace {

using namespace std::chrono_literals;
using e2e::KeyName;
using e2e::Process;

using testing::FreeLoopbackPort;

class KeyPairE2e : public ::testing::Test {
  protected:
    void SetUp() override {
        x_ = std::make_unique<e2e::XDisplay>("320x240x24");
        ASSERT_TRUE(x_->ready()) << "Xvfb or the key listener did not start";
    }
    void TearDown() override { x_.reset(); }

    // Runs the program with `extra` arguments, taps up then down, and returns
    // the two keys the focused window received.
    std::vector<std::string> TapUpThenDown(const std::vector<std::string>& extra) {
        int port = FreeLoopbackPort();
        std::vector<std::string> argv{CLICKVANE_BIN, "--headless", "--keys",
                                      "xtest",       "--port",     std::to_string(port)};
        argv.insert(argv.end(), extra.begin(), extra.end());
        Process program(argv,
                        {"DISPLAY=" + x_->name(), "WAYLAND_DISPLAY=",
                         "XDG_CONFIG_HOME=" + settings_.path(), "TMPDIR=" + temp_.path()},
                        temp_.path());
        auto started = program.ReadUntil(
            [](const std::string& l) {
                return l.rfind("http://", 0) == 0 || l.rfind("No network", 0) == 0;
            },
            20s);
        EXPECT_TRUE(started) << "the program did not start";
        // The pairing secret: the text between the last two "/" of the printed
        // address, or of the no-network line ("... path /SECRET/)").
        std::string secret;
        if (started && started->rfind('/') != std::string::npos && started->rfind('/') > 0) {
            const std::size_t end = started->rfind('/');
            const std::size_t begin = started->rfind('/', end - 1);
            if (begin != std::string::npos)
                secret = started->substr(begin + 1, end - begin - 1);
        }
        std::vector<std::string> keys;
        for (const char* path : {"/1.html", "/2.html"}) {
            testing::RawClient client(port);
            client.Send("GET /" + secret + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
            client.ReadAtLeast(1);
            // The next tick of the command timer presses the key.
            keys.push_back(KeyName(x_->keys().ReadLine(10s)));
        }
        program.Signal(SIGTERM);
        EXPECT_EQ(program.WaitOrKill(10s), 0);
        return keys;
    }

    std::string SavedPair() {
        std::ifstream in(settings_.path() + "/clickvane/key-pair");
        std::string text;
        std::getline(in, text);
        return text;
    }

    std::unique_ptr<e2e::XDisplay> x_;
    testsupport::ScratchDir settings_{"settings"}, temp_{"run"};
};

TEST_F(KeyPairE2e, EachPairPressesItsKeysAndIsRemembered) {
    using Keys = std::vector<std::string>;
    EXPECT_EQ(TapUpThenDown({}), (Keys{"Up", "Down"}));
    EXPECT_EQ(SavedPair(), "");
    EXPECT_EQ(TapUpThenDown({"--key-pair", "left-right"}), (Keys{"Left", "Right"}));
    EXPECT_EQ(SavedPair(), "left-right");
    EXPECT_EQ(TapUpThenDown({}), (Keys{"Left", "Right"}));
    EXPECT_EQ(TapUpThenDown({"--key-pair=pageup-pagedown"}), (Keys{"Prior", "Next"}));
    EXPECT_EQ(SavedPair(), "pageup-pagedown");
    EXPECT_EQ(TapUpThenDown({"--key-pair", "up-down"}), (Keys{"Up", "Down"}));
    EXPECT_EQ(TapUpThenDown({}), (Keys{"Up", "Down"}));
}

}  // namespace
}  // namespace clickvane
