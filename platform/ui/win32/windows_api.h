// <windows.h> for files that also speak of platform/ui: the system header
// renames CreateWindow and SendMessage into their wide forms by macro, which
// would rename our own functions of those names too. Include this instead of
// <windows.h> wherever ui.h is in the same file.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#undef CreateWindow
#undef SendMessage

#include <string>
#include <string_view>

namespace clickvane::ui::win32 {

// UTF-8 to UTF-16 for the wide API and back; invalid sequences become U+FFFD.
std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view wide);

// Device pixels per logical (96 dpi) pixel of a window, 1.0 where the system
// cannot tell.
double ScaleOf(HWND window);
// A logical length in device pixels at scale.
int Scaled(int logical, double scale);

}  // namespace clickvane::ui::win32
