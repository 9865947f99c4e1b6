/*
 * Checks the decisions behind the remote without starting a server: decoding and routing paths,
 * matching the secret, parsing ranges, queries and language headers, drawing ports, and turning
 * command flags into key presses. Most tests are tables that run one function over pairs of input
 * and expected result, so a new rule usually needs just a new row. The tick tests combine
 * RemoteFlags, which requests set, with RunCommandTick, which empties them into a recording
 * injector. Text that contains a zero byte is written with the s suffix, because a plain literal
 * would end at that byte.
 */
#include "app/remote/remote_logic.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <thread>
#include <vector>

namespace clickvane {
namespace {

using namespace std::string_literals;

// Decoding is a single pass, and its output is not read again: the plus that comes from %2B stays
// a plus, while a plain one becomes a blank. In "%4%41" the first percent sign is followed by
// "4%", which is no pair of digits, so it stays, and the later %41 still becomes A.
TEST(UrlDecode, DecodesEscapesAndBlanks) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"%41%42", "AB"},
        {"a+b", "a b"},
        {"/img%2F1.png", "/img/1.png"},
        {"%2f%2F%7e%7E", "//~~"},
        {"", ""},
        {"plain/path.html", "plain/path.html"},
        {"%ff%FF", "\xff\xff"},
        {"%2B+%25", "+ %"},
        // A "%" without two hexadecimal digits stays, and what follows is read normally.
        {"%", "%"},
        {"%4", "%4"},
        {"abc%", "abc%"},
        {"%G1%41", "%G1A"},
        {"%%41", "%A"},
        {"%4%41", "%4A"},
        {"100%+sure", "100% sure"},
        // A 0 byte does not end the text.
        {"/a%00b", "/a\0b"s},
        {"%00%00", "\0\0"s},
    };
    for (const auto& c : cases) EXPECT_EQ(UrlDecode(c.in), c.out) << c.in;
}

// A byte picks a character by its remainder modulo 36, letters first and then digits: 25 gives Z,
// 26 gives 0, and 251 is 6 * 36 + 35 and gives 9. 252 is 7 * 36, the last full round, so higher
// bytes are dropped. Too few usable bytes give a shorter text, not an error.
TEST(Secret, MapsBytesWithoutBiasAndStopsAtItsLength) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::size_t length;
        std::string secret;
    } cases[] = {
        {{0, 25, 26, 35}, 4, "AZ09"},
        {{36, 71, 251}, 3, "A99"},
        // 252..255 would make the first four characters likelier: skipped.
        {{252, 253, 254, 255, 1}, 5, "B"},
        {{1, 2, 3, 4}, 2, "BC"},
        {{}, 3, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(SecretFromBytes(c.bytes, c.length), c.secret);
    // Fresh secrets: the right length and alphabet, and different each time.
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        std::string secret = DrawSecret();
        ASSERT_EQ(secret.size(), kSecretLength);
        EXPECT_EQ(secret.find_first_not_of(kSecretAlphabet), std::string::npos) << secret;
        seen.insert(secret);
    }
    // The set drops repeats, so 50 entries mean that no two draws were equal.
    EXPECT_EQ(seen.size(), 50u);
}

// The part returned keeps its leading slash, so it can be routed as a path of its own: the secret
// followed by /2.html gives /2.html. The secret alone, without a slash after it, does not count as
// a match.
TEST(Secret, PathBelowItNeedsTheWholeSegmentAndItsSlash) {
    const std::string secret = "K7Q2M9X4ZA";
    struct Case {
        std::string path;
        std::optional<std::string> below;
    } cases[] = {
        {"/K7Q2M9X4ZA/", "/"},
        {"/K7Q2M9X4ZA/2.html", "/2.html"},
        {"/K7Q2M9X4ZA/img/1.png", "/img/1.png"},
        {"/K7Q2M9X4ZA//x", "//x"},
        {"/K7Q2M9X4ZA", std::nullopt},
        {"/K7Q2M9X4ZAB/", std::nullopt},
        {"/K7Q2M9X4Z/", std::nullopt},
        {"/K7Q2M9X4ZB/", std::nullopt},
        {"/k7q2m9x4za/", std::nullopt},
        {"/AK7Q2M9X4Z/", std::nullopt},
        {"K7Q2M9X4ZA/", std::nullopt},
        {"//K7Q2M9X4ZA/", std::nullopt},
        {"/", std::nullopt},
        {"", std::nullopt},
        {"/K7Q2M9X4Z\0/"s, std::nullopt},
    };
    for (const auto& c : cases) {
        auto below = PathBelowSecret(c.path, secret);
        // Both sides become optional strings, which keeps "no match" apart from an empty
        // remainder.
        EXPECT_EQ(below ? std::optional<std::string>(*below) : std::nullopt, c.below) << c.path;
    }
    // No secret opens nothing.
    EXPECT_EQ(PathBelowSecret("//", ""), std::nullopt);
}

