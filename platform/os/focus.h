// Where the keys go: which window the desktop hands simulated key presses to,
// so that the program can tell the presenter whether the slide show has the
// keyboard focus or Clickvane itself does.
//
// On X11 the active window of _NET_ACTIVE_WINDOW and its title
// (_NET_WM_NAME, else WM_NAME), read through libxcb loaded at run time, so a
// program that never asks never maps it; "own" compares the window's
// _NET_WM_PID with this process. On Windows the foreground window, its title
// and the process that owns it. On a Wayland session no client may know the
// focus, and the reader says nothing rather than guess from Xwayland.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace clickvane::os {

struct KeyTarget {
    std::string title;  // UTF-8; empty for a window without a title
    bool own = false;   // a window of this process
    bool operator==(const KeyTarget&) const = default;
};

class KeyTargetReader {
  public:
    // This session's desktop: DISPLAY on X11, nothing when WAYLAND_DISPLAY
    // names a Wayland session; the foreground window on Windows.
    KeyTargetReader();
    // The X display of that name (tests); the argument is unused on Windows.
    explicit KeyTargetReader(const std::string& xDisplay);
    ~KeyTargetReader();
    KeyTargetReader(const KeyTargetReader&) = delete;
    KeyTargetReader& operator=(const KeyTargetReader&) = delete;

    // The window that receives key presses now; nullopt when the desktop does
    // not tell (Wayland, no display, a window manager without
    // _NET_ACTIVE_WINDOW) or no window has the focus. Safe to call from any
    // thread; the connection to the display is made on first use and made
    // again after it broke.
    std::optional<KeyTarget> Read();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace clickvane::os
