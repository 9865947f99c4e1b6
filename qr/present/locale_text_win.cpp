/*
 * Passes the text on as a copy; this variant never returns an empty optional.
 */
#include "qr/present/locale_text.h"

namespace clickvane {

std::optional<std::string> LocaleTextToUtf8(const std::string& text) {
    return text;
}

}  // namespace clickvane