// Pages and commands must match the whole path, so a query or an extra slash is enough to miss.
// Pictures match by the prefix "/img/", even with nothing after it; whether such a file exists is
// decided later.
TEST(RouteRequest, ExactCaseSensitiveFirstMatch) {
    struct Case {
        std::string path;
        RequestRoute route;
    } cases[] = {
        {"/", RequestRoute::ControlPage},
        {"/index.html", RequestRoute::ControlPage},
        {"/INDEX.HTML", RequestRoute::None},
        {"/index.html/", RequestRoute::None},
        {"/1.html", RequestRoute::Up},
        {"/2.html", RequestRoute::Down},
        {"/1.html?x=1", RequestRoute::None},
        {"/3.html", RequestRoute::None},
        {"/img/", RequestRoute::ImageFile},
        {"/img/1.png", RequestRoute::ImageFile},
        {"/img", RequestRoute::None},
        {"/IMG/1.png", RequestRoute::None},
        {"", RequestRoute::None},
        {"//", RequestRoute::None},
    };
    for (const auto& c : cases) EXPECT_EQ(RouteRequest(c.path), c.route) << c.path;
}

// Backslashes count as slashes before the segments are examined, so both spellings of a parent
// step are refused. Only a segment of exactly two dots is a parent step, which is why "...png"
// passes. A zero byte is refused because a file call would stop at it and open a different name.
TEST(ImageFileBelowRoot, NamesOnlyFilesInsideTheFolder) {
    struct Case {
        std::string path;
        std::optional<std::string> file;
    } cases[] = {
        {"/img/1.png", "img/1.png"},         {"/img/sub/2.png", "img/sub/2.png"},
        {"/img/a\\b.png", "img/a/b.png"},    {"/img/...png", "img/...png"},
        {"/img/..", std::nullopt},           {"/img/../secret.txt", std::nullopt},
        {"/img/a/../../x", std::nullopt},    {"/img/..\\secret.txt", std::nullopt},
        {"/img/1.png\0.txt"s, std::nullopt}, {"/index.html", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ImageFileBelowRoot(c.path), c.file) << c.path;
    // The escaped forms arrive here decoded.
    EXPECT_EQ(ImageFileBelowRoot(UrlDecode("/img/%2e%2e/secret.txt")), std::nullopt);
    // The check has to run on decoded text. Before decoding, %5C is no separator and the segment
    // would look like an ordinary name.
    EXPECT_EQ(ImageFileBelowRoot(UrlDecode("/img/..%5Csecret.txt")), std::nullopt);
}

// 1 and 4 are the ends of the accepted row and 5 is the first number past it. The result is the
// path without its leading slash and its last extension.
TEST(RangeRouteFile, FourPicturesAsReceived) {
    EXPECT_EQ(RangeRouteFile("/1.jpg.fasong"), "1.jpg");
    EXPECT_EQ(RangeRouteFile("/4.jpg.fasong"), "4.jpg");
    for (const char* other : {"/5.jpg.fasong", "/1.jpg", "/%31.jpg.fasong", "/1.JPG.fasong", ""})
        EXPECT_EQ(RangeRouteFile(other), std::nullopt) << other;
}

// The pieces stay text: an open end is an empty string, and "-" gives two of them, so whoever uses
// the result must still check the numbers. Anything after a second dash is dropped, as in "1-2-3".
// One bad piece refuses the whole text, even when the first piece is good.
TEST(ParseRangeText, SplitsPiecesAtCommasAndDashes) {
    struct Case {
        std::string text;
        RangePieces pieces;
    } cases[] = {
        {"0-99", {{"0", "99"}}}, {"0-99,200-299", {{"0", "99"}, {"200", "299"}}},
        {"100-", {{"100", ""}}}, {"-500", {{"", "500"}}},
        {"1-2-3", {{"1", "2"}}}, {"-", {{"", ""}}},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseRangeText(c.text), c.pieces) << c.text;
    // A text without a dash, or a piece without one, is no range at all.
    for (const char* text : {"", "0-99,", "abc", "0-99,200"})
        EXPECT_EQ(ParseRangeText(text), std::nullopt) << text;
}

TEST(DrawPort, StaysInRangeAndReachesBothEnds) {
    // A fixed seed repeats the same draws on each run, so the checks on reached ports do not fail
    // by chance.
    std::mt19937 generator(12345);
    std::set<int> seen;
    // The range holds 7001 ports, so 200000 draws give each about 28 hits. That is enough to
    // expect both ends and nearly every port between them.
    for (int i = 0; i < 200000; ++i) {
        int port = DrawPort(generator);
        ASSERT_GE(port, kLowestPort);
        ASSERT_LE(port, kHighestPort);
        seen.insert(port);
    }
    EXPECT_TRUE(seen.count(1000));
    EXPECT_TRUE(seen.count(8000));
    EXPECT_GT(seen.size(), 6900u);
}

// A request sets its own direction and clears the other, so the last one before a tick wins: "ud|"
// presses only 40. Each row starts with fresh flags and an empty record and must end with nothing
// pending.
TEST(CommandTick, CoalescesRequestsBetweenTwoTicks) {
    struct Case {
        const char* name;
        std::string requests;  // 'u' = /1.html, 'd' = /2.html, '|' = a tick
        std::vector<int> presses;
    } cases[] = {
        {"nothing pending", "|", {}},
        {"three ups make one", "uuu|", {38}},
        {"up then down makes one down", "ud|", {40}},
        {"down then up makes one up", "du|", {38}},
        {"one per tick", "u|d|u|", {38, 40, 38}},
        {"a flag is cleared once pressed", "d||", {40}},
    };
    for (const auto& c : cases) {
        RemoteFlags flags;
        input::RecordingKeyInjector keys;
        for (char r : c.requests) {
            if (r == 'u')
                flags.RequestUp();
            if (r == 'd')
                flags.RequestDown();
            if (r == '|')
                RunCommandTick(flags, keys);
        }
        EXPECT_EQ(keys.Presses(), c.presses) << c.name;
        EXPECT_EQ(flags.pendingUp.load(), 0) << c.name;
        EXPECT_EQ(flags.pendingDown.load(), 0) << c.name;
    }
}

TEST(CommandTick, BothFlagsSetGivesUpThenDown) {
    // Only reachable when the flags are set directly (a start-up reset racing a
    // request); the tick still presses each at most once, Up first.
    RemoteFlags flags;
    flags.pendingUp = 1;
    flags.pendingDown = 1;
    input::RecordingKeyInjector keys;
    // The return value is the number of keys pressed in this tick.
    EXPECT_EQ(RunCommandTick(flags, keys), 2);
    EXPECT_EQ(keys.Presses(), (std::vector<int>{38, 40}));
}

// The first tick presses the pair's previous key. Then an up replaced by a down gives one press of
// the next key, and the third tick finds nothing and returns 0.
TEST(CommandTick, EachKeyPairPressesItsOwnKeys) {
    struct Case {
        input::KeyPair pair;
        int previous, next;
    } cases[] = {{input::KeyPair::UpDown, 38, 40},
                 {input::KeyPair::LeftRight, 37, 39},
                 {input::KeyPair::PageUpPageDown, 33, 34}};
    for (const Case& c : cases) {
        RemoteFlags flags;
        input::RecordingKeyInjector keys;
        flags.RequestUp();
        EXPECT_EQ(RunCommandTick(flags, keys, c.pair), 1);
        flags.RequestUp();
        flags.RequestDown();
        EXPECT_EQ(RunCommandTick(flags, keys, c.pair), 1);
        EXPECT_EQ(RunCommandTick(flags, keys, c.pair), 0);
        EXPECT_EQ(keys.Presses(), (std::vector<int>{c.previous, c.next}))
            << input::KeyPairName(c.pair);
    }
}

// A key backend during whose press a request arrives, as one from a worker
// thread may land between the timer's look at a flag and its clearing.
class RequestDuringPress : public input::RecordingKeyInjector {
  public:
    // Keeps a reference, so the flags must outlive this injector. A request of 'u' or 'd' names
    // the direction to ask for; any other value asks for nothing.
    RequestDuringPress(RemoteFlags& flags, char request) : flags_(flags), request_(request) {}
    // The request is made before the press is recorded, while RunCommandTick is still waiting for
    // this call. If the tick cleared its flag only after the press, it would wipe out this request
    // as well.
    bool PressKey(int virtualKey) override {
        if (request_ == 'u')
            flags_.RequestUp();
        if (request_ == 'd')
            flags_.RequestDown();
        // Otherwise every further press would ask again, and the second tick could not leave the
        // flags empty.
        request_ = 0;  // once
        return RecordingKeyInjector::PressKey(virtualKey);
    }

  private:
    RemoteFlags& flags_;
    char request_;
};

// In "up during up" the tick clears the flag, presses 38 and meanwhile gets a new up, which waits
// for the second tick. In "up during down" the tick has already passed the up flag, so that press
// waits too.
TEST(CommandTick, ARequestDuringAPressIsKeptForTheNextTick) {
    struct Case {
        const char* name;
        char pending;   // the flag set before the tick
        char duringIt;  // the request that lands while its key is pressed
        // The injector's record grows across ticks, so secondTick lists the presses of both ticks
        // together.
        std::vector<int> firstTick, secondTick;
    } cases[] = {
        {"up during up", 'u', 'u', {38}, {38, 38}},
        {"down during down", 'd', 'd', {40}, {40, 40}},
        // The other direction lands before the tick looks at it: pressed at once.
        {"down during up", 'u', 'd', {38, 40}, {38, 40}},
        {"up during down", 'd', 'u', {40}, {40, 38}},
    };
    for (const Case& c : cases) {
        RemoteFlags flags;
        RequestDuringPress keys(flags, c.duringIt);
        (c.pending == 'u' ? flags.RequestUp() : flags.RequestDown());
        RunCommandTick(flags, keys);
        EXPECT_EQ(keys.Presses(), c.firstTick) << c.name;
        RunCommandTick(flags, keys);
        EXPECT_EQ(keys.Presses(), c.secondTick) << c.name;
        EXPECT_EQ(flags.pendingUp.load() + flags.pendingDown.load(), 0) << c.name;
    }
}

// Whatever order the 16000 requests take, the last one leaves its own flag set and the other
// clear, so the sum is 1. If setting one flag and clearing the other could interleave between
// threads, the sum might be 0 or 2.
TEST(RemoteFlags, RequestsFromManyThreadsLeaveOneDirectionPending) {
    RemoteFlags flags;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) (t % 2 ? flags.RequestUp() : flags.RequestDown());
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(flags.pendingUp.load() + flags.pendingDown.load(), 1);
    flags.SetConnected(true);
    EXPECT_EQ(flags.connected.load(), 1);
    flags.SetConnected(false);
    EXPECT_EQ(flags.connected.load(), 0);
}

