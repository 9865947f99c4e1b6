// The user's language on Linux: from the locale variables, in the order the C
// library reads them for messages.
#include <cstdlib>
#include <string_view>

#include "app/front/window_texts.h"

namespace clickvane {

namespace {

std::string_view Variable(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string_view() : std::string_view(value);
}

}  // namespace

Language UserLanguage() {
    std::string_view locale = Variable("LC_ALL");
    if (locale.empty())
        locale = Variable("LC_MESSAGES");
    if (locale.empty())
        locale = Variable("LANG");
    // LANGUAGE is a list of preferences ("zh_CN:en") that only counts when the
    // locale itself is a real one, as in GNU gettext.
    if (locale.empty() || locale == "C" || locale == "POSIX" || locale.starts_with("C."))
        return Language::English;
    std::string_view preferred = Variable("LANGUAGE");
    preferred = preferred.substr(0, preferred.find(':'));
    return LanguageOfLocale(preferred.empty() ? locale : preferred);
}

}  // namespace clickvane
