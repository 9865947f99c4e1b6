#include <iconv.h>
#include <langinfo.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "qr/present/locale_text.h"

namespace clickvane {
namespace {

bool IsUtf8Name(const char* codeset) {
    return codeset != nullptr &&
           (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0 ||
            std::strcmp(codeset, "UTF8") == 0);
}

}  // namespace

// The locale's text as UTF-8. The system encoding on the machines we target is
// UTF-8, and a program that never chose a locale runs in "C" (ASCII): both
// pass the bytes through as they are. Any other encoding goes through iconv;
// bytes it cannot convert make the whole conversion fail.
std::optional<std::string> LocaleTextToUtf8(const std::string& text) {
    const char* codeset = nl_langinfo(CODESET);
    if (codeset == nullptr || IsUtf8Name(codeset) || std::strcmp(codeset, "ANSI_X3.4-1968") == 0 ||
        text.empty()) {
        return text;
    }
    iconv_t cd = iconv_open("UTF-8", codeset);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return text;
    }
    std::string out;
    std::array<char, 1024> chunk{};
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    bool ok = true;
    while (inLeft > 0) {
        char* outPtr = chunk.data();
        size_t outLeft = chunk.size();
        size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(chunk.data(), chunk.size() - outLeft);
        if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
            ok = false;
            break;
        }
    }
    iconv_close(cd);
    if (!ok) {
        return std::nullopt;
    }
    return out;
}

}  // namespace clickvane