// The leading slash is part of the route, the comparison respects case, and a trailing slash makes
// it a different path.
TEST(PageRoutes, PressStatusAndPairExactly) {
    struct Case {
        const char* path;
        PageRoute route;
    } cases[] = {{"/press", PageRoute::Press}, {"/status", PageRoute::Status},
                 {"/pair", PageRoute::Pair},   {"/press/", PageRoute::None},
                 {"/Press", PageRoute::None},  {"press", PageRoute::None},
                 {"/", PageRoute::None},       {"/pressx", PageRoute::None},
                 {"/1.html", PageRoute::None}, {"", PageRoute::None}};
    for (const Case& c : cases) EXPECT_EQ(RoutePageRequest(c.path), c.route) << c.path;
}

// The pair decides the key for next and previous only; the other three commands give the same key
// under every pair. Names must match exactly, so a capital, a trailing blank or a short form is
// refused.
TEST(PressCommands, NamesAndTheirKeysUnderEveryPair) {
    struct Case {
        const char* name;
        PressCommand command;
        int upDown, leftRight, pages;
    } cases[] = {{"next", PressCommand::Next, 40, 39, 34},
                 {"previous", PressCommand::Previous, 38, 37, 33},
                 {"black", PressCommand::Black, 66, 66, 66},
                 {"start", PressCommand::Start, 116, 116, 116},
                 {"end", PressCommand::End, 27, 27, 27}};
    for (const Case& c : cases) {
        ASSERT_EQ(ParsePressCommand(c.name), c.command) << c.name;
        EXPECT_EQ(VirtualKeyOf(c.command, input::KeyPair::UpDown), c.upDown) << c.name;
        EXPECT_EQ(VirtualKeyOf(c.command, input::KeyPair::LeftRight), c.leftRight) << c.name;
        EXPECT_EQ(VirtualKeyOf(c.command, input::KeyPair::PageUpPageDown), c.pages) << c.name;
    }
    for (const char* bad : {"", "Next", "NEXT", "next ", "prev", "up", "down", "b", "escape"})
        EXPECT_EQ(ParsePressCommand(bad), std::nullopt) << bad;
}

