// The key backends on Windows: SendInput, and print for tests and scripts.
#include "platform/input/key_injector.h"

#include <windows.h>

namespace clickvane::input {

namespace {

bool IsExtendedKey(int virtualKey) {
    return virtualKey == kVirtualKeyPageUp || virtualKey == kVirtualKeyPageDown ||
           (virtualKey >= kVirtualKeyLeft && virtualKey <= kVirtualKeyDown);
}

// Key down and key up go in one SendInput call, so that no other program's
// input can come between them in the queue.
class SendInputKeyInjector : public KeyInjector {
  public:
    std::string_view Name() const override { return "sendinput"; }
    bool PressKey(int virtualKey) override {
        if (VirtualKeyName(virtualKey).empty())
            return false;
        INPUT events[2] = {};
        for (INPUT& event : events) {
            event.type = INPUT_KEYBOARD;
            event.ki.wVk = static_cast<WORD>(virtualKey);
            event.ki.wScan =
                static_cast<WORD>(MapVirtualKeyW(static_cast<UINT>(virtualKey), MAPVK_VK_TO_VSC));
            // The arrows, Page Up and Page Down are extended keys; without the
            // flag some programs read them as the keypad's 8, 2, 4, 6, 9 and 3.
            // B, F5 and Escape are not, and must not carry it.
            event.ki.dwFlags = IsExtendedKey(virtualKey) ? KEYEVENTF_EXTENDEDKEY : 0;
        }
        events[1].ki.dwFlags |= KEYEVENTF_KEYUP;
        // Fewer events than asked means the queue was blocked by another
        // program's input lock (UIPI or a secure desktop).
        return SendInput(2, events, sizeof(INPUT)) == 2;
    }
};

}  // namespace

std::unique_ptr<KeyInjector> OpenSendInput(std::string& whyNot) {
    // A service or a locked workstation has no interactive input desktop to
    // send to.
    HDESK desktop = OpenInputDesktop(0, FALSE, GENERIC_READ);
    if (desktop == nullptr) {
        whyNot = ComposeMessage(Messages().noInputDesktop, {std::to_string(GetLastError())});
        return nullptr;
    }
    CloseDesktop(desktop);
    return std::make_unique<SendInputKeyInjector>();
}

std::vector<KeyBackend> PlatformKeyBackends() {
    return {KeyBackend::SendInput, KeyBackend::Print};
}

std::string_view KeyBackendNames() {
    return "sendinput or print";
}

std::string_view KeyBackendUsage() {
    return "sendinput (the system's input\n"
           "                    queue, the default) or print (writes a line such as\n"
           "                    \"key Up\" on standard output, only when asked for)\n";
}

std::vector<KeyBackend> AutomaticKeyBackends(bool) {
    return {KeyBackend::SendInput};
}

std::unique_ptr<KeyInjector> OpenKeyBackend(KeyBackend backend, const KeyBackendPlaces&,
                                            std::string& whyNot) {
    switch (backend) {
        case KeyBackend::SendInput:
            return OpenSendInput(whyNot);
        case KeyBackend::Print:
            return OpenPrint(stdout);
        case KeyBackend::Portal:
        case KeyBackend::XTest:
        case KeyBackend::Uinput:
            break;
    }
    whyNot = Messages().onlyOnLinux;
    return nullptr;
}

}  // namespace clickvane::input
