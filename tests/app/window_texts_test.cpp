/*
 * Checks how a language is chosen from locale names and environment variables, and that the
 * Chinese and English text tables match each other. Lists of member pointers let one loop read the
 * same field from either table; small helpers then break a text into placeholders, code points or
 * lines for comparison. Other tests fill in patterns and compare the finished reports. The
 * language in use and the locale variables belong to the whole process, so the tests that change
 * them save the old values and put them back.
 */
#include "app/front/window_texts.h"

#include "platform/input/key_injector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace clickvane {
namespace {

// Chinese needs a lower-case "zh" at the very start, followed by the end of the name or one of
// "_", "-", "." and "@". So "zh@pinyin" counts, while "zha_CN", "ZH_CN" and "xzh_CN" fall to
// English, as does an empty name.
TEST(WindowTexts, LanguageOfLocaleNames) {
    struct Case {
        const char* locale;
        Language language;
    } cases[] = {
        {"zh_CN.UTF-8", Language::Chinese}, {"zh_TW.Big5", Language::Chinese},
        {"zh_HK", Language::Chinese},       {"zh", Language::Chinese},
        {"zh-Hans-CN", Language::Chinese},  {"zh-CN", Language::Chinese},
        {"zh.UTF-8", Language::Chinese},    {"zh@pinyin", Language::Chinese},
        {"en_US.UTF-8", Language::English}, {"de_DE", Language::English},
        {"C", Language::English},           {"C.UTF-8", Language::English},
        {"POSIX", Language::English},       {"", Language::English},
        {"z", Language::English},           {"zha_CN", Language::English},
        {"ZH_CN", Language::English},       {"xzh_CN", Language::English},
    };
    for (const Case& c : cases) EXPECT_EQ(LanguageOfLocale(c.locale), c.language) << c.locale;
}

// Sets the four locale variables for one case and puts the old values back.
class LocaleEnvironment {
  public:
    // The order matters: saved_ holds the old values at the same indexes.
    static constexpr const char* kNames[] = {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"};
    // The values are copied because the text getenv points to may change once setenv is called. An
    // unset variable is kept as nullopt, apart from one set to an empty text.
    LocaleEnvironment() {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    // Runs however the test's scope is left; variables that were unset before are unset again.
    ~LocaleEnvironment() {
        for (std::size_t i = 0; i < saved_.size(); ++i)
            Set(kNames[i], saved_[i] ? saved_[i]->c_str() : nullptr);
    }
    // A null value removes the variable, while "" leaves it set but empty; the cases below need
    // both.
    static void Set(const char* name, const char* value) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }

  private:
    std::vector<std::optional<std::string>> saved_;
};

// The messages locale is the first non-empty one of LC_ALL, LC_MESSAGES and LANG. Take LANG
// "zh_CN.UTF-8" with LANGUAGE "en_US:zh_CN": the locale is not C, so the first entry, en_US,
// decides and the result is English. With LC_ALL "C" and LANGUAGE "zh_CN" the list is ignored, and
// the result is English again.
TEST(WindowTexts, UserLanguageFollowsTheMessagesLocale) {
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* language;
        Language expected;
    } cases[] = {
        {nullptr, nullptr, nullptr, nullptr, Language::English},
        {nullptr, nullptr, "zh_CN.UTF-8", nullptr, Language::Chinese},
        {nullptr, nullptr, "en_GB.UTF-8", nullptr, Language::English},
        {"en_US.UTF-8", nullptr, "zh_CN.UTF-8", nullptr, Language::English},
        {"zh_TW.UTF-8", "en_US.UTF-8", "en_US.UTF-8", nullptr, Language::Chinese},
        {nullptr, "zh_CN.UTF-8", "en_US.UTF-8", nullptr, Language::Chinese},
        {"", "", "zh_CN.UTF-8", nullptr, Language::Chinese},
        // LANGUAGE's first choice counts, but not over the C locale.
        {nullptr, nullptr, "en_US.UTF-8", "zh_CN:en", Language::Chinese},
        {nullptr, nullptr, "zh_CN.UTF-8", "en_US:zh_CN", Language::English},
        {nullptr, nullptr, "zh_CN.UTF-8", "", Language::Chinese},
        {"C", nullptr, nullptr, "zh_CN", Language::English},
        {nullptr, nullptr, "C.UTF-8", "zh_CN", Language::English},
        {nullptr, nullptr, "POSIX", "zh_CN", Language::English},
    };
    // Must be made before the first Set, since it saves what it finds at that moment.
    LocaleEnvironment restore;
    for (const Case& c : cases) {
        // All four are written for every case, nulls included, so nothing is left over from the
        // case before or from the user's own session.
        LocaleEnvironment::Set("LC_ALL", c.lcAll);
        LocaleEnvironment::Set("LC_MESSAGES", c.lcMessages);
        LocaleEnvironment::Set("LANG", c.lang);
        LocaleEnvironment::Set("LANGUAGE", c.language);
        EXPECT_EQ(UserLanguage(), c.expected)
            << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-") << " "
            << (c.lang ? c.lang : "-") << " " << (c.language ? c.language : "-");
    }
}

// Every field of the key backends' table; the size check fails when a field is
// added to the table and not here.
constexpr std::string_view input::KeyMessages::*kKeyMessageFields[] = {
    &input::KeyMessages::chosen,
    &input::KeyMessages::chosenAsAsked,
    &input::KeyMessages::chosenAfterRefusals,
    &input::KeyMessages::xtestOnWayland,
    &input::KeyMessages::askedUnavailable,
    &input::KeyMessages::noBackend,
    &input::KeyMessages::refusalSeparator,
    &input::KeyMessages::portalAsking,
    &input::KeyMessages::portalAskingAgain,
    &input::KeyMessages::cannotLoadLibrary,
    &input::KeyMessages::libraryLacksEntry,
    &input::KeyMessages::onlyOnWindows,
    &input::KeyMessages::onlyOnLinux,
    &input::KeyMessages::noSessionBus,
    &input::KeyMessages::busGaveNoName,
    &input::KeyMessages::cannotListen,
    &input::KeyMessages::portalRefusedCall,
    &input::KeyMessages::busFailedWaiting,
    &input::KeyMessages::noAnswer,
    &input::KeyMessages::desktopRefused,
    &input::KeyMessages::userCancelled,
    &input::KeyMessages::response,
    &input::KeyMessages::sessionWithoutHandle,
    &input::KeyMessages::noKeyboardGranted,
    &input::KeyMessages::displayNotSet,
    &input::KeyMessages::cannotOpenDisplay,
    &input::KeyMessages::noXTestExtension,
    &input::KeyMessages::noArrowKeys,
    &input::KeyMessages::cannotOpenDevice,
    &input::KeyMessages::cannotCreateKeyboard,
    &input::KeyMessages::noInputDesktop,
};
// The table holds nothing but string views, so its size divided by that of one view is its number
// of fields. Only the number is compared, so each field has to be listed exactly once.
static_assert(sizeof(input::KeyMessages) ==
              std::size(kKeyMessageFields) * sizeof(std::string_view));

// Who reads a text: the windows, or the terminal front end and standard error.
enum class Reader { Window, Terminal };
// A member pointer names a field without naming a table, so one list serves both languages.
struct TextField {
    std::string_view WindowTexts::*text;
    Reader reader;
};
// A new text has to be entered here by hand to be tested, as the size check above covers only the
// key backends' table. The reader decides which tests see it: terminal texts are also compared
// message by message between the languages.
constexpr TextField kTextFields[] = {
    {&WindowTexts::scanHint, Reader::Window},
    {&WindowTexts::connectedText, Reader::Window},
    {&WindowTexts::disconnectingText, Reader::Window},
    {&WindowTexts::helpLink, Reader::Window},
    {&WindowTexts::praiseLink, Reader::Window},
    {&WindowTexts::noNetworkPicture, Reader::Window},
    {&WindowTexts::disconnectButton, Reader::Window},
    {&WindowTexts::keyPairUpDown, Reader::Window},
    {&WindowTexts::keyPairLeftRight, Reader::Window},
    {&WindowTexts::keyPairPageUpPageDown, Reader::Window},
    {&WindowTexts::keyBackend, Reader::Window},
    {&WindowTexts::noKeys, Reader::Window},
    {&WindowTexts::helpTitle, Reader::Window},
    {&WindowTexts::helpText, Reader::Window},
    {&WindowTexts::ok, Reader::Window},
    {&WindowTexts::noNetworkLine, Reader::Terminal},
    {&WindowTexts::phoneConnectedLine, Reader::Terminal},
    {&WindowTexts::cannotWatchSignals, Reader::Terminal},
    {&WindowTexts::commandLineError, Reader::Terminal},
    {&WindowTexts::needsValue, Reader::Terminal},
    {&WindowTexts::takesNoValue, Reader::Terminal},
    {&WindowTexts::unknownArgument, Reader::Terminal},
    {&WindowTexts::needsOneOf, Reader::Terminal},
    {&WindowTexts::needsNumber, Reader::Terminal},
    {&WindowTexts::needsSeconds, Reader::Terminal},
    {&WindowTexts::programError, Reader::Terminal},
    {&WindowTexts::runningInTerminal, Reader::Terminal},
    {&WindowTexts::noDisplayForWindow, Reader::Terminal},
    {&WindowTexts::windowCannotLoad, Reader::Terminal},
    {&WindowTexts::windowModuleMissing, Reader::Terminal},
    {&WindowTexts::windowModuleNoEntry, Reader::Terminal},
    {&WindowTexts::windowModuleMismatch, Reader::Terminal},
    {&WindowTexts::windowFailed, Reader::Terminal},
    {&WindowTexts::noDisplayNamed, Reader::Terminal},
    {&WindowTexts::notAPlatformName, Reader::Terminal},
    {&WindowTexts::platformRefused, Reader::Terminal},
    {&WindowTexts::refusalSeparator, Reader::Terminal},
    {&WindowTexts::pluginMissing, Reader::Terminal},
    {&WindowTexts::waylandPluginMissing, Reader::Terminal},
    {&WindowTexts::variableNotSet, Reader::Terminal},
    {&WindowTexts::noWaylandDisplayNamed, Reader::Terminal},
    {&WindowTexts::noRuntimeFolder, Reader::Terminal},
    {&WindowTexts::socketPathTooLong, Reader::Terminal},
    {&WindowTexts::noSocket, Reader::Terminal},
    {&WindowTexts::waylandSilent, Reader::Terminal},
    {&WindowTexts::xcbMissing, Reader::Terminal},
    {&WindowTexts::xcbIncomplete, Reader::Terminal},
    {&WindowTexts::xSilent, Reader::Terminal},
};

// The texts of a table that `reader` reads (every one without a reader), with
// the key backends' after them: those are the terminal's too.
std::vector<std::string_view> TextsOf(const WindowTexts& t,
                                      std::optional<Reader> reader = std::nullopt) {
    // The order comes from the two lists and not from the table, so the same index means the same
    // field in both languages. MessagesNameTheSamePartsInBothLanguages pairs its texts that way.
    std::vector<std::string_view> texts;
    for (const TextField& field : kTextFields)
        if (!reader || field.reader == *reader)
            texts.push_back(t.*field.text);
    // Follows the pointer unchecked, so the table must have its key messages set.
    for (auto field : kKeyMessageFields) texts.push_back(t.keyMessages->*field);
    return texts;
}

// The terminal's texts of a table: its own and the key backends'.
std::vector<std::string_view> MessageTexts(const WindowTexts& t) {
    return TextsOf(t, Reader::Terminal);
}

// Every text of a table: the window's own, then the terminal's.
std::vector<std::string_view> AllTexts(const WindowTexts& t) {
    return TextsOf(t);
}

// The placeholders a pattern uses, in order of their numbers ("{1}", "{2}").
std::string Placeholders(std::string_view pattern) {
    // Each number appears once, however often and wherever it is used: "{2} in {1}, {2}" gives
    // "12". A translation may thus reorder its parts. "{port}" is not a digit and is not found
    // here.
    std::string found;
    for (char n = '1'; n <= '9'; ++n)
        if (pattern.find(std::string{'{', n, '}'}) != std::string_view::npos)
            found += n;
    return found;
}

// Code points of UTF-8 text; nullopt when the bytes are not well-formed UTF-8.
std::optional<std::vector<char32_t>> CodePoints(std::string_view text) {
    // For example, the bytes E8 AF B7: E8 >> 4 is 14, so the length is 3 and the lead gives 8.
    // Adding six bits from each of the next two bytes makes 0x22F and then 0x8BF7, the character
    // 请.
    std::vector<char32_t> points;
    for (std::size_t i = 0; i < text.size();) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        // The leading one bits tell the length: 110 starts two bytes, 1110 three, 11110 four. A
        // continuation byte, 10xxxxxx, cannot start a character and gives 0.
        int length = lead < 0x80         ? 1
                     : (lead >> 5) == 6  ? 2
                     : (lead >> 4) == 14 ? 3
                     : (lead >> 3) == 30 ? 4
                                         : 0;
        // Checked before the inner loop, which would otherwise read past the end of a text cut off
        // inside a character.
        if (length == 0 || i + length > text.size())
            return std::nullopt;
        // The shift leaves the lead byte's own data bits: 0x1f for two bytes, 0x0f for three, 0x07
        // for four.
        char32_t point = length == 1 ? lead : lead & (0x7f >> length);
        for (int k = 1; k < length; ++k) {
            unsigned char next = static_cast<unsigned char>(text[i + k]);
            // Every following byte has to begin with the bits 10.
            if ((next >> 6) != 2)
                return std::nullopt;
            point = point << 6 | (next & 0x3f);
        }
        points.push_back(point);
        i += length;
    }
    return points;
}