// The id is judged as it stands, without decoding, so "a%20" fails on its percent sign. Length
// counts bytes, with 1 and 64 as the accepted ends, and bytes outside ASCII are refused.
TEST(TapIds, LettersDigitsDashAndUnderscoreUpToSixtyFour) {
    for (std::string good : {"K3F9Q2-17"s, "a"s, "_"s, "x-y_z-0"s, std::string(64, 'Z')})
        EXPECT_TRUE(IsTapId(good)) << good;
    for (std::string bad : {""s, std::string(65, 'Z'), "a b"s, "a+b"s, "a%20"s, "a/b"s, "\xc3\xa9"s,
                            "a\0b"s, "a.b"s, "<x>"s})
        EXPECT_FALSE(IsTapId(bad)) << bad;
}

// Only the first question mark splits, so "/a?b?c" leaves "b?c" as the query. A path without one
// gives an empty query.
TEST(Query, SplitAndValuesDecoded) {
    EXPECT_EQ(SplitQuery("/S/press?key=next&tap=A-1"),
              (std::pair<std::string_view, std::string_view>{"/S/press", "key=next&tap=A-1"}));
    EXPECT_EQ(SplitQuery("/S/press"),
              (std::pair<std::string_view, std::string_view>{"/S/press", ""}));
    EXPECT_EQ(SplitQuery("/a?b?c"), (std::pair<std::string_view, std::string_view>{"/a", "b?c"}));
    struct Case {
        const char* query;
        const char* name;
        std::optional<std::string> value;
    } cases[] = {
        {"key=next&tap=A-1", "key", "next"},
        {"key=next&tap=A-1", "tap", "A-1"},
        {"key=next&tap=A-1", "ta", std::nullopt},
        {"tap=1&tap=2", "tap", "1"},
        {"a=%41%42+c", "a", "AB c"},
        {"%6Bey=x", "key", "x"},
        {"x=%26&y=2", "x", "&"},
        {"key", "key", ""},
        {"key=", "key", ""},
        {"&&key=v&&", "key", "v"},
        {"", "key", std::nullopt},
        {"=v", "", "v"},
        {"keys=v", "key", std::nullopt},
    };
    // The query is split at "&" before anything is decoded, so %26 can be part of a value. Names
    // are decoded before the comparison, and the first match wins. A name without a value gives an
    // empty text, while an absent name gives nullopt.
    for (const Case& c : cases)
        EXPECT_EQ(QueryValue(c.query, c.name), c.value) << c.query << " / " << c.name;
}

