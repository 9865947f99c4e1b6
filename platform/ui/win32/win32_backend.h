// Win32 backend of platform/ui: the window services of ui.h on plain Win32
// windows, for the program on Windows (and its tests under Wine).
//
// Every window is an HWND with an integer handle of our own. Windows made here
// by CreateWindow are plain ones of a private class; windows the application
// builds itself (a picture box among its controls) get a handle through
// AdoptNative. Either way a subclass procedure routes WM_PAINT, WM_SIZE,
// WM_TIMER and WM_DESTROY into the window's procedure chain; a Paint that
// reaches DefaultProcedure lets the window draw itself as it would without us.
//
// Sizes and positions are logical pixels (96 per inch): on a monitor with
// another density the backend scales what it reports and stretches what it
// presents, so the callers' layouts stay the same everywhere.
//
// It owns no message loop; everything runs on the thread that made the windows.
#pragma once

#include "platform/ui/ui.h"

#include <map>
#include <memory>

namespace clickvane::ui {

class Win32Backend : public UiBackend {
  public:
    Win32Backend();
    ~Win32Backend() override;
    Win32Backend(const Win32Backend&) = delete;
    Win32Backend& operator=(const Win32Backend&) = delete;

    // Gives a native window (an HWND) a handle and routes its messages through
    // the procedure chain. Adopting a window twice returns the same handle;
    // nullptr or a dead window gives 0. When the window is destroyed, the
    // procedure receives Destroy and the handle stops being a window.
    WindowHandle AdoptNative(void* hwnd);
    // The HWND of a handle; nullptr when the handle is not a window.
    void* GetNative(WindowHandle window) const;

    WindowHandle CreateWindow(WindowHandle parent, int width, int height) override;
    bool DestroyWindow(WindowHandle window) override;
    bool IsWindow(WindowHandle window) const override;
    Size GetClientSize(WindowHandle window) const override;
    bool SetClientSize(WindowHandle window, int width, int height) override;
    bool SetProperty(WindowHandle window, std::string_view name, std::intptr_t value) override;
    std::optional<std::intptr_t> GetProperty(WindowHandle window,
                                             std::string_view name) const override;
    std::optional<std::intptr_t> RemoveProperty(WindowHandle window,
                                                std::string_view name) override;
    WindowProcedure GetWindowProcedure(WindowHandle window) const override;
    WindowProcedure SetWindowProcedure(WindowHandle window, WindowProcedure procedure) override;
    std::intptr_t DefaultProcedure(WindowHandle window, const Message& message) override;
    bool Invalidate(WindowHandle window, bool eraseBackground) override;
    bool PresentPixels(WindowHandle window, int x, int y, const PixelImage& image) override;
    bool SetTimer(WindowHandle window, int timerId, std::uint32_t periodMillis) override;
    bool SetClipboardImage(PixelImage image) override;
    bool OpenWebAddress(const std::string& address) override;

    // Number of windows that currently have a handle (for leak checks in tests).
    std::size_t WindowCount() const;
    // Period of a running timer; empty when stopped or never set.
    std::optional<std::uint32_t> TimerPeriod(WindowHandle window, int timerId) const;

    // The message a window's subclass procedure hands over; public only so
    // that the procedure (a plain function) can reach it.
    struct Window;
    std::intptr_t Route(Window& window, unsigned message, std::uintptr_t wparam,
                        std::intptr_t lparam);

  private:
    Window* Find(WindowHandle window) const;
    void Forget(WindowHandle window);

    std::map<WindowHandle, std::unique_ptr<Window>> windows_;
    std::map<void*, WindowHandle> handles_;
    WindowHandle nextHandle_ = 0x10001;
};

// The clipboard's CF_DIB form of an image: a BITMAPINFOHEADER followed by
// bottom-up 32-bit rows. Empty for a malformed or empty image.
std::vector<std::uint8_t> MakeClipboardDib(const PixelImage& image);

// True for the addresses OpenWebAddress hands to the shell: http and https
// only, so that a text from elsewhere can never start a program or open a file.
bool IsWebAddress(std::string_view address);

}  // namespace clickvane::ui
