#include <io.h>
#include <windows.h>

#include "app/front/terminal/terminal_qr.h"

namespace clickvane {

// A console takes colour sequences once virtual terminal processing is on
// (Windows 10 and later); a pipe or a file gets plain text.
bool TerminalTakesColour(std::FILE* stream) {
    if (stream == nullptr)
        return false;
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode))
        return false;
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
           SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace clickvane
