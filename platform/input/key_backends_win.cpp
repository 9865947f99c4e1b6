// The key backends on Windows: SendInput, and print for tests and scripts.
#include "platform/input/key_injector.h"

#include <windows.h>

namespace clickvane::input {

namespace {

// Key down and key up go in one SendInput call, so that no other program's
// input can come between them in the queue.
class SendInputKeyInjector : public KeyInjector {
public:
    std::string_view Name() const override { return "sendinput"; }
    bool PressKey(int virtualKey) override {
        if (VirtualKeyName(virtualKey).empty()) return false;
        INPUT events[2] = {};
        for (INPUT& event : events) {
            event.type = INPUT_KEYBOARD;
            event.ki.wVk = static_cast<WORD>(virtualKey);
            event.ki.wScan = static_cast<WORD>(MapVirtualKeyW(static_cast<UINT>(virtualKey),
                                                              MAPVK_VK_TO_VSC));
            // The arrows are extended keys; without the flag some programs read
            // them as the keypad's 8 and 2.
            event.ki.dwFlags = KEYEVENTF_EXTENDEDKEY;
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
        whyNot = "no interactive desktop receives input (error " +
                 std::to_string(GetLastError()) + ")";
        return nullptr;
    }
    CloseDesktop(desktop);
    return std::make_unique<SendInputKeyInjector>();
}

std::optional<KeyBackend> ParseKeyBackend(std::string_view name) {
    if (name == "sendinput") return KeyBackend::SendInput;
    if (name == "print") return KeyBackend::Print;
    return std::nullopt;
}

std::string_view KeyBackendNames() { return "sendinput or print"; }

std::string_view KeyBackendUsage() {
    return "sendinput (the system's input\n"
           "                    queue, the default) or print (writes \"key Up\" or \"key Down\"\n"
           "                    on standard output)\n";
}

KeyBackendChoice ChooseKeyBackend(std::optional<KeyBackend> wanted, const std::string&) {
    KeyBackendChoice choice;
    std::string why;
    KeyBackend backend = wanted.value_or(KeyBackend::SendInput);
    switch (backend) {
        case KeyBackend::SendInput: choice.injector = OpenSendInput(why); break;
        case KeyBackend::Print: choice.injector = OpenPrint(stdout); break;
        case KeyBackend::XTest:
        case KeyBackend::Uinput: why = "XTest and uinput exist only on Linux"; break;
    }
    if (choice.injector) {
        choice.report = "keys: " + std::string(choice.injector->Name());
        if (wanted) choice.report += " (as asked)";
    } else if (wanted) {
        choice.report = "keys: the asked backend is not available: " + why;
    } else {
        // Without an interactive desktop the program still serves and shows what
        // it would press.
        choice.injector = OpenPrint(stdout);
        choice.report =
            "keys: print, key presses are written to standard output (sendinput not available: " +
            why + ")";
    }
    return choice;
}

}  // namespace clickvane::input
