// The Windows window tests' message pumping: what is queued now, or until a
// condition holds, with a bound so that a missing message fails the test
// instead of hanging it.
#pragma once

#include <windows.h>

namespace clickvane::testsupport {

inline void PumpPending() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// Runs the message loop until done() holds or 10 s have passed.
template <typename Done>
bool PumpUntil(Done done) {
    const ULONGLONG giveUp = GetTickCount64() + 10000;
    while (!done()) {
        if (GetTickCount64() > giveUp)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        PumpPending();
    }
    return true;
}

}  // namespace clickvane::testsupport
