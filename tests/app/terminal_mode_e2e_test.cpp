// The program in the terminal where no key can be pressed (no display, no
// writable /dev/uinput): it keeps running, says loudly that taps are only
// shown, prints the address, how to use it and the key pair; a backend asked
// for by name that cannot work ends it with status 1.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/front/window_texts.h"
#include "tests/e2e/process.h"
#include "tests/support/loopback.h"
#include "tests/support/scratch_dir.h"

namespace clickvane {
namespace {

using namespace std::chrono_literals;
using e2e::Process;

class TerminalModeE2e : public ::testing::TestWithParam<Language> {
  protected:
    void SetUp() override {
        if (access("/dev/uinput", W_OK) == 0)
            GTEST_SKIP() << "/dev/uinput is writable here: the uinput backend would press keys";
    }
    // The program with standard error joined to standard output.
    std::unique_ptr<Process> Start(const std::vector<std::string>& extra) {
        std::vector<std::string> argv{"/bin/sh",
                                      "-c",
                                      "exec \"$0\" \"$@\" 2>&1",
                                      CLICKVANE_BIN,
                                      "--headless",
                                      "--port",
                                      std::to_string(testing::FreeLoopbackPort())};
        argv.insert(argv.end(), extra.begin(), extra.end());
        const char* lang =
            GetParam() == Language::Chinese ? "LANG=zh_CN.UTF-8" : "LANG=en_US.UTF-8";
        return std::make_unique<Process>(
            argv,
            std::vector<std::string>{
                "DISPLAY=", "WAYLAND_DISPLAY=", lang, "LC_ALL=", "LC_MESSAGES=", "LANGUAGE=",
                "XDG_CONFIG_HOME=" + settings_.path(), "TMPDIR=" + temp_.path()},
            temp_.path());
    }
    testsupport::ScratchDir settings_, temp_;
};

TEST_P(TerminalModeE2e, WithoutAKeyBackendItKeepsRunningAndSaysSo) {
    const WindowTexts& texts = TextsFor(GetParam());
    auto program = Start({});
    std::vector<std::string> lines;
    auto seen = [&](std::string_view text) {
        for (const auto& line : lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    };
    auto keyPairStart = std::string(texts.keyPairLine.substr(0, texts.keyPairLine.find("{1}")));
    while (!seen(keyPairStart)) {
        auto line = program->ReadLine(20s);
        ASSERT_TRUE(line) << "the program stopped or said nothing; so far:\n"
                          << ::testing::PrintToString(lines);
        lines.push_back(*line);
    }
    EXPECT_TRUE(seen(texts.tapsOnlyShown));
    EXPECT_TRUE(seen("http://") || seen(WithPort(texts.noNetworkLine, 0).substr(0, 8)));
    // The output is a pipe: plain text, no colours.
    EXPECT_FALSE(seen("\x1b["));
    // Still running a moment later; SIGTERM ends it with status 0.
    std::this_thread::sleep_for(500ms);
    program->Signal(SIGTERM);
    EXPECT_EQ(program->WaitOrKill(10s), 0);
}

TEST_P(TerminalModeE2e, ABackendAskedForThatCannotWorkEndsIt) {
    auto program = Start({"--keys", "xtest"});
    EXPECT_EQ(program->WaitOrKill(20s), 1);
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, TerminalModeE2e,
                         ::testing::Values(Language::English, Language::Chinese),
                         [](const auto& info) {
                             return info.param == Language::Chinese ? "Chinese" : "English";
                         });

}  // namespace
}  // namespace clickvane
