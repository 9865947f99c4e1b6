// XTest backend: fake key events through the X server, so the window with the
// keyboard focus on that display receives them like typed keys. libX11 and
// libXtst are loaded when the backend is opened, so a program that never opens
// it (a terminal session, a Wayland desktop) never maps them.
#include "platform/input/key_injector.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <dlfcn.h>

#include <cstdlib>

namespace clickvane::input {

namespace {

// The few X entry points the backend calls, found in the libraries at run time.
// The libraries stay loaded for the life of the process once opened: Xlib keeps
// process-wide state that unloading would leave dangling.
struct XFunctions {
    decltype(&XOpenDisplay) openDisplay = nullptr;
    decltype(&XCloseDisplay) closeDisplay = nullptr;
    decltype(&XKeysymToKeycode) keysymToKeycode = nullptr;
    decltype(&XSync) sync = nullptr;
    decltype(&XTestQueryExtension) queryExtension = nullptr;
    decltype(&XTestFakeKeyEvent) fakeKeyEvent = nullptr;
};

template <typename Function>
bool Find(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

// Null with the reason in whyNot when a library or an entry point is missing.
const XFunctions* LoadX(std::string& whyNot) {
    static XFunctions functions;
    // What failed, kept so that the reason is told in the messages in use when asked.
    static std::string_view KeyMessages::*pattern = nullptr;
    static std::string library, detail;
    static bool loaded = [] {
        void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        void* xtst = x11 ? dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL) : nullptr;
        if (x11 == nullptr || xtst == nullptr) {
            pattern = &KeyMessages::cannotLoadLibrary;
            library = x11 ? "libXtst.so.6" : "libX11.so.6";
            const char* error = dlerror();
            detail = error != nullptr ? error : "";
            return false;
        }
        if (!Find(x11, "XOpenDisplay", functions.openDisplay) ||
            !Find(x11, "XCloseDisplay", functions.closeDisplay) ||
            !Find(x11, "XKeysymToKeycode", functions.keysymToKeycode) ||
            !Find(x11, "XSync", functions.sync) ||
            !Find(xtst, "XTestQueryExtension", functions.queryExtension) ||
            !Find(xtst, "XTestFakeKeyEvent", functions.fakeKeyEvent)) {
            pattern = &KeyMessages::libraryLacksEntry;
            library = "libX11.so.6 / libXtst.so.6";
            const char* error = dlerror();
            detail = error != nullptr ? error : "";
            return false;
        }
        return true;
    }();
    if (!loaded) {
        whyNot = ComposeMessage(Messages().*pattern, {library, detail});
        return nullptr;
    }
    return &functions;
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
    ~XTestKeyInjector() override { x_.closeDisplay(display_); }
    std::string_view Name() const override { return "xtest"; }
    bool PressKey(int virtualKey) override {
        KeySym sym = KeysymOf(virtualKey);
        KeyCode code = sym == NoSymbol ? 0 : x_.keysymToKeycode(display_, sym);
        if (code == 0)
            return false;
        bool ok = x_.fakeKeyEvent(display_, code, True, CurrentTime) != 0;
        ok = x_.fakeKeyEvent(display_, code, False, CurrentTime) != 0 && ok;
        x_.sync(display_, False);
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
    Display* display = x->openDisplay(name);
    if (display == nullptr) {
        whyNot = ComposeMessage(Messages().cannotOpenDisplay, {name});
        return nullptr;
    }
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!x->queryExtension(display, &eventBase, &errorBase, &major, &minor)) {
        x->closeDisplay(display);
        whyNot = ComposeMessage(Messages().noXTestExtension, {name});
        return nullptr;
    }
    for (int virtualKey : {kVirtualKeyUp, kVirtualKeyDown}) {
        if (x->keysymToKeycode(display, KeysymOf(virtualKey)) == 0) {
            x->closeDisplay(display);
            whyNot = ComposeMessage(Messages().noArrowKeys, {name});
            return nullptr;
        }
    }
    return std::make_unique<XTestKeyInjector>(*x, display);
}

}  // namespace clickvane::input