// Wider than the characters alone: the first range also takes in punctuation such as 。 (U+3002),
// the second full-width forms such as ： (U+FF1A). A Chinese colon left in an English text is
// therefore caught.
bool IsHan(char32_t c) {
    return (c >= 0x3000 && c <= 0x9fff) || (c >= 0xff00 && c <= 0xffef);
}

TEST(WindowTexts, BothTablesAreCompleteAndEachInItsOwnScript) {
    for (Language language : {Language::Chinese, Language::English}) {
        bool chinese = language == Language::Chinese;
        SCOPED_TRACE(chinese ? "Chinese" : "English");
        const WindowTexts& texts = TextsFor(language);
        // Has to stop the test here, because AllTexts reads through this pointer.
        ASSERT_NE(texts.keyMessages, nullptr);
        std::vector<std::string_view> all = AllTexts(texts);
        bool anyHan = false;
        for (std::string_view text : all) {
            EXPECT_FALSE(text.empty());
            auto points = CodePoints(text);
            // Fatal, as the loop below reads the value inside the optional.
            ASSERT_TRUE(points.has_value()) << text;
            for (char32_t c : *points) {
                if (IsHan(c))
                    anyHan = true;
                // Only English is held to its script text by text. Chinese texts may contain Latin
                // letters, such as PPT, so that table has to show Chinese characters just
                // somewhere.
                if (!chinese) {
                    EXPECT_FALSE(IsHan(c)) << text;
                }
            }
        }
        EXPECT_EQ(anyHan, chinese);
        EXPECT_NE(texts.noNetworkLine.find("{port}"), std::string_view::npos);
    }
    // The addresses are compared: English uses the key backends' own table, not a copy of it.
    EXPECT_EQ(TextsFor(Language::English).keyMessages, &input::kEnglishKeyMessages);
    // The Chinese windows say what they always said.
    const WindowTexts& chinese = TextsFor(Language::Chinese);
    EXPECT_EQ(chinese.scanHint, "请用手机扫描二维码，以便控制ppt操作。");
    EXPECT_EQ(chinese.connectedText, "连接成功\r\n现在可以用手机来控制PPT操作了！");
    EXPECT_EQ(chinese.helpTitle, "帮助及关于");
    // The 22 are bytes: five characters of three bytes make 15, the line break 2, "1 " another 2
    // and 本 the last 3. Another count could cut a character in half.
    EXPECT_EQ(chinese.helpText.substr(0, 22), "软件特点：\r\n1 本");
}

