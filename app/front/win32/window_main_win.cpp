// The window front end of the program on Windows: the message loop around
// MainWindow. Closing the window, the session ending, and Ctrl+C, Ctrl+Break or
// the closing of a console the program was started from (or Ctrl+C in a Unix
// terminal under Wine, which arrives the same way) all close the window as its
// close button does, which runs the exit clean-up.
#include "app/front/window_main.h"

#include "app/front/win32/main_window_win.h"

#include <atomic>

#include "app/front/window_run.h"
#include "net/tcp/tcp_server.h"
#include "platform/ui/win32/win32_backend.h"

namespace clickvane {
namespace {

// The window that console control events close; set while the loop runs.
// The events arrive on a thread of their own.
std::atomic<HWND> closeOnSignal = nullptr;
// Set once the exit clean-up has run.
HANDLE cleanedUp = nullptr;

// Past this the system ends a closing console's processes anyway.
constexpr DWORD kCloseGraceMs = 4500;

BOOL WINAPI OnConsoleControl(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            if (HWND window = closeOnSignal.load())
                PostMessageW(window, WM_CLOSE, 0, 0);
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            // The process ends as soon as this returns: the clean-up runs first.
            if (HWND window = closeOnSignal.load()) {
                PostMessageW(window, WM_CLOSE, 0, 0);
                if (cleanedUp != nullptr)
                    WaitForSingleObject(cleanedUp, kCloseGraceMs);
            }
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

bool HasDisplay(std::string& why) {
    // A service or a scheduled task without a logged-on user runs on a window
    // station nobody sees.
    HWINSTA station = GetProcessWindowStation();
    USEROBJECTFLAGS flags{};
    if (station != nullptr &&
        GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr) &&
        (flags.dwFlags & WSF_VISIBLE) == 0) {
        why = "the program runs on a window station that is not shown (a service)";
        return false;
    }
    return true;
}

int RunWindow(const CommandLine& line, int, char**) {
    ui::Win32Backend backend;
    WindowRun run(line, backend, &MainWindow::PumpMessages);
    if (!run.ok())
        return 1;
    int status = 0;
    {
        MainWindow window(run.controller(), backend);
        run.Attach(window);
        if (cleanedUp == nullptr)
            cleanedUp = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        window.onClosed = [] {
            if (cleanedUp != nullptr)
                SetEvent(cleanedUp);
            PostQuitMessage(0);
        };
        closeOnSignal = window.Native();
        SetConsoleCtrlHandler(OnConsoleControl, TRUE);

        window.Create();
        run.PrintAddress();
        MSG message;
        BOOL got;
        while ((got = GetMessageW(&message, nullptr, 0, 0)) != 0 && got != -1) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        status = got == 0 ? static_cast<int>(message.wParam) : 1;
        SetConsoleCtrlHandler(OnConsoleControl, FALSE);
        closeOnSignal = nullptr;
        window.Close();  // when the loop ended some other way
    }
    return status;
}

}  // namespace clickvane
