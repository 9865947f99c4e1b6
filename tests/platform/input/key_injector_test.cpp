#include "platform/input/key_injector.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace clickvane::input {
namespace {

std::string ReadBack(std::FILE* f) {
    std::rewind(f);
    std::string text;
    int c;
    while ((c = std::fgetc(f)) != EOF) text.push_back(static_cast<char>(c));
    return text;
}

TEST(VirtualKeys, TheArrowsAndPageKeysAreMapped) {
    struct Case {
        int virtualKey;
        const char* name;
    } cases[] = {{33, "PageUp"}, {34, "PageDown"}, {37, "Left"}, {38, "Up"}, {39, "Right"},
                 {40, "Down"},   {0, ""},          {13, ""},     {32, ""},   {35, ""},
                 {36, ""},       {41, ""},         {-38, ""},    {65, ""}};
    for (const Case& c : cases) EXPECT_EQ(VirtualKeyName(c.virtualKey), c.name) << c.virtualKey;
}

TEST(KeyPairs, NamesKeysAndParsing) {
    struct Case {
        KeyPair pair;
        const char* name;
        int previous, next;
    } cases[] = {{KeyPair::UpDown, "up-down", 38, 40},
                 {KeyPair::LeftRight, "left-right", 37, 39},
                 {KeyPair::PageUpPageDown, "pageup-pagedown", 33, 34}};
    ASSERT_EQ(std::size(kAllKeyPairs), std::size(cases));
    for (const Case& c : cases) {
        EXPECT_EQ(KeyPairName(c.pair), c.name);
        EXPECT_EQ(ParseKeyPair(c.name), c.pair) << c.name;
        EXPECT_EQ(KeysOf(c.pair).previous, c.previous) << c.name;
        EXPECT_EQ(KeysOf(c.pair).next, c.next) << c.name;
        EXPECT_FALSE(VirtualKeyName(c.previous).empty());
        EXPECT_FALSE(VirtualKeyName(c.next).empty());
    }
    EXPECT_EQ(kDefaultKeyPair, KeyPair::UpDown);
    for (const char* bad :
         {"", "up", "Up-Down", "updown", "up-down ", "pageup-pagedown\n", "down-up", "left-right-"})
        EXPECT_EQ(ParseKeyPair(bad), std::nullopt) << bad;
    EXPECT_EQ(KeyPairNames(), "up-down, left-right or pageup-pagedown");
}

TEST(RecordingKeyInjector, KeepsMappedPressesInOrder) {
    RecordingKeyInjector keys;
    EXPECT_TRUE(keys.PressKey(kVirtualKeyDown));
    EXPECT_FALSE(keys.PressKey(36));
    EXPECT_TRUE(keys.PressKey(kVirtualKeyRight));
    EXPECT_TRUE(keys.PressKey(kVirtualKeyUp));
    EXPECT_EQ(keys.Presses(), (std::vector<int>{40, 39, 38}));
    keys.Clear();
    EXPECT_TRUE(keys.Presses().empty());
}

TEST(PrintKeyInjector, WritesOneLinePerPress) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    auto keys = OpenPrint(f);
    EXPECT_EQ(keys->Name(), "print");
    EXPECT_TRUE(keys->PressKey(kVirtualKeyUp));
    EXPECT_FALSE(keys->PressKey(65));
    EXPECT_TRUE(keys->PressKey(kVirtualKeyDown));
    EXPECT_TRUE(keys->PressKey(kVirtualKeyPageUp));
    EXPECT_TRUE(keys->PressKey(kVirtualKeyLeft));
    EXPECT_EQ(ReadBack(f), "key Up\nkey Down\nkey PageUp\nkey Left\n");
    std::fclose(f);
}

TEST(NoKeyInjector, PressesNothing) {
    auto keys = OpenNone();
    EXPECT_EQ(keys->Name(), "none");
    EXPECT_FALSE(keys->PressKey(kVirtualKeyUp));
}

// Every backend name of this platform parses back to its backend.
TEST(KeyBackendNames, RoundTrip) {
    for (KeyBackend backend : {KeyBackend::Portal, KeyBackend::XTest, KeyBackend::Uinput,
                               KeyBackend::Print, KeyBackend::SendInput}) {
        std::string name(KeyBackendName(backend));
        if (auto parsed = ParseKeyBackend(name)) {
            EXPECT_EQ(*parsed, backend) << name;
            EXPECT_NE(KeyBackendNames().find(name), std::string_view::npos) << name;
        }
    }
}

}  // namespace
}  // namespace clickvane::input
