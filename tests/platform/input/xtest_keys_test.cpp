// The XTest backend end to end: under Xvfb, an X client holding the keyboard
// focus (the end-to-end tests' key listener) receives the keys of every key pair.
#include "platform/input/key_injector.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>

#include "tests/e2e/process.h"

namespace clickvane::input {
namespace {

using namespace std::chrono_literals;
using e2e::Process;

// The keysym name in a listener line "key <name> <milliseconds>".
std::string KeyName(const std::optional<std::string>& line) {
    if (!line)
        return "(nothing)";
    std::istringstream in(*line);
    std::string word, name;
    in >> word >> name;
    return word == "key" ? name : "(" + *line + ")";
}

TEST(XTestKeys, EveryPairReachesTheFocusedWindow) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    Process xvfb({"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp",
                  "-screen", "0", "320x240x24"},
                 {}, "", fds[1]);
    close(fds[1]);
    char number[32] = {};
    ssize_t n = read(fds[0], number, sizeof number - 1);
    close(fds[0]);
    ASSERT_GT(n, 0) << "Xvfb did not start";
    std::string display =
        ":" + std::to_string(std::stoi(std::string(number, static_cast<std::size_t>(n))));
    Process listener({X_KEY_LISTENER}, {"DISPLAY=" + display});
    ASSERT_EQ(listener.ReadLine(10s), std::optional<std::string>("ready"));

    setenv("DISPLAY", display.c_str(), 1);
    std::string why;
    auto keys = OpenXTest(why);
    ASSERT_NE(keys, nullptr) << why;
    struct Case {
        KeyPair pair;
        const char* previous;
        const char* next;
    } cases[] = {{KeyPair::UpDown, "Up", "Down"},
                 {KeyPair::LeftRight, "Left", "Right"},
                 {KeyPair::PageUpPageDown, "Prior", "Next"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(KeyPairName(c.pair)));
        EXPECT_FALSE(keys->PressKey(36));  // not mapped: nothing reaches the window
        EXPECT_TRUE(keys->PressKey(KeysOf(c.pair).previous));
        EXPECT_TRUE(keys->PressKey(KeysOf(c.pair).next));
        EXPECT_EQ(KeyName(listener.ReadLine(10s)), c.previous);
        EXPECT_EQ(KeyName(listener.ReadLine(10s)), c.next);
    }
    keys.reset();
    unsetenv("DISPLAY");
    listener.Signal(SIGTERM);
    xvfb.Signal(SIGTERM);
}

}  // namespace
}  // namespace clickvane::input
