#include "tools/clickvane_qr/text_input.h"

#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdlib>

namespace clickvane::qrtool {

namespace {

// The locale name LC_CTYPE takes from the environment, as setlocale reads it.
std::string_view EnvironmentCtype() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            return value;
        }
    }
    return {};
}

// True for the C locale and for locales named as UTF-8 ones: under each,
// ASCII text converts to itself (a UTF-8 locale that is not installed leaves
// the C locale, which is ASCII).
bool AsciiIsUtf8Under(std::string_view locale) {
    if (locale.empty() || locale == "C" || locale == "POSIX") {
        return true;
    }
    const size_t dot = locale.find('.');
    if (dot == std::string_view::npos) {
        return false;
    }
    std::string codeset(locale.substr(dot + 1, locale.find('@', dot) - dot - 1));
    std::transform(codeset.begin(), codeset.end(), codeset.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return codeset == "utf-8" || codeset == "utf8";
}

}  // namespace

bool LocaleTextToUtf8(std::string_view text, std::string& out, std::string& error) {
    if (std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; }) &&
        AsciiIsUtf8Under(EnvironmentCtype())) {
        out.assign(text);
        return true;
    }
    std::setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    iconv_t cd = iconv_open("UTF-8", codeset);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        error =
            std::string("cannot convert text from the locale's encoding ") + codeset + " to UTF-8";
        return false;
    }
    out.clear();
    // Even UTF-8 to UTF-8 goes through iconv: it checks every sequence.
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    std::string buffer(text.size() * 4 + 16, '\0');
    bool ok = true;
    while (inLeft > 0) {
        char* outStart = buffer.data();
        char* outPtr = outStart;
        size_t outLeft = buffer.size();
        const size_t result = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(outStart, outPtr);
        if (result == static_cast<size_t>(-1) && errno != E2BIG) {
            const size_t offset = text.size() - inLeft;
            error = std::string("input is not valid ") + codeset + " text (byte " +
                    std::to_string(offset) + (errno == EINVAL ? ", incomplete sequence" : "") +
                    "); use --local-codepage to encode the bytes as given";
            ok = false;
            break;
        }
    }
    if (ok) {
        // Stateful encodings may owe a closing shift sequence.
        char* outPtr = buffer.data();
        size_t outLeft = buffer.size();
        iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
        out.append(buffer.data(), outPtr);
    }
    iconv_close(cd);
    return ok;
}

}  // namespace clickvane::qrtool