// Splits at "\r\n" and keeps empty lines: "a\r\n" gives "a" and "", and an empty text gives one
// empty line. The results are views into the text and copy nothing.
std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    for (std::size_t from = 0;;) {
        std::size_t end = text.find("\r\n", from);
        // Without a further break the length is npos, which makes substr take all that remains.
        lines.push_back(text.substr(from, end == std::string_view::npos ? end : end - from));
        if (end == std::string_view::npos)
            return lines;
        from = end + 2;
    }
}

// Covers three window texts whose lines must correspond one to one, blank lines included.
TEST(WindowTexts, TranslationsKeepTheLineStructure) {
    const WindowTexts& zh = TextsFor(Language::Chinese);
    const WindowTexts& en = TextsFor(Language::English);
    for (auto field :
         {&WindowTexts::connectedText, &WindowTexts::disconnectingText, &WindowTexts::helpText}) {
        std::vector<std::string_view> zhLines = Lines(zh.*field), enLines = Lines(en.*field);
        // Fatal, because the loop uses the Chinese line count to index the English lines too.
        ASSERT_EQ(zhLines.size(), enLines.size()) << en.*field;
        for (std::size_t i = 0; i < zhLines.size(); ++i) {
            EXPECT_EQ(zhLines[i].empty(), enLines[i].empty()) << "line " << i << ": " << enLines[i];
            // Numbered points stay numbered alike.
            if (!zhLines[i].empty() && zhLines[i][0] >= '1' && zhLines[i][0] <= '9') {
                // Two bytes are the digit and the character after it, so "1 " has to face "1 " and
                // not "1.".
                EXPECT_EQ(zhLines[i].substr(0, 2), enLines[i].substr(0, 2)) << enLines[i];
            }
        }
    }
}

