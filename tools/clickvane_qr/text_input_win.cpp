// Standard input on Windows: bytes in the console's input code page when typed
// at a console, else in the system's ANSI code page; converted to UTF-8.
#include <windows.h>

#include <algorithm>

#include "tools/clickvane_qr/text_input.h"

namespace clickvane::qrtool {

namespace {

UINT InputCodePage() {
    DWORD mode = 0;
    if (GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode)) {
        const UINT console = GetConsoleCP();
        if (console != 0)
            return console;
    }
    return GetACP();
}

// Whether bytes [0, n) convert in the code page without an invalid sequence.
bool Converts(UINT codePage, std::string_view text, size_t n) {
    return n == 0 || MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(),
                                         static_cast<int>(n), nullptr, 0) > 0;
}

}  // namespace

bool LocaleTextToUtf8(std::string_view text, std::string& out, std::string& error) {
    if (std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; })) {
        out.assign(text);
        return true;
    }
    const UINT codePage = InputCodePage();
    const std::string name = "code page " + std::to_string(codePage);
    if (text.size() > 0x7fffffff) {
        error = "input is too long to convert from " + name;
        return false;
    }
    const int wideSize = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(),
                                             static_cast<int>(text.size()), nullptr, 0);
    if (wideSize <= 0) {
        // The longest prefix that converts: the first bad byte follows it
        // (a prefix that ends inside a sequence does not convert either).
        size_t good = 0;
        for (size_t n = 1; n <= text.size(); ++n) {
            if (Converts(codePage, text, n))
                good = n;
        }
        error = "input is not valid " + name + " text (byte " + std::to_string(good) +
                "); use --local-codepage to encode the bytes as given";
        return false;
    }
    std::wstring wide(static_cast<size_t>(wideSize), L'\0');
    MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        wide.data(), wideSize);
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideSize, nullptr, 0, nullptr, nullptr);
    out.assign(static_cast<size_t>(std::max(size, 0)), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideSize, out.data(), size, nullptr, nullptr);
    return true;
}

}  // namespace clickvane::qrtool
