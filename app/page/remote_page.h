// app/page: the phone's remote, one self-contained HTML file (remote.html:
// markup, style and script inline, no outside resources) embedded into the
// program at build time.
//
// The page is in English as written. For a browser that prefers Chinese the
// server hands out a copy with a few marked texts replaced (the page's lang,
// the controls' accessible names and labels); the script picks its own
// messages by that lang. What it does not: no templating beyond those exact
// texts, nothing per request.
#pragma once

#include <span>
#include <string_view>

namespace clickvane::page {

enum class PageLanguage { English, Chinese };

// The page's bytes in that language; built once, valid for the program's life.
std::string_view RemotePage(PageLanguage language);

// The texts the Chinese copy replaces, each found verbatim in the page. The
// replacements are ASCII character references, so the page stays ASCII.
struct PageText {
    std::string_view english;
    std::string_view chinese;
};
std::span<const PageText> ChineseTexts();

}  // namespace clickvane::page