TEST(WindowTexts, MessagesNameTheSamePartsInBothLanguages) {
    std::vector<std::string_view> zh = MessageTexts(TextsFor(Language::Chinese));
    std::vector<std::string_view> en = MessageTexts(TextsFor(Language::English));
    // Fatal, since the loop indexes both lists by the size of one.
    ASSERT_EQ(zh.size(), en.size());
    for (std::size_t i = 0; i < en.size(); ++i) {
        EXPECT_EQ(Placeholders(zh[i]), Placeholders(en[i])) << en[i] << " / " << zh[i];
        // Looked for separately because Placeholders sees only numbered parts.
        EXPECT_EQ(zh[i].find("{port}") != std::string_view::npos,
                  en[i].find("{port}") != std::string_view::npos)
            << en[i];
        // A translation is not the English text left in place.
        EXPECT_NE(zh[i], en[i]);
        // Lines stay whole lines: line feeds only inside, the same number of them.
        EXPECT_EQ(std::count(zh[i].begin(), zh[i].end(), '\n'),
                  std::count(en[i].begin(), en[i].end(), '\n'))
            << en[i];
        // The emptiness test comes first because back() may not be called on an empty view; empty
        // texts are reported by the completeness test.
        EXPECT_FALSE(!en[i].empty() && en[i].back() == '\n') << en[i];
    }
}

