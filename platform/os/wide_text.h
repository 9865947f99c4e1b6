// UTF-8 and the UTF-16 of the Windows API, for the Windows files of the
// program (defined in os_win.cpp; there is no Linux counterpart).
#pragma once

#include <string>
#include <string_view>

namespace clickvane::os {

// Bytes that are not UTF-8 become U+FFFD, or, when strict, give empty text.
std::wstring Widen(std::string_view utf8, bool strict = false);
// The text in UTF-8.
std::string Narrow(std::wstring_view wide);

}  // namespace clickvane::os
