/*
 * Holds the command-line parser, the usage text and the version text to exact results. Parsing is
 * judged by the returned value alone: an empty error with the expected fields, or a complete error
 * sentence. Those sentences and the usage text follow the process-wide current language, so the
 * two tests that switch it note the language first and put it back at the end. A small column
 * counter lets the usage test hold each line to 80 terminal columns in both languages.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include "app/front/window_texts.h"

namespace clickvane {
namespace {

// Values are given both as the next argument and after "=". An empty error is checked first for
// most lines, since the fields of a refused line would mean little.
TEST(ParseCommandLine, AcceptsEveryOptionInBothForms) {
    auto line = ParseCommandLine({"--headless", "--port", "8080", "--keys=print", "--idle-timeout",
                                  "2", "--key-pair=left-right"});
    EXPECT_EQ(line.error, "");
    EXPECT_EQ(line.keyPair, input::KeyPair::LeftRight);
    EXPECT_TRUE(line.headless);
    EXPECT_EQ(line.port, 8080);
    EXPECT_EQ(line.keys, input::KeyBackend::Print);
    EXPECT_EQ(line.idleTimeoutSeconds, 2);
    line = ParseCommandLine({"--port=1", "--keys", "portal", "--key-pair", "pageup-pagedown"});
    EXPECT_EQ(line.error, "");
    EXPECT_EQ(line.keyPair, input::KeyPair::PageUpPageDown);
    EXPECT_EQ(line.keys, input::KeyBackend::Portal);
    line = ParseCommandLine({"--port=1", "--keys", "xtest", "--key-pair", "up-down"});
    EXPECT_EQ(line.error, "");
    EXPECT_EQ(line.keyPair, input::KeyPair::UpDown);
    // The first line set --headless and this one does not, so the flag must start out false in
    // each parse.
    EXPECT_FALSE(line.headless);
    EXPECT_EQ(line.port, 1);
    EXPECT_EQ(line.keys, input::KeyBackend::XTest);
    EXPECT_TRUE(ParseCommandLine({"-h"}).help);
    EXPECT_TRUE(ParseCommandLine({"--help"}).help);
    EXPECT_TRUE(ParseCommandLine({"-V"}).version);
    EXPECT_TRUE(ParseCommandLine({"--version"}).version);
    // 0 is a value of its own for --client-limit, the low end of its range. It must stay distinct
    // from the nullopt expected below when the option is absent.
    line = ParseCommandLine({"--open", "--client-limit", "0", "--classic-page"});
    EXPECT_EQ(line.error, "");
    EXPECT_TRUE(line.open);
    EXPECT_TRUE(line.classicPage);
    EXPECT_EQ(line.clientLimit, 0);
    EXPECT_EQ(ParseCommandLine({"--client-limit=100"}).clientLimit, 100);
    // No arguments at all is a valid line. The optional fields come back as nullopt, so a caller
    // can tell "not given" from every real value.
    line = ParseCommandLine({});
    EXPECT_EQ(line.error, "");
    EXPECT_EQ(line.port, std::nullopt);
    EXPECT_EQ(line.keys, std::nullopt);
    EXPECT_EQ(line.keyPair, std::nullopt);
    EXPECT_FALSE(line.open);
    EXPECT_FALSE(line.classicPage);
    EXPECT_EQ(line.clientLimit, std::nullopt);
}

// Whole sentences are compared, so wording, range and the echoed value are all fixed. For the
// port, 0 and 65536 stand just outside the range, "80x" must not be cut down to 80, and "--port="
// counts as an empty value, not as a missing one. "Left-Right" shows that pair names are
// case-sensitive.
TEST(ParseCommandLine, UsageErrorsAreNamedInTheUsersLanguage) {
    constexpr Language en = Language::English, zh = Language::Chinese;
    struct Case {
        Language language;
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {en, {"--port"}, "--port needs a value"},
        {en, {"--port", "0"}, "--port needs a number from 1 to 65535, not '0'"},
        {en, {"--port", "65536"}, "--port needs a number from 1 to 65535, not '65536'"},
        {en, {"--port", "80x"}, "--port needs a number from 1 to 65535, not '80x'"},
        {en, {"--port", "-5"}, "--port needs a number from 1 to 65535, not '-5'"},
        {en, {"--port="}, "--port needs a number from 1 to 65535, not ''"},
        {en, {"--keys", "wayland"}, "--keys needs portal, xtest, uinput or print, not 'wayland'"},
        {en, {"--key-pair"}, "--key-pair needs a value"},
        {en,
         {"--key-pair", "up"},
         "--key-pair needs up-down, left-right or pageup-pagedown, not 'up'"},
        {en,
         {"--key-pair=Left-Right"},
         "--key-pair needs up-down, left-right or pageup-pagedown, not 'Left-Right'"},
        {en, {"--idle-timeout", "0"}, "--idle-timeout needs seconds from 1 to 86400, not '0'"},
        {en, {"--headless=yes"}, "--headless takes no value"},
        {en, {"--open=yes"}, "--open takes no value"},
        {en, {"--classic-page=1"}, "--classic-page takes no value"},
        {en, {"--client-limit"}, "--client-limit needs a value"},
        {en, {"--client-limit", "-1"}, "--client-limit needs a number from 0 to 100000, not '-1'"},
        {en,
         {"--client-limit", "eight"},
         "--client-limit needs a number from 0 to 100000, not 'eight'"},
        {en, {"--frobnicate"}, "unknown argument '--frobnicate'"},
        {en, {"extra"}, "unknown argument 'extra'"},
        {zh, {"--port"}, "--port 需要一个值"},
        {zh, {"--port", "0"}, "--port 需要 1 到 65535 之间的数字，而不是 '0'"},
        {zh, {"--keys", "x"}, "--keys 需要 portal, xtest, uinput or print 之一，而不是 'x'"},
        {zh, {"--idle-timeout=0"}, "--idle-timeout 需要 1 到 86400 之间的秒数，而不是 '0'"},
        {zh, {"--open=1"}, "--open 不接受值"},
        {zh, {"-x"}, "未知参数 '-x'"},
    };
    const Language before = CurrentLanguage();
    for (const auto& c : cases) {
        // Set before parsing, because the error comes back as finished text in the language
        // current at that moment.
        SetLanguage(c.language);
        EXPECT_EQ(ParseCommandLine(c.args).error, c.error) << c.args[0];
    }
    // Reached even when a row fails, because EXPECT_EQ records the failure and carries on.
    SetLanguage(before);
}

// Columns a line takes on a terminal: CJK characters and full-width
// punctuation take two.
int Columns(const std::string& line) {
    int columns = 0;
    // There is no step in the loop header: i moves on by the whole byte length of each character,
    // so it always lands on a lead byte as long as the text is well-formed UTF-8.
    for (std::size_t i = 0; i < line.size();) {
        unsigned char c = static_cast<unsigned char>(line[i]);
        // The lead byte gives the sequence length. "用法：" is nine bytes, read as three characters
        // of three bytes, which makes six columns.
        int length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        // A rule of thumb rather than a width table: every character of three or four bytes counts
        // as two columns, so a narrow one among them makes the line look too wide, never too
        // short.
        columns += length >= 3 ? 2 : 1;
        i += static_cast<std::size_t>(length);
    }
    return columns;
}

TEST(UsageText, FollowsTheLanguageAndNamesEveryOption) {
    const Language before = CurrentLanguage();
    struct Case {
        Language language;
        const char* firstLine;
        const char* address;
    } cases[] = {
        {Language::English, "Usage: clickvane [OPTIONS]", "http://ADDRESS:PORT/SECRET/"},
        {Language::Chinese, "用法：clickvane [选项]", "http://地址:端口/密钥/"},
    };
    for (const Case& c : cases) {
        SetLanguage(c.language);
        std::string usage = UsageText();
        SCOPED_TRACE(c.firstLine);
        EXPECT_EQ(usage.substr(0, usage.find('\n')), c.firstLine);
        for (const char* option :
             {"--headless", "--port N", "--keys", "portal", "xtest", "uinput", "print",
              "--key-pair", "up-down", "left-right", "pageup-pagedown", "-h, --help",
              "-V, --version", "--idle-timeout", "--open", "--client-limit N", "--classic-page",
              c.address})
            EXPECT_NE(usage.find(option), std::string::npos) << option;
        // After the loop, from is one past the last line feed. For "ab\ncd\n" it goes 0, 3, 6 and
        // ends equal to the size; without the final feed it would stop at 3, and "cd" would go
        // unmeasured.
        std::size_t from = 0;
        for (std::size_t end; (end = usage.find('\n', from)) != std::string::npos; from = end + 1)
            EXPECT_LE(Columns(usage.substr(from, end - from)), 80)
                << usage.substr(from, end - from);
        EXPECT_EQ(from, usage.size()) << "ends with a line feed";
    }
    // The other language's words do not leak in.
    SetLanguage(Language::English);
    EXPECT_EQ(UsageText().find("用法"), std::string::npos);
    SetLanguage(Language::Chinese);
    EXPECT_EQ(UsageText().find("Usage"), std::string::npos);
    SetLanguage(before);
    EXPECT_EQ(VersionText(), "clickvane 1.0.0\n");
}

}  // namespace
}  // namespace clickvane