// The program's reports as a user reads them in each language.
TEST(WindowTexts, ReportsInEachLanguage) {
    struct Case {
        Language language;
        std::string_view WindowTexts::*field;
        // These fill {1} and {2} in order and go in as they are: the English part in the first
        // Chinese case stays English in the result.
        std::vector<std::string_view> parts;
        std::string expected;
    } cases[] = {
        {Language::English,
         &WindowTexts::commandLineError,
         {"unknown argument '-x'"},
         "clickvane: unknown argument '-x'\nTry 'clickvane --help'."},
        {Language::Chinese,
         &WindowTexts::commandLineError,
         {"unknown argument '-x'"},
         "clickvane：unknown argument '-x'\n用法请见 'clickvane --help'。"},
        {Language::English,
         &WindowTexts::runningInTerminal,
         {"no display for the window (x)"},
         "clickvane: no display for the window (x); running in the terminal"},
        {Language::Chinese,
         &WindowTexts::runningInTerminal,
         {"原因"},
         "clickvane：原因；改在终端中运行"},
        {Language::English,
         &WindowTexts::windowModuleMissing,
         {"m.so", "../lib"},
         "m.so is not beside the program nor in ../lib"},
        {Language::Chinese,
         &WindowTexts::windowModuleMissing,
         {"m.so", "../lib"},
         "m.so 既不在程序旁边，也不在 ../lib 中"},
    };
    for (const Case& c : cases) {
        std::string text;
        // The parts are passed as a braced list, whose length is fixed in the source, so each
        // count has its own call. A case must have one or two parts: any count but one reads
        // parts[0] and parts[1].
        if (c.parts.size() == 1)
            text = input::ComposeMessage(TextsFor(c.language).*c.field, {c.parts[0]});
        else
            text = input::ComposeMessage(TextsFor(c.language).*c.field, {c.parts[0], c.parts[1]});
        EXPECT_EQ(text, c.expected);
    }
}

