#include "app/services/standard_streams.h"

#include <windows.h>

#include <cstdio>

namespace clickvane {
namespace {

bool IsOpen(DWORD stream) {
    HANDLE handle = GetStdHandle(stream);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
           GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

}  // namespace

void ConnectStandardStreams() {
    const bool out = IsOpen(STD_OUTPUT_HANDLE);
    const bool err = IsOpen(STD_ERROR_HANDLE);
    if (out && err)
        return;
    // Started from Explorer or a shortcut there is no console to attach to,
    // and the window is all the user needs.
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    if (!out)
        std::freopen("CONOUT$", "w", stdout);
    if (!err)
        std::freopen("CONOUT$", "w", stderr);
    if (!IsOpen(STD_INPUT_HANDLE))
        std::freopen("CONIN$", "r", stdin);
    // The program's texts and the terminal drawing of the code are UTF-8.
    SetConsoleOutputCP(CP_UTF8);
}

}  // namespace clickvane
