// A small Windows program for the end-to-end test of the window under Wine.
//
//   win_key_listener.exe listen   opens a window, takes the foreground and the
//                                 keyboard focus, prints "ready", then one line
//                                 "keydown VK" per WM_KEYDOWN it receives
//                                 ("keydown VK extended" for an extended key),
//                                 until it is closed
//   win_key_listener.exe close T  posts WM_CLOSE to the top-level window titled
//                                 T, as its close button does; exit 0 when found
//   win_key_listener.exe find T   exit 0 when a top-level window is titled T
//   win_key_listener.exe endsession T
//                                 tells the window titled T that the session
//                                 ends (WM_QUERYENDSESSION, then WM_ENDSESSION),
//                                 as a logoff or shutdown does; exit 0 once the
//                                 window has handled both
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_KEYDOWN:
            // Bit 24: the extended-key flag, which tells the arrows and Page
            // Up/Down from the keypad's keys of the same code.
            std::printf("keydown %u%s\n", static_cast<unsigned>(wparam),
                        (lparam & (LPARAM{1} << 24)) != 0 ? " extended" : "");
            std::fflush(stdout);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window, message, wparam, lparam);
    }
}

int Listen() {
    WNDCLASSW type{};
    type.lpfnWndProc = Procedure;
    type.hInstance = GetModuleHandleW(nullptr);
    type.lpszClassName = L"ClickvaneKeyListener";
    type.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    if (RegisterClassW(&type) == 0)
        return 1;
    HWND window =
        CreateWindowExW(0, type.lpszClassName, L"key listener", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                        600, 20, 200, 120, nullptr, nullptr, type.hInstance, nullptr);
    if (window == nullptr)
        return 1;
    SetForegroundWindow(window);
    SetFocus(window);
    std::printf("ready\n");
    std::fflush(stdout);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}

HWND WindowTitled(const char* title) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, title, -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, title, -1, wide.data(), length);
    HWND window = FindWindowW(nullptr, wide.c_str());
    if (window == nullptr)
        std::fprintf(stderr, "no window titled %s\n", title);
    return window;
}

int Close(const char* title) {
    HWND window = WindowTitled(title);
    return window != nullptr && PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 1;
}

int EndSession(const char* title) {
    HWND window = WindowTitled(title);
    if (window == nullptr)
        return 1;
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, 30000,
                             &answer))
        return 1;
    if (!SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL, 30000,
                             &answer))
        return 1;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "listen" && argc == 2)
        return Listen();
    if (mode == "close" && argc == 3)
        return Close(argv[2]);
    if (mode == "find" && argc == 3)
        return WindowTitled(argv[2]) != nullptr ? 0 : 1;
    if (mode == "endsession" && argc == 3)
        return EndSession(argv[2]);
    std::fprintf(stderr,
                 "usage: win_key_listener listen | find TITLE | close TITLE | endsession TITLE\n");
    return 2;
}