// The entry with the highest weight decides, and a later one must weigh strictly more to take
// over: "en;q=0.5,zh;q=0.9" is Chinese, but "de, zh;q=1.0" is not, since an entry without a weight
// counts as 1. A weight of 0 is never a preference, even when it stands alone.
TEST(AcceptLanguage, ChineseOnlyWhenItWeighsMost) {
    struct Case {
        const char* header;
        bool chinese;
    } cases[] = {
        {"zh-CN,zh;q=0.9,en;q=0.8", true},
        {"zh", true},
        {"ZH-tw", true},
        {"zh-Hant-HK;q=0.8, en;q=0.5", true},
        {"en-US,en;q=0.9,zh-CN;q=0.8", false},
        {"en;q=0.5,zh;q=0.9", true},
        {"en,zh", false},  // equal weights: the first wins
        {"zh;q=0,en;q=0.1", false},
        {"zh;q=0", false},
        {"zhx,zh", false},  // "zhx" is not Chinese, and comes first
        {"", false},
        {"*", false},
        {"de, zh;q=1.0", false},
        {"de;q=0.3, zh;q=bad", true},  // a weight that does not parse counts as 1
        {" , ,zh", true},
        {"fr-CH, fr;q=0.9, en;q=0.8, de;q=0.7, *;q=0.5", false},
    };
    for (const Case& c : cases) EXPECT_EQ(PrefersChinese(c.header), c.chinese) << c.header;
}

