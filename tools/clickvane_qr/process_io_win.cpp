/*
 * Process services for Windows, converting between its UTF-16 interfaces and the UTF-8 used by the
 * rest of the program. Arguments come from the wide command line instead of argv, and output paths
 * are widened before opening.
 */
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>

#include <cstdlib>

#include "tools/clickvane_qr/process_io.h"

namespace clickvane::qrtool {
namespace {

// With length -1 the size counts the final zero: "ab" gives 3 and is cut back to 2. A size of 1 is
// an empty text and 0 a failure; both return an empty string.
std::string Utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return {};
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    out.resize(static_cast<size_t>(size) - 1);
    return out;
}

// Refuses empty text, invalid UTF-8 and embedded zeros, since a zero would cut the path short in
// _wfopen.
bool Wide(const std::string& text, std::wstring& out) {
    if (text.empty())
        return false;
    const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                         static_cast<int>(text.size()), nullptr, 0);
    if (size <= 0)
        return false;
    out.assign(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        out.data(), size);
    return out.find(L'\0') == std::wstring::npos;
}

// Must be set before RestoreConsoleCodePage is registered, as an exit handler takes no arguments.
UINT savedOutputCodePage = 0;
void RestoreConsoleCodePage() {
    SetConsoleOutputCP(savedOutputCodePage);
}

}  // namespace

std::vector<std::string> ArgumentsAsUtf8(int, char**) {
    std::vector<std::string> args;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr)
        return args;
    for (int i = 1; i < count; ++i) args.push_back(Utf8(wide[i]));
    // The array from CommandLineToArgvW belongs to the caller and is released with LocalFree.
    LocalFree(wide);
    return args;
}

void PrepareStandardStreams() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    // The drawing and the messages are UTF-8; a console shows them as such for
    // this run and gets its own code page back at the end.
    if (StandardOutputIsTerminal()) {
        savedOutputCodePage = GetConsoleOutputCP();
        if (savedOutputCodePage != 0 && savedOutputCodePage != CP_UTF8 &&
            SetConsoleOutputCP(CP_UTF8)) {
            std::atexit(RestoreConsoleCodePage);
        }
    }
}

bool StandardOutputIsTerminal() {
    DWORD mode = 0;
    // GetConsoleMode fails for a file or pipe, so redirected output gives false.
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

std::FILE* OpenForWriting(const std::string& utf8Path) {
    std::wstring wide;
    return Wide(utf8Path, wide) ? _wfopen(wide.c_str(), L"wb") : nullptr;
}

bool ArgumentTextToUtf8(std::string_view text, std::string& out, std::string&) {
    out.assign(text);
    return true;
}

}  // namespace clickvane::qrtool
