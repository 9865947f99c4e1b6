// A small X client for the end-to-end tests: a window that takes the keyboard
// focus and prints one line per key press it receives,
//   "key <keysym name> <wall-clock milliseconds>"
// after a first line "ready" once it holds the focus. Ends on SIGTERM or when
// the display goes away.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>

namespace {

long long NowMillis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "x_key_listener: cannot open the display\n");
        return 1;
    }
    int screen = DefaultScreen(display);
    Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 200, 100, 0,
                                        BlackPixel(display, screen), WhitePixel(display, screen));
    XSelectInput(display, window, KeyPressMask | StructureNotifyMask | FocusChangeMask);
    XStoreName(display, window, "slide show stand-in");
    XMapRaised(display, window);
    XEvent event;
    do XNextEvent(display, &event);
    while (event.type != MapNotify);
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    std::printf("ready\n");
    std::fflush(stdout);
    while (true) {
        XNextEvent(display, &event);
        if (event.type == KeyPress) {
            KeySym sym = XLookupKeysym(&event.xkey, 0);
            const char* name = XKeysymToString(sym);
            std::printf("key %s %lld\n", name ? name : "?", NowMillis());
            std::fflush(stdout);
        } else if (event.type == FocusOut) {
            // Nothing else should take the focus; take it back if something does.
            XSetInputFocus(display, window, RevertToParent, CurrentTime);
        }
    }
}