TEST(HeaderAndJsonTexts, EscapeWhatTheirSyntaxNeeds) {
    EXPECT_EQ(PercentEncode("Slides - Impress"), "Slides%20-%20Impress");
    EXPECT_EQ(PercentEncode("a.b_c~d"), "a.b_c~d");
    // Line ends have to be escaped, or the text could break out of its header line.
    EXPECT_EQ(PercentEncode("\r\n;=%"), "%0D%0A%3B%3D%25");
    EXPECT_EQ(PercentEncode("\xe6\xbc\x94"), "%E6%BC%94");
    EXPECT_EQ(PercentEncode(""), "");
    EXPECT_EQ(JsonString("plain"), "\"plain\"");
    EXPECT_EQ(JsonString("a\"b\\c\nd"), "\"a\\\"b\\\\c\\nd\"");
    EXPECT_EQ(JsonString("\x01\x1f\x7f"), "\"\\u0001\\u001f\\u007f\"");
    EXPECT_EQ(JsonString("\xe6\xbc\x94 </script>"), "\"\xe6\xbc\x94 </script>\"");
    EXPECT_EQ(JsonString(""), "\"\"");
}

// Every link and picture of the classic page is a route that answers: its
// relative links, read from the page at "/", reach the up and down commands
// and the two arrow pictures below the image folder.
TEST(ControlPage, LinksAndPicturesAreServedRoutes) {
    std::vector<std::string> targets;
    // The outer order fixes the positions used below: both links come first, then both pictures.
    // The "./" belongs to the second search text so that it is left out of the target.
    for (std::string_view attribute : {"href=", "src=./"}) {
        for (std::size_t at = kControlPage.find(attribute); at != std::string_view::npos;
             at = kControlPage.find(attribute, at + 1)) {
            // A target runs up to the next ">", so this relies on the page writing the attribute
            // without quotes and last in its tag: "href=1.html>" gives "/1.html".
            const std::size_t begin = at + attribute.size();
            targets.push_back("/" + std::string(kControlPage.substr(
                                        begin, kControlPage.find('>', begin) - begin)));
        }
    }
    // Guards the indexing that follows, and makes a link or picture added to the page fail here
    // until it gets a check of its own.
    ASSERT_EQ(targets.size(), 4u);
    EXPECT_EQ(RouteRequest(targets[0]), RequestRoute::Up);
    EXPECT_EQ(RouteRequest(targets[1]), RequestRoute::Down);
    EXPECT_EQ(ImageFileBelowRoot(targets[2]), std::optional<std::string>("img/1.png"));
    EXPECT_EQ(ImageFileBelowRoot(targets[3]), std::optional<std::string>("img/2.png"));
}

}  // namespace
}  // namespace clickvane
