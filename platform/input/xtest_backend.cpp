// XTest backend: fake key events through the X server, so the window with the
// keyboard focus on that display receives them like typed keys. libX11 and
// libXtst are loaded when the backend is opened, so a program that never opens
// it (a terminal session, a Wayland desktop) never maps them.
#include "platform/input/key_injector.h"
#include "sys/runtime_library.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdlib>

namespace clickvane::input {

namespace {

// The few X entry points the backend calls, by library.
struct XFunctions {
    struct {
        decltype(&XOpenDisplay) openDisplay = nullptr;
        decltype(&XCloseDisplay) closeDisplay = nullptr;
        decltype(&XKeysymToKeycode) keysymToKeycode = nullptr;
        decltype(&XSync) sync = nullptr;
    } x11;
    struct {
        decltype(&XTestQueryExtension) queryExtension = nullptr;
        decltype(&XTestFakeKeyEvent) fakeKeyEvent = nullptr;
    } xtst;
};

// Null with the reason in whyNot when a library or an entry point is missing.
const XFunctions* LoadX(std::string& whyNot) {
    static XFunctions f;
    // What failed, kept so that the reason is told in the messages in use when asked.
    static const char* library = "libX11.so.6";
    static sys::LibraryLoad load = [] {
        sys::LibraryLoad x11 =
            sys::LoadLibraryEntries(library, {{"XOpenDisplay", f.x11.openDisplay},
                                              {"XCloseDisplay", f.x11.closeDisplay},
                                              {"XKeysymToKeycode", f.x11.keysymToKeycode},
                                              {"XSync", f.x11.sync}});
        if (x11.result != sys::LoadResult::kLoaded)
            return x11;
        library = "libXtst.so.6";
        return sys::LoadLibraryEntries(library, {{"XTestQueryExtension", f.xtst.queryExtension},
                                                 {"XTestFakeKeyEvent", f.xtst.fakeKeyEvent}});
    }();
    if (load.result != sys::LoadResult::kLoaded) {
        whyNot =
            LibraryFailure(load.result == sys::LoadResult::kMissingEntry, library, load.detail);
        return nullptr;
    }
    return &f;
}

// The keysyms of the keys this layer maps, by virtual key.
KeySym KeysymOf(int virtualKey) {
    switch (virtualKey) {
        case kVirtualKeyPageUp:
            return XK_Prior;
        case kVirtualKeyPageDown:
            return XK_Next;
        case kVirtualKeyLeft:
            return XK_Left;
        case kVirtualKeyUp:
            return XK_Up;
        case kVirtualKeyRight:
            return XK_Right;
        case kVirtualKeyDown:
            return XK_Down;
        case kVirtualKeyB:
            return XK_b;  // the unshifted key: slide shows take "b" and "B" alike
        case kVirtualKeyF5:
            return XK_F5;
        case kVirtualKeyEscape:
            return XK_Escape;
        default:
            return NoSymbol;
    }
}

class XTestKeyInjector : public KeyInjector {
  public:
    XTestKeyInjector(const XFunctions& x, Display* display) : x_(x), display_(display) {}
    ~XTestKeyInjector() override { x_.x11.closeDisplay(display_); }
    std::string_view Name() const override { return "xtest"; }
    bool PressKey(int virtualKey) override {
        KeySym sym = KeysymOf(virtualKey);
        KeyCode code = sym == NoSymbol ? 0 : x_.x11.keysymToKeycode(display_, sym);
        if (code == 0)
            return false;
        bool ok = x_.xtst.fakeKeyEvent(display_, code, True, CurrentTime) != 0;
        ok = x_.xtst.fakeKeyEvent(display_, code, False, CurrentTime) != 0 && ok;
        x_.x11.sync(display_, False);
        return ok;
    }

  private:
    const XFunctions& x_;
    Display* display_;
};

}  // namespace

std::unique_ptr<KeyInjector> OpenXTest(std::string& whyNot) {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || name[0] == '\0') {
        whyNot = Messages().displayNotSet;
        return nullptr;
    }
    const XFunctions* x = LoadX(whyNot);
    if (x == nullptr)
        return nullptr;
    Display* display = x->x11.openDisplay(name);
    if (display == nullptr) {
        whyNot = ComposeMessage(Messages().cannotOpenDisplay, {name});
        return nullptr;
    }
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!x->xtst.queryExtension(display, &eventBase, &errorBase, &major, &minor)) {
        x->x11.closeDisplay(display);
        whyNot = ComposeMessage(Messages().noXTestExtension, {name});
        return nullptr;
    }
    for (int virtualKey : {kVirtualKeyUp, kVirtualKeyDown}) {
        if (x->x11.keysymToKeycode(display, KeysymOf(virtualKey)) == 0) {
            x->x11.closeDisplay(display);
            whyNot = ComposeMessage(Messages().noArrowKeys, {name});
            return nullptr;
        }
    }
    return std::make_unique<XTestKeyInjector>(*x, display);
}

}  // namespace clickvane::input
