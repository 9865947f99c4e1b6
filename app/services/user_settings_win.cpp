/*
 * Derives the settings folder from APPDATA, turning the system's UTF-16 into the UTF-8 the rest of
 * the program uses.
 */
#include "app/services/user_settings.h"

#include <windows.h>

namespace clickvane {

std::string UserConfigFolder() {
    wchar_t buffer[MAX_PATH];
    DWORD length = GetEnvironmentVariableW(L"APPDATA", buffer, MAX_PATH);
    // A value too long for the buffer returns the size it needs, so the length is checked at both
    // ends.
    if (length == 0 || length >= MAX_PATH)
        return {};
    // The first call only measures; with an explicit length no terminator is counted.
    int size = WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), nullptr, 0,
                                   nullptr, nullptr);
    if (size <= 0)
        return {};
    std::string folder(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), folder.data(), size, nullptr,
                        nullptr);
    return folder + "\\clickvane";
}

}  // namespace clickvane
