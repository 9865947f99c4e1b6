// Win32 backend of platform/ui: the window services of ui.h on plain Win32
// windows, for the program on Windows (and its tests under Wine).
//
// Every window is an HWND with an integer handle of our own. Windows made here
// by CreateWindow are plain ones of a private class; windows the application
// builds itself (a picture box among its controls) get a handle through
// AdoptNative. Either way a subclass procedure routes WM_PAINT, WM_SIZE,
// WM_TIMER and WM_DESTROY into the window's procedure chain; a Paint that
// reaches DefaultProcedure lets the window draw itself as it would without us.
// Handles, properties, procedures and timer periods are kept by
// WindowRegistry (window_registry.h); what is here is the Win32 side of them.
//
// Sizes and positions are logical pixels (96 per inch): on a monitor with
// another density the backend scales what it reports and stretches what it
// presents, so the callers' layouts stay the same everywhere.
//
// It owns no message loop; everything runs on the thread that made the windows.
#pragma once

#include "platform/ui/window_registry.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace clickvane::ui {

// Windows outlive the backend only as plain windows: no procedure runs for them
// any more.
class Win32Backend : public WindowRegistry {
  public:
    Win32Backend();

    // Gives a native window (an HWND) a handle and routes its messages through
    // the procedure chain. Adopting a window twice returns the same handle;
    // nullptr or a dead window gives 0. When the window is destroyed, the
    // procedure receives Destroy and the handle stops being a window.
    WindowHandle AdoptNative(void* hwnd);
    // The HWND of a handle; nullptr when the handle is not a window.
    void* GetNative(WindowHandle window) const;

  private:
    struct Window;
    class Toolkit;
};

// The clipboard's CF_DIB form of an image: a BITMAPINFOHEADER followed by
// bottom-up 32-bit rows. Empty for a malformed or empty image.
std::vector<std::uint8_t> MakeClipboardDib(const PixelImage& image);

// True for the addresses OpenWebAddress hands to the shell: http and https
// only, so that a text from elsewhere can never start a program or open a file.
bool IsWebAddress(std::string_view address);

}  // namespace clickvane::ui
