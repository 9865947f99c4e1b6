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

TEST(VirtualKeys, OnlyUpAndDownAreMapped) {
    EXPECT_EQ(VirtualKeyName(38), "Up");
    EXPECT_EQ(VirtualKeyName(40), "Down");
    for (int other : {0, 37, 39, 41, -38, 13}) EXPECT_EQ(VirtualKeyName(other), "") << other;
}

TEST(RecordingKeyInjector, KeepsMappedPressesInOrder) {
    RecordingKeyInjector keys;
    EXPECT_TRUE(keys.PressKey(kVirtualKeyDown));
    EXPECT_FALSE(keys.PressKey(39));
    EXPECT_TRUE(keys.PressKey(kVirtualKeyUp));
    EXPECT_EQ(keys.Presses(), (std::vector<int>{40, 38}));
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
    EXPECT_EQ(ReadBack(f), "key Up\nkey Down\n");
    std::fclose(f);
}

}  // namespace
}  // namespace clickvane::input
