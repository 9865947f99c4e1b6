// The key backends on Linux: the RemoteDesktop portal, XTest, uinput and print,
// and the order a session tries them in.
#include "platform/input/key_injector.h"

namespace clickvane::input {

std::vector<KeyBackend> PlatformKeyBackends() {
    return {KeyBackend::Portal, KeyBackend::XTest, KeyBackend::Uinput, KeyBackend::Print};
}

std::string_view KeyBackendNames() {
    return "portal, xtest, uinput or print";
}

std::string_view KeyBackendUsage() {
    return "portal (the desktop's remote\n"
           "                    desktop portal, Wayland), xtest (X11), uinput (needs write\n"
           "                    access to /dev/uinput) or print (writes a line such as\n"
           "                    \"key Up\" on standard output, only when asked for);\n"
           "                    default: the first that works of portal, uinput, xtest on\n"
           "                    Wayland, of xtest, uinput elsewhere\n";
}

std::vector<KeyBackend> AutomaticKeyBackends(bool waylandSession) {
    // XTest under Xwayland reaches only X programs, not the compositor's own
    // windows, so on Wayland it comes last.
    if (waylandSession)
        return {KeyBackend::Portal, KeyBackend::Uinput, KeyBackend::XTest};
    return {KeyBackend::XTest, KeyBackend::Uinput};
}

std::unique_ptr<KeyInjector> OpenKeyBackend(KeyBackend backend, const KeyBackendPlaces& places,
                                            std::string& whyNot) {
    switch (backend) {
        case KeyBackend::Portal:
            return OpenPortal(whyNot, places.portalTokenPath, places.notice);
        case KeyBackend::XTest:
            return OpenXTest(whyNot);
        case KeyBackend::Uinput:
            return OpenUinput(whyNot, places.uinputPath);
        case KeyBackend::Print:
            return OpenPrint(stdout);
        case KeyBackend::SendInput:
            break;
    }
    whyNot = Messages().onlyOnWindows;
    return nullptr;
}

}  // namespace clickvane::input
