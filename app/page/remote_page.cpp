/*
 * Serves the phone's control page in English or Chinese from one embedded English page. The
 * Chinese page is that page with the pairs of kChineseTexts swapped in; it is built at the first
 * request for it and kept, while the English one is handed out straight from the embedded bytes.
 */
#include "app/page/remote_page.h"

#include <string>

#include "app/page/remote_page_bytes.h"

namespace clickvane::page {

namespace {

// Attribute values and element texts with their delimiters, so that a word
// inside the script or another text is never touched.
constexpr PageText kChineseTexts[] = {
    {"<html lang=\"en\">", "<html lang=\"zh\">"},
    {"aria-label=\"Next slide\"", "aria-label=\"&#x4E0B;&#x4E00;&#x5F20;\""},
    {"aria-label=\"Previous slide\"", "aria-label=\"&#x4E0A;&#x4E00;&#x5F20;\""},
    {"aria-label=\"Talk timer\"", "aria-label=\"&#x6F14;&#x8BB2;&#x8BA1;&#x65F6;\""},
    {"aria-label=\"Up and Down keys\"", "aria-label=\"&#x4E0A;&#x3001;&#x4E0B;&#x952E;\""},
    {"aria-label=\"Left and Right keys\"", "aria-label=\"&#x5DE6;&#x3001;&#x53F3;&#x952E;\""},
    {"aria-label=\"Page Up and Page Down keys\"",
     "aria-label=\"&#x4E0A;&#x7FFB;&#x9875;&#x3001;&#x4E0B;&#x7FFB;&#x9875;&#x952E;\""},
    {">Next<", ">&#x4E0B;&#x4E00;&#x5F20;<"},
    {">Previous<", ">&#x4E0A;&#x4E00;&#x5F20;<"},
    {">more<", ">&#x66F4;&#x591A;<"},
    {">Black screen<", ">&#x9ED1;&#x5C4F;<"},
    {">Start show<", ">&#x5F00;&#x59CB;&#x653E;&#x6620;<"},
    {">End show<", ">&#x7ED3;&#x675F;&#x653E;&#x6620;<"},
    {">Countdown, minutes<", ">&#x5012;&#x8BA1;&#x65F6;&#xFF08;&#x5206;&#x949F;&#xFF09;<"},
    {">Start countdown<", ">&#x5F00;&#x59CB;&#x5012;&#x8BA1;&#x65F6;<"},
    {">Stop countdown<", ">&#x505C;&#x6B62;&#x5012;&#x8BA1;&#x65F6;<"},
    {">Reset timer<", ">&#x8BA1;&#x65F6;&#x5F52;&#x96F6;<"},
    {">The screen may go dark: keep it awake in the phone's display settings.<",
     ">&#x5C4F;&#x5E55;&#x53EF;&#x80FD;&#x4F1A;&#x53D8;&#x6697;&#xFF1A;&#x8BF7;&#x5728;&#x624B;"
     "&#x673A;&#x7684;&#x663E;&#x793A;&#x8BBE;&#x7F6E;&#x91CC;&#x8BA9;&#x5B83;&#x4FDD;&#x6301;"
     "&#x5E38;&#x4EAE;&#x3002;<"},
};

// A pair whose English is not found byte for byte is passed over without a report, so a text
// changed in the page stays English until its pair is changed too.
std::string ChinesePage() {
    std::string page(reinterpret_cast<const char*>(kRemotePageBytes), kRemotePageSize);
    for (const PageText& text : kChineseTexts) {
        // The search resumes behind the inserted text: ">Next<" has 6 characters and its
        // replacement 26, so after a match at 100 it goes on at 126.
        for (std::size_t at = page.find(text.english); at != std::string::npos;
             at = page.find(text.english, at + text.chinese.size())) {
            page.replace(at, text.english.size(), text.chinese);
        }
    }
    return page;
}

}  // namespace

std::string_view RemotePage(PageLanguage language) {
    if (language == PageLanguage::Chinese) {
        // A static local is built once, even when several threads ask together, and lives until
        // the program ends, so the returned view stays valid.
        static const std::string chinese = ChinesePage();
        return chinese;
    }
    return std::string_view(reinterpret_cast<const char*>(kRemotePageBytes), kRemotePageSize);
}

std::span<const PageText> ChineseTexts() {
    return kChineseTexts;
}

}  // namespace clickvane::page
