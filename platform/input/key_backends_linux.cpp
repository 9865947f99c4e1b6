// The key backends on Linux: XTest, uinput and print, chosen by the session.
#include "platform/input/key_injector.h"

#include <cstdlib>

namespace clickvane::input {

std::optional<KeyBackend> ParseKeyBackend(std::string_view name) {
    if (name == "xtest") return KeyBackend::XTest;
    if (name == "uinput") return KeyBackend::Uinput;
    if (name == "print") return KeyBackend::Print;
    return std::nullopt;
}

std::string_view KeyBackendNames() { return "xtest, uinput or print"; }

std::string_view KeyBackendUsage() {
    return "xtest (X11), uinput (needs write\n"
           "                    access to /dev/uinput) or print (writes \"key Up\" or\n"
           "                    \"key Down\" on standard output); default: the first that works\n";
}

KeyBackendChoice ChooseKeyBackend(std::optional<KeyBackend> wanted, const std::string& uinputPath) {
    KeyBackendChoice choice;
    std::string why;
    if (wanted) {
        switch (*wanted) {
            case KeyBackend::XTest: choice.injector = OpenXTest(why); break;
            case KeyBackend::Uinput: choice.injector = OpenUinput(why, uinputPath); break;
            case KeyBackend::Print: choice.injector = OpenPrint(stdout); break;
            case KeyBackend::SendInput: why = "SendInput exists only on Windows"; break;
        }
        choice.report = choice.injector
                            ? "keys: " + std::string(choice.injector->Name()) + " (as asked)"
                            : "keys: the asked backend is not available: " + why;
        return choice;
    }

    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    bool waylandSession = wayland != nullptr && wayland[0] != '\0';
    std::string xtestWhy, uinputWhy;
    auto tryXTest = [&] { return choice.injector ? nullptr : OpenXTest(xtestWhy); };
    auto tryUinput = [&] { return choice.injector ? nullptr : OpenUinput(uinputWhy, uinputPath); };
    if (waylandSession) {
        // XTest under Xwayland reaches only X clients, not the compositor's own windows.
        choice.injector = tryUinput();
        if (!choice.injector) choice.injector = tryXTest();
    } else {
        choice.injector = tryXTest();
        if (!choice.injector) choice.injector = tryUinput();
    }
    if (choice.injector && choice.injector->Name() == "xtest") {
        choice.report = "keys: xtest";
        if (waylandSession) choice.report += " (uinput not available: " + uinputWhy + ")";
    } else if (choice.injector) {
        choice.report = "keys: uinput";
        if (!waylandSession) choice.report += " (xtest not available: " + xtestWhy + ")";
    } else {
        choice.injector = OpenPrint(stdout);
        choice.report = "keys: print, key presses are written to standard output (xtest not available: " +
                        xtestWhy + "; uinput not available: " + uinputWhy + ")";
    }
    return choice;
}

}  // namespace clickvane::input
