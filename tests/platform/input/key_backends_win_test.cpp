// The Windows key backends: names, the choice, and SendInput reaching the window
// that has the keyboard focus.
#include "platform/input/key_injector.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace clickvane::input {
namespace {

TEST(ParseKeyBackend, KnowsTheWindowsNamesExactly) {
    EXPECT_EQ(ParseKeyBackend("sendinput"), KeyBackend::SendInput);
    EXPECT_EQ(ParseKeyBackend("print"), KeyBackend::Print);
    for (const char* bad : {"", "SendInput", "xtest", "uinput", "print ", "recording"})
        EXPECT_EQ(ParseKeyBackend(bad), std::nullopt) << bad;
    EXPECT_EQ(KeyBackendNames(), "sendinput or print");
}

TEST(ChooseKeyBackend, LinuxBackendsAreRefusedAndPrintIsGiven) {
    for (KeyBackend linuxOnly : {KeyBackend::XTest, KeyBackend::Uinput}) {
        auto choice = ChooseKeyBackend(linuxOnly);
        EXPECT_EQ(choice.injector, nullptr);
        EXPECT_NE(choice.report.find("only on Linux"), std::string::npos) << choice.report;
    }
    auto print = ChooseKeyBackend(KeyBackend::Print);
    ASSERT_NE(print.injector, nullptr);
    EXPECT_EQ(print.injector->Name(), "print");
    EXPECT_EQ(print.report, "keys: print (as asked)");
}

// A window that writes down the key messages it receives.
struct KeyLog {
    std::vector<std::pair<UINT, WPARAM>> messages;
};

LRESULT CALLBACK LoggingProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_KEYDOWN || message == WM_KEYUP) {
        auto* log = reinterpret_cast<KeyLog*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (log != nullptr)
            log->messages.emplace_back(message, wparam);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

TEST(SendInputKeyInjector, TheFocusedWindowGetsKeyDownThenKeyUpOfEveryPair) {
    WNDCLASSW type{};
    type.lpfnWndProc = LoggingProcedure;
    type.hInstance = GetModuleHandleW(nullptr);
    type.lpszClassName = L"ClickvaneKeyLogTest";
    ASSERT_NE(RegisterClassW(&type), 0);
    HWND window = CreateWindowExW(0, type.lpszClassName, L"keys", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                  10, 10, 200, 100, nullptr, nullptr, type.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    KeyLog log;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&log));
    SetForegroundWindow(window);
    SetFocus(window);

    auto choice = ChooseKeyBackend(std::nullopt);
    ASSERT_NE(choice.injector, nullptr) << choice.report;
    EXPECT_EQ(choice.injector->Name(), "sendinput");
    EXPECT_FALSE(choice.injector->PressKey(36));  // Home is not mapped
    // Each pair's keys, previous then next, then the show's three keys.
    std::vector<std::pair<UINT, WPARAM>> expected;
    for (KeyPair pair : kAllKeyPairs) {
        for (int key : {KeysOf(pair).previous, KeysOf(pair).next}) {
            ASSERT_TRUE(choice.injector->PressKey(key)) << key;
            expected.emplace_back(WM_KEYDOWN, static_cast<WPARAM>(key));
            expected.emplace_back(WM_KEYUP, static_cast<WPARAM>(key));
        }
    }
    // The slide show's own keys: B, F5, Escape.
    for (int key : {kVirtualKeyB, kVirtualKeyF5, kVirtualKeyEscape}) {
        ASSERT_TRUE(choice.injector->PressKey(key)) << key;
        expected.emplace_back(WM_KEYDOWN, static_cast<WPARAM>(key));
        expected.emplace_back(WM_KEYUP, static_cast<WPARAM>(key));
    }

    // The events travel through the system's input queue; wait for all of
    // them, with a generous bound so that a lost event fails instead of hanging.
    const ULONGLONG giveUp = GetTickCount64() + 10000;
    while (log.messages.size() < expected.size() && GetTickCount64() < giveUp) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    EXPECT_EQ(log.messages, expected);
    DestroyWindow(window);
    UnregisterClassW(type.lpszClassName, type.hInstance);
}

}  // namespace
}  // namespace clickvane::input
