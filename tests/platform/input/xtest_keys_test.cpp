// The XTest backend end to end: under Xvfb, an X client holding the keyboard
// focus (the end-to-end tests' key listener) receives the keys of every key pair
// and the slide show's B, F5 and Escape.
#include "platform/input/key_injector.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>

#include "tests/e2e/process.h"
#include "tests/e2e/x_display.h"

namespace clickvane::input {
namespace {

using namespace std::chrono_literals;
using e2e::KeyName;
using e2e::Process;

TEST(XTestKeys, EveryPairAndTheShowKeysReachTheFocusedWindow) {
    e2e::XDisplay x("320x240x24");
    ASSERT_TRUE(x.ready()) << "Xvfb or the key listener did not start";
    Process& listener = x.keys();

    setenv("DISPLAY", x.name().c_str(), 1);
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
    // The slide show's own keys, as the focused window reads them.
    struct ShowKey {
        int virtualKey;
        const char* name;
    } showKeys[] = {{kVirtualKeyB, "b"}, {kVirtualKeyF5, "F5"}, {kVirtualKeyEscape, "Escape"}};
    for (const ShowKey& k : showKeys) EXPECT_TRUE(keys->PressKey(k.virtualKey)) << k.name;
    for (const ShowKey& k : showKeys) EXPECT_EQ(KeyName(listener.ReadLine(10s)), k.name);
    keys.reset();
    unsetenv("DISPLAY");
}

}  // namespace
}  // namespace clickvane::input
