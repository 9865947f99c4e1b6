/*
 * Checks the parts of key injection that need no desktop to receive the keys: the table from
 * virtual key to name, the key pairs, the recording, printing and refusing injectors, backend
 * names and message texts. The injector tests share one rule, that a press returns true only for a
 * key the injector takes, and a refused key leaves no trace in what it records or prints. The
 * message table is process-wide state, so the test that swaps it puts the English one back before
 * it ends.
 */
#include "platform/input/key_injector.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace clickvane::input {
namespace {

// The stream must be open for both writing and reading. Rewinding also flushes what was written,
// so the text is complete without a separate flush.
std::string ReadBack(std::FILE* f) {
    std::rewind(f);
    std::string text;
    // Kept as int so that EOF stays distinct from a byte of value 255.
    int c;
    while ((c = std::fgetc(f)) != EOF) text.push_back(static_cast<char>(c));
    return text;
}

// Unmapped rows sit beside mapped ones to catch ranges that are too wide: 35 and 36 lie between
// PageDown (34) and Left (37). The row 66 + 256 = 322 would read as B if the code were cut to its
// low byte.
TEST(VirtualKeys, TheArrowsPageKeysAndShowKeysAreMapped) {
    struct Case {
        int virtualKey;
        const char* name;
    } cases[] = {{33, "PageUp"}, {34, "PageDown"}, {37, "Left"}, {38, "Up"},     {39, "Right"},
                 {40, "Down"},   {66, "B"},        {116, "F5"},  {27, "Escape"}, {0, ""},
                 {13, ""},       {32, ""},         {35, ""},     {36, ""},       {41, ""},
                 {-38, ""},      {65, ""},         {67, ""},     {98, ""},       {115, ""},
                 {117, ""},      {26, ""},         {28, ""},     {66 + 256, ""}};
    for (const Case& c : cases) EXPECT_EQ(VirtualKeyName(c.virtualKey), c.name) << c.virtualKey;
    // The list of mapped keys holds exactly the named ones.
    int named = 0;
    // Nine rows have a name, so the array must hold nine entries; a newly mapped key fails here
    // until it gets a row.
    for (const Case& c : cases) named += c.name[0] != '\0';
    ASSERT_EQ(std::size(kMappedVirtualKeys), static_cast<size_t>(named));
    for (int key : kMappedVirtualKeys) EXPECT_FALSE(VirtualKeyName(key).empty()) << key;
}

TEST(KeyPairs, NamesKeysAndParsing) {
    struct Case {
        KeyPair pair;
        const char* name;
        int previous, next;
    } cases[] = {{KeyPair::UpDown, "up-down", 38, 40},
                 {KeyPair::LeftRight, "left-right", 37, 39},
                 {KeyPair::PageUpPageDown, "pageup-pagedown", 33, 34}};
    // A pair added to the enumeration's list stops the test here until its names and keys are
    // added above.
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
    // Parsing is exact: case, a missing hyphen, a trailing space or newline and reversed order
    // each give nullopt.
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
    // Call order is kept, not key order, and the refused 36 is absent.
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
    // An unmapped key writes nothing, so eight presses give seven lines below.
    EXPECT_FALSE(keys->PressKey(65));
    EXPECT_TRUE(keys->PressKey(kVirtualKeyDown));
    EXPECT_TRUE(keys->PressKey(kVirtualKeyPageUp));
    EXPECT_TRUE(keys->PressKey(kVirtualKeyLeft));
    EXPECT_TRUE(keys->PressKey(kVirtualKeyB));
    EXPECT_TRUE(keys->PressKey(kVirtualKeyF5));
    EXPECT_TRUE(keys->PressKey(kVirtualKeyEscape));
    EXPECT_EQ(ReadBack(f), "key Up\nkey Down\nkey PageUp\nkey Left\nkey B\nkey F5\nkey Escape\n");
    // The test owns the stream, and the injector is destroyed only after this close, so its
    // destructor must not touch the stream.
    std::fclose(f);
}

TEST(NoKeyInjector, PressesNothing) {
    auto keys = OpenNone();
    EXPECT_EQ(keys->Name(), "none");
    // Even a mapped key is refused, though the injector itself exists.
    EXPECT_FALSE(keys->PressKey(kVirtualKeyUp));
}

// Every backend name of this platform parses back to its backend.
TEST(KeyBackendNames, RoundTrip) {
    for (KeyBackend backend : {KeyBackend::Portal, KeyBackend::XTest, KeyBackend::Uinput,
                               KeyBackend::Print, KeyBackend::SendInput}) {
        std::string name(KeyBackendName(backend));
        // A name that does not parse on the platform being built is passed over.
        if (auto parsed = ParseKeyBackend(name)) {
            EXPECT_EQ(*parsed, backend) << name;
            EXPECT_NE(KeyBackendNames().find(name), std::string_view::npos) << name;
        }
    }
}

TEST(KeyMessages, PatternsTakeTheirParts) {
    struct Case {
        std::string_view pattern;
        std::vector<std::string_view> parts;
        std::string expected;
    } cases[] = {
        {"cannot open {1}: {2}",
         {"/dev/uinput", "Permission denied"},
         "cannot open /dev/uinput: Permission denied"},
        {"{2} before {1}", {"a", "b"}, "b before a"},
        {"{1}{1}", {"x"}, "xx"},
        {"no parts", {}, "no parts"},
        {"", {"x"}, ""},
        // Placeholders without a part, and braces that are no placeholder, stay as written.
        {"{2} missing", {"a"}, "{2} missing"},
        {"{0} {x} {12} { {", {"a"}, "{0} {x} {12} { {"},
        {"trailing {", {}, "trailing {"},
        {"{1", {"a"}, "{1"},
        // A part that itself looks like a placeholder is not expanded again.
        {"[{1}]", {"{2}"}, "[{2}]"},
    };
    for (const Case& c : cases) {
        std::string text;
        // Each call spells out a braced list of fixed length, so the vector's size picks the call.
        // The last branch passes two parts; a row with three needs a case of its own.
        switch (c.parts.size()) {
            case 0:
                text = ComposeMessage(c.pattern, {});
                break;
            case 1:
                text = ComposeMessage(c.pattern, {c.parts[0]});
                break;
            default:
                text = ComposeMessage(c.pattern, {c.parts[0], c.parts[1]});
                break;
        }
        EXPECT_EQ(text, c.expected) << c.pattern;
    }
}

// A recorder stands in for every backend but refuses none; the refusals the
// real openers give come from the table in use.
TEST(KeyMessages, TheTableInUseSpeaksInTheReports) {
    KeyMessages custom = kEnglishKeyMessages;
    custom.chosenAsAsked = "<{1} asked>";
    custom.onlyOnWindows = "not here";
    custom.onlyOnLinux = "not here";
    custom.askedUnavailable = "<unavailable: {1}>";
    // The table is kept by address, as the next check shows, so custom must outlive its use. The
    // checks up to the restore are EXPECTs, which carry on after a failure, so the restore is
    // still reached.
    SetKeyMessages(custom);
    EXPECT_EQ(&Messages(), &custom);
    auto print = ChooseKeyBackend(KeyBackend::Print);
    EXPECT_EQ(print.report, "<print asked>");
#ifdef _WIN32
    auto foreign = ChooseKeyBackend(KeyBackend::XTest);
#else
    auto foreign = ChooseKeyBackend(KeyBackend::SendInput);
#endif
    EXPECT_EQ(foreign.injector, nullptr);
    // Two texts are nested: the platform refusal "not here" fills {1} of askedUnavailable. Both
    // platform texts are set alike so that one expectation serves either build.
    EXPECT_EQ(foreign.report, "<unavailable: not here>");
    SetKeyMessages(kEnglishKeyMessages);
    EXPECT_EQ(ChooseKeyBackend(KeyBackend::Print).report, "keys: print (as asked)");
}

}  // namespace
}  // namespace clickvane::input
