// The window front end of the program on Windows: the message loop around
// MainWindow. Closing the window, the session ending, and Ctrl+C, Ctrl+Break or
// the closing of a console the program was started from (or Ctrl+C in a Unix
// terminal under Wine, which arrives the same way) all close the window as its
// close button does, which runs the exit clean-up.
#include "app/front/window_main.h"

#include "app/front/win32/main_window_win.h"

#include "app/front/window_run.h"
#include "app/services/stop_requests.h"
#include "net/tcp/tcp_server.h"
#include "platform/ui/win32/win32_backend.h"

namespace clickvane {
namespace {

// How often the message loop looks for a stop request from the console.
constexpr UINT kStopPollMillis = 100;
// The window a stop request closes, and the requests; set while the loop runs.
MainWindow* closeOnStop = nullptr;
StopRequests* stopRequests = nullptr;

// A thread timer's procedure: every message loop of this thread runs it, the
// help window's modal one too.
void CALLBACK LookForStop(HWND, UINT, UINT_PTR, DWORD) {
    if (closeOnStop != nullptr && stopRequests != nullptr && stopRequests->WaitFor(0))
        closeOnStop->Close();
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
        // Ctrl+C, Ctrl+Break and a closing console, as the terminal mode
        // takes them; a console that closes waits for the clean-up.
        StopRequests stop;
        MainWindow window(run.controller(), backend);
        run.Attach(window);
        window.onClosed = [&stop] {
            stop.Finished();
            PostQuitMessage(0);
        };

        window.Create();
        closeOnStop = &window;
        stopRequests = &stop;
        const UINT_PTR stopWatch = SetTimer(nullptr, 0, kStopPollMillis, &LookForStop);
        run.PrintAddress();
        MSG message;
        BOOL got;
        while ((got = GetMessageW(&message, nullptr, 0, 0)) != 0 && got != -1) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        status = got == 0 ? static_cast<int>(message.wParam) : 1;
        KillTimer(nullptr, stopWatch);
        closeOnStop = nullptr;
        stopRequests = nullptr;
        window.Close();  // when the loop ended some other way
    }
    return status;
}

}  // namespace clickvane
