// The program's text in the system's encoding, as UTF-8 for the encoder.
#pragma once

#include <optional>
#include <string>

namespace clickvane {

// Linux: the locale's encoding (UTF-8 and ASCII pass through, any other goes
// through iconv). Windows: the program's texts are UTF-8 already (they meet the
// system's code page only at the wide API boundary) and pass through. Empty
// optional when a byte cannot be converted.
std::optional<std::string> LocaleTextToUtf8(const std::string& text);

}  // namespace clickvane