// The key backends speak the chosen language: a choice where each backend
// refuses, composed by platform/input from the table in use.
std::unique_ptr<input::KeyInjector> RefuseEach(input::KeyBackend backend,
                                               const input::KeyBackendPlaces&,
                                               std::string& whyNot) {
    // The messages are looked up at each call, so they follow the language set just before. XTest
    // gets a fixed text and the other backends a composed one, which covers both kinds of message
    // without touching a display or device.
    whyNot = backend == input::KeyBackend::XTest
                 ? std::string(input::Messages().displayNotSet)
                 : input::ComposeMessage(input::Messages().cannotOpenDevice, {"/dev/x", "E"});
    return nullptr;
}

TEST(WindowTexts, KeyBackendReportsFollowTheLanguage) {
    Language before = CurrentLanguage();
    struct Case {
        Language language;
        std::string_view begins;
        std::string_view refusal;
    } cases[] = {
        {Language::Chinese, "按键方式：本机无法模拟按键", "无法打开 /dev/x：E"},
        {Language::English, "keys: no key can be pressed here", "cannot open /dev/x: E"},
    };
    for (const Case& c : cases) {
        // Has to come before the choice, as the report is composed while the choice is being made.
        SetLanguage(c.language);
        // Setting the language must also switch the table that platform/input reads; the same
        // address proves it is that very table.
        EXPECT_EQ(&input::Messages(), TextsFor(c.language).keyMessages);
        auto choice = input::ChooseKeyBackend(std::nullopt, {}, &RefuseEach);
        EXPECT_EQ(choice.injector, nullptr);
        // rfind with position 0 can match only at the start, so this asks whether the report
        // begins with the text.
        EXPECT_EQ(choice.report.rfind(c.begins, 0), 0u) << choice.report;
        // Without any refusal the loop below would pass having checked nothing.
        ASSERT_FALSE(choice.refusals.empty());
        for (const std::string& refusal : choice.refusals) {
            EXPECT_NE(choice.report.find(refusal), std::string::npos) << choice.report;
        }
        // One match is enough: the refusal from XTest speaks of the display and does not contain
        // the device text.
        bool anyDevice = false;
        for (const std::string& refusal : choice.refusals)
            anyDevice = anyDevice || refusal.find(c.refusal) != std::string::npos;
        EXPECT_TRUE(anyDevice) << choice.report;
    }
    SetLanguage(before);
}

// Every "{port}" is replaced, so "{port}/{port}" with 8000 gives "8000/8000". A text without one,
// an unclosed "{port" and an empty text come back unchanged.
TEST(WindowTexts, PortPlaceholderIsReplacedEverywhere) {
    EXPECT_EQ(WithPort("port {port}", 1000), "port 1000");
    EXPECT_EQ(WithPort("{port}/{port}", 8000), "8000/8000");
    EXPECT_EQ(WithPort("no placeholder", 5), "no placeholder");
    EXPECT_EQ(WithPort("{port", 5), "{port");
    EXPECT_EQ(WithPort("", 5), "");
    EXPECT_EQ(WithPort(TextsFor(Language::English).noNetworkLine, 4321).find("{port}"),
              std::string::npos);
    // Looks at the words around the number too, so the port has to land in its place in the
    // sentence.
    EXPECT_NE(WithPort(TextsFor(Language::Chinese).noNetworkLine, 4321).find("端口 4321 上"),
              std::string::npos);
}

TEST(WindowTexts, TheChosenLanguageGivesItsTable) {
    Language before = CurrentLanguage();
    for (Language language : {Language::English, Language::Chinese}) {
        SetLanguage(language);
        EXPECT_EQ(CurrentLanguage(), language);
        // Comparing addresses shows that Texts gives the table itself and that no copy is made.
        EXPECT_EQ(&Texts(), &TextsFor(language));
    }
    // Were both languages to share one table, the address checks in the loop would still pass;
    // this rules that out.
    EXPECT_NE(&TextsFor(Language::English), &TextsFor(Language::Chinese));
    SetLanguage(before);
}

}  // namespace
}  // namespace clickvane
