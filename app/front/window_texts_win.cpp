// The user's language on Windows: the user's default locale ("zh-CN", "en-US").
#include <windows.h>

#include <string>

#include "app/front/window_texts.h"

namespace clickvane {

Language UserLanguage() {
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    int length = GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH);
    if (length <= 1)
        return Language::English;
    // Locale names are ASCII.
    std::string ascii;
    for (int i = 0; i + 1 < length; ++i) ascii.push_back(static_cast<char>(name[i] & 0x7f));
    return LanguageOfLocale(ascii);
}

}  // namespace clickvane
