#include <windows.h>

#include "app/services/stop_requests.h"

namespace clickvane {
namespace {

// The console handler runs on a thread of its own that the system starts;
// it only signals the waiting thread.
HANDLE stopAsked = nullptr;
HANDLE cleanedUp = nullptr;

// Past this the system ends a closing console's processes anyway.
constexpr DWORD kCloseGraceMs = 4500;

BOOL WINAPI OnConsoleEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            SetEvent(stopAsked);
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            // The process ends when this returns: the clean-up runs first.
            SetEvent(stopAsked);
            WaitForSingleObject(cleanedUp, kCloseGraceMs);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

StopRequests::StopRequests() {
    if (stopAsked == nullptr)
        stopAsked = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (cleanedUp == nullptr)
        cleanedUp = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (stopAsked == nullptr || cleanedUp == nullptr)
        return;
    ResetEvent(stopAsked);
    ResetEvent(cleanedUp);
    ok_ = SetConsoleCtrlHandler(OnConsoleEvent, TRUE) != 0;
    handle_ = reinterpret_cast<std::intptr_t>(stopAsked);
}

StopRequests::~StopRequests() {
    if (ok_)
        SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    Finished();
}

bool StopRequests::WaitFor(int millis) {
    if (!ok_)
        return false;
    return WaitForSingleObject(stopAsked, millis < 0 ? 0 : static_cast<DWORD>(millis)) ==
           WAIT_OBJECT_0;
}

void StopRequests::Finished() {
    if (cleanedUp != nullptr)
        SetEvent(cleanedUp);
}

}  // namespace clickvane
