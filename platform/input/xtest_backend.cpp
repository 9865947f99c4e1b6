// XTest backend: fake key events through the X server, so the window with the
// keyboard focus on that display receives them like typed keys.
#include "platform/input/key_injector.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdlib>

namespace clickvane::input {

namespace {

class XTestKeyInjector : public KeyInjector {
public:
    XTestKeyInjector(Display* display, KeyCode up, KeyCode down)
        : display_(display), up_(up), down_(down) {}
    ~XTestKeyInjector() override { XCloseDisplay(display_); }
    std::string_view Name() const override { return "xtest"; }
    bool PressKey(int virtualKey) override {
        KeyCode code = virtualKey == kVirtualKeyUp ? up_ : virtualKey == kVirtualKeyDown ? down_ : 0;
        if (code == 0) return false;
        bool ok = XTestFakeKeyEvent(display_, code, True, CurrentTime) != 0;
        ok = XTestFakeKeyEvent(display_, code, False, CurrentTime) != 0 && ok;
        XSync(display_, False);
        return ok;
    }

private:
    Display* display_;
    KeyCode up_, down_;
};

}  // namespace

std::unique_ptr<KeyInjector> OpenXTest(std::string& whyNot) {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || name[0] == '\0') {
        whyNot = "DISPLAY is not set";
        return nullptr;
    }
    Display* display = XOpenDisplay(name);
    if (display == nullptr) {
        whyNot = "cannot open X display " + std::string(name);
        return nullptr;
    }
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor)) {
        XCloseDisplay(display);
        whyNot = "X display " + std::string(name) + " has no XTEST extension";
        return nullptr;
    }
    KeyCode up = XKeysymToKeycode(display, XK_Up);
    KeyCode down = XKeysymToKeycode(display, XK_Down);
    if (up == 0 || down == 0) {
        XCloseDisplay(display);
        whyNot = "X display " + std::string(name) + " has no Up/Down keys in its keymap";
        return nullptr;
    }
    return std::make_unique<XTestKeyInjector>(display, up, down);
}

}  // namespace clickvane::input
