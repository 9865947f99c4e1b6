#include "app/window_texts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace clickvane {
namespace {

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
    static constexpr const char* kNames[] = {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"};
    LocaleEnvironment() {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    ~LocaleEnvironment() {
        for (std::size_t i = 0; i < saved_.size(); ++i)
            Set(kNames[i], saved_[i] ? saved_[i]->c_str() : nullptr);
    }
    static void Set(const char* name, const char* value) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }

  private:
    std::vector<std::optional<std::string>> saved_;
};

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
    LocaleEnvironment restore;
    for (const Case& c : cases) {
        LocaleEnvironment::Set("LC_ALL", c.lcAll);
        LocaleEnvironment::Set("LC_MESSAGES", c.lcMessages);
        LocaleEnvironment::Set("LANG", c.lang);
        LocaleEnvironment::Set("LANGUAGE", c.language);
        EXPECT_EQ(UserLanguage(), c.expected)
            << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-") << " "
            << (c.lang ? c.lang : "-") << " " << (c.language ? c.language : "-");
    }
}

std::vector<std::string_view> AllTexts(const WindowTexts& t) {
    return {t.scanHint,
            t.connectedText,
            t.disconnectingText,
            t.helpLink,
            t.praiseLink,
            t.noNetworkPicture,
            t.disconnectButton,
            t.keyPairUpDown,
            t.keyPairLeftRight,
            t.keyPairPageUpPageDown,
            t.keyBackend,
            t.noKeys,
            t.helpTitle,
            t.helpText,
            t.ok,
            t.noNetworkLine,
            t.phoneConnectedLine,
            t.cannotWatchSignals};
}

// Code points of UTF-8 text; nullopt when the bytes are not well-formed UTF-8.
std::optional<std::vector<char32_t>> CodePoints(std::string_view text) {
    std::vector<char32_t> points;
    for (std::size_t i = 0; i < text.size();) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        int length = lead < 0x80         ? 1
                     : (lead >> 5) == 6  ? 2
                     : (lead >> 4) == 14 ? 3
                     : (lead >> 3) == 30 ? 4
                                         : 0;
        if (length == 0 || i + length > text.size())
            return std::nullopt;
        char32_t point = length == 1 ? lead : lead & (0x7f >> length);
        for (int k = 1; k < length; ++k) {
            unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next >> 6) != 2)
                return std::nullopt;
            point = point << 6 | (next & 0x3f);
        }
        points.push_back(point);
        i += length;
    }
    return points;
}

bool IsHan(char32_t c) {
    return (c >= 0x3000 && c <= 0x9fff) || (c >= 0xff00 && c <= 0xffef);
}

TEST(WindowTexts, BothTablesAreCompleteAndEachInItsOwnScript) {
    for (Language language : {Language::Chinese, Language::English}) {
        bool chinese = language == Language::Chinese;
        SCOPED_TRACE(chinese ? "Chinese" : "English");
        const WindowTexts& texts = TextsFor(language);
        bool anyHan = false;
        for (std::string_view text : AllTexts(texts)) {
            EXPECT_FALSE(text.empty());
            auto points = CodePoints(text);
            ASSERT_TRUE(points.has_value()) << text;
            for (char32_t c : *points) {
                if (IsHan(c))
                    anyHan = true;
                if (!chinese) {
                    EXPECT_FALSE(IsHan(c)) << text;
                }
            }
        }
        EXPECT_EQ(anyHan, chinese);
        EXPECT_NE(texts.noNetworkLine.find("{port}"), std::string_view::npos);
    }
    // The Chinese windows say what they always said.
    const WindowTexts& chinese = TextsFor(Language::Chinese);
    EXPECT_EQ(chinese.scanHint, "请用手机扫描二维码，以便控制ppt操作。");
    EXPECT_EQ(chinese.connectedText, "连接成功\r\n现在可以用手机来控制PPT操作了！");
    EXPECT_EQ(chinese.helpTitle, "帮助及关于");
    EXPECT_EQ(chinese.helpText.substr(0, 22), "软件特点：\r\n1 本");
}

std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    for (std::size_t from = 0;;) {
        std::size_t end = text.find("\r\n", from);
        lines.push_back(text.substr(from, end == std::string_view::npos ? end : end - from));
        if (end == std::string_view::npos)
            return lines;
        from = end + 2;
    }
}

TEST(WindowTexts, TranslationsKeepTheLineStructure) {
    const WindowTexts& zh = TextsFor(Language::Chinese);
    const WindowTexts& en = TextsFor(Language::English);
    for (auto field :
         {&WindowTexts::connectedText, &WindowTexts::disconnectingText, &WindowTexts::helpText}) {
        std::vector<std::string_view> zhLines = Lines(zh.*field), enLines = Lines(en.*field);
        ASSERT_EQ(zhLines.size(), enLines.size()) << en.*field;
        for (std::size_t i = 0; i < zhLines.size(); ++i) {
            EXPECT_EQ(zhLines[i].empty(), enLines[i].empty()) << "line " << i << ": " << enLines[i];
            // Numbered points stay numbered alike.
            if (!zhLines[i].empty() && zhLines[i][0] >= '1' && zhLines[i][0] <= '9') {
                EXPECT_EQ(zhLines[i].substr(0, 2), enLines[i].substr(0, 2)) << enLines[i];
            }
        }
    }
}

TEST(WindowTexts, PortPlaceholderIsReplacedEverywhere) {
    EXPECT_EQ(WithPort("port {port}", 1000), "port 1000");
    EXPECT_EQ(WithPort("{port}/{port}", 8000), "8000/8000");
    EXPECT_EQ(WithPort("no placeholder", 5), "no placeholder");
    EXPECT_EQ(WithPort("{port", 5), "{port");
    EXPECT_EQ(WithPort("", 5), "");
    EXPECT_EQ(WithPort(TextsFor(Language::English).noNetworkLine, 4321).find("{port}"),
              std::string::npos);
    EXPECT_NE(WithPort(TextsFor(Language::Chinese).noNetworkLine, 4321).find("端口 4321 上"),
              std::string::npos);
}

TEST(WindowTexts, TheChosenLanguageGivesItsTable) {
    Language before = CurrentLanguage();
    for (Language language : {Language::English, Language::Chinese}) {
        SetLanguage(language);
        EXPECT_EQ(CurrentLanguage(), language);
        EXPECT_EQ(&Texts(), &TextsFor(language));
    }
    EXPECT_NE(&TextsFor(Language::English), &TextsFor(Language::Chinese));
    SetLanguage(before);
}

}  // namespace
}  // namespace clickvane
