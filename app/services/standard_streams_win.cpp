#include "app/services/standard_streams.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace clickvane {
namespace {

// Room for the largest message, the drawing of the code with its colours, so
// that each goes to the console in one write (see below).
constexpr std::size_t kConsoleBuffer = 64 * 1024;

UINT previousOutputCodePage = 0;

bool IsOpen(DWORD stream) {
    HANDLE handle = GetStdHandle(stream);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
           GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

bool IsConsole(std::FILE* stream) {
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

// The program's texts and the drawing of the code are UTF-8. The C runtime's
// text mode hands a console its output in pieces of about a kilobyte, which
// can cut a character's bytes apart; binary mode passes each flush whole (a
// console starts a new line on "\n" alone), and the buffer makes one flush
// of each message.
void SpeakUtf8(std::FILE* stream, bool buffered) {
    _setmode(_fileno(stream), _O_BINARY);
    if (buffered)
        std::setvbuf(stream, nullptr, _IOFBF, kConsoleBuffer);
}

void RestoreCodePage() {
    std::fflush(stdout);
    std::fflush(stderr);
    if (previousOutputCodePage != 0)
        SetConsoleOutputCP(previousOutputCodePage);
}

}  // namespace

void ConnectStandardStreams() {
    const bool out = IsOpen(STD_OUTPUT_HANDLE);
    const bool err = IsOpen(STD_ERROR_HANDLE);
    // A windowed program started from a command prompt has no streams of its
    // own; started from Explorer or a shortcut there is no console to attach
    // to either, and the window is all the user needs.
    if (!(out && err) && AttachConsole(ATTACH_PARENT_PROCESS)) {
        if (!out)
            std::freopen("CONOUT$", "w", stdout);
        if (!err)
            std::freopen("CONOUT$", "w", stderr);
        if (!IsOpen(STD_INPUT_HANDLE))
            std::freopen("CONIN$", "r", stdin);
    }
    // Whichever way the console came (its own, attached, or handed over as
    // the standard streams), it shows UTF-8 while the program runs; the
    // command prompt gets its code page back at the end.
    const bool outConsole = IsConsole(stdout);
    const bool errConsole = IsConsole(stderr);
    if (!outConsole && !errConsole)
        return;
    const UINT previous = GetConsoleOutputCP();
    if (previous != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
        previousOutputCodePage = previous;
        std::atexit(RestoreCodePage);
    }
    if (outConsole)
        SpeakUtf8(stdout, true);
    if (errConsole)
        SpeakUtf8(stderr, false);
}

}  // namespace clickvane
