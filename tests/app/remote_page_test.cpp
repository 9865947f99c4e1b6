/*
 * Checks the page that RemotePage returns for each PageLanguage. The English page is compared byte
 * for byte with its source file, and both pages are held to limits on size, character set and
 * outside references. The Chinese page is then checked against the English one through the
 * ChineseTexts table, ending with a comparison that demands identical script.
 */
#include "app/page/remote_page.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace clickvane::page {
namespace {

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

TEST(RemotePage, IsTheSourceFileAsItIs) {
    // Binary mode keeps the line ends as they are on disk, so exact bytes are compared.
    // REMOTE_PAGE_SOURCE has to be a path string supplied by the build.
    std::ifstream in(REMOTE_PAGE_SOURCE, std::ios::binary);
    ASSERT_TRUE(in) << REMOTE_PAGE_SOURCE;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(RemotePage(PageLanguage::English), bytes.str());
}

TEST(RemotePage, SmallSelfContainedAsciiInBothLanguages) {
    for (PageLanguage language : {PageLanguage::English, PageLanguage::Chinese}) {
        std::string_view page = RemotePage(language);
        SCOPED_TRACE(language == PageLanguage::English ? "English" : "Chinese");
        EXPECT_LE(page.size(), 32u * 1024u);
        // An empty page would satisfy the upper limit, the byte loop and the searches for outside
        // references; the lower bound rejects it.
        EXPECT_GT(page.size(), 1000u);
        for (std::size_t i = 0; i < page.size(); ++i)
            ASSERT_LT(static_cast<unsigned char>(page[i]), 0x80) << "byte " << i;
        // Nothing from elsewhere: a hotspot has no internet.
        for (std::string_view outside :
             {"http:", "https:", "src=", "<link", "@import", "url(", "<iframe", "<img"})
            EXPECT_FALSE(Contains(page, outside)) << outside;
        EXPECT_TRUE(page.starts_with("<!DOCTYPE html>"));
        EXPECT_TRUE(Contains(page, "<meta name=\"viewport\" content=\"width=device-width,"));
        EXPECT_TRUE(Contains(page, "touch-action:manipulation"));
        EXPECT_TRUE(Contains(page, "user-select:none"));
        // Without script the controls are links to their presses.
        for (std::string_view link :
             {"href=\"press?key=next\"", "href=\"press?key=previous\"", "href=\"press?key=black\"",
              "href=\"press?key=start\"", "href=\"press?key=end\"", "href=\"pair?name=up-down\"",
              "href=\"pair?name=left-right\"", "href=\"pair?name=pageup-pagedown\""})
            EXPECT_TRUE(Contains(page, link)) << link;
    }
}

TEST(RemotePage, TheChineseCopyReplacesEveryMarkedText) {
    std::string_view english = RemotePage(PageLanguage::English);
    std::string_view chinese = RemotePage(PageLanguage::Chinese);
    // With an empty table the loop below would pass without checking anything.
    ASSERT_FALSE(ChineseTexts().empty());
    for (const PageText& text : ChineseTexts()) {
        EXPECT_TRUE(Contains(english, text.english)) << text.english;
        // The search covers the whole page, script included, so a marked English text must not
        // occur anywhere in the Chinese copy.
        EXPECT_FALSE(Contains(chinese, text.english)) << text.english;
        EXPECT_TRUE(Contains(chinese, text.chinese)) << text.chinese;
    }
    EXPECT_TRUE(Contains(english, "<html lang=\"en\">"));
    EXPECT_TRUE(Contains(english, "aria-label=\"Next slide\""));
    EXPECT_TRUE(Contains(english, "aria-label=\"Previous slide\""));
    EXPECT_TRUE(Contains(chinese, "<html lang=\"zh\">"));
    // "下一张" and "上一张".
    EXPECT_TRUE(Contains(chinese, "aria-label=\"&#x4E0B;&#x4E00;&#x5F20;\""));
    EXPECT_TRUE(Contains(chinese, "aria-label=\"&#x4E0A;&#x4E00;&#x5F20;\""));
    // The script and the links are the same in both.
    auto script = [](std::string_view page) { return page.substr(page.find("<script>")); };
    // Each part runs from the first script tag to the end of the page. Without that tag, find
    // gives npos and substr throws std::out_of_range.
    EXPECT_EQ(script(english), script(chinese));
}

}  // namespace
}  // namespace clickvane::page
