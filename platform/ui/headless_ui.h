// The in-memory backend of platform/ui: every window is a record with a pixel
// surface of its client size, so tests can paint a window and read back exactly
// what a renderer put there. Nothing runs by itself: paint messages and timer
// ticks are delivered when the test asks (PaintWindow, PaintInvalidWindows,
// FireTimer). The clipboard and the opened web addresses are recorded.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ui.h"

namespace clickvane::ui {

class HeadlessUi : public UiBackend {
  public:
    // The colour the default procedure paints an empty window with.
    static constexpr std::uint32_t kDefaultWindowColour = 0x00F0F0F0;

    HeadlessUi() = default;
    HeadlessUi(const HeadlessUi&) = delete;
    HeadlessUi& operator=(const HeadlessUi&) = delete;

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

    // --- what tests drive and inspect ---

    // Sends Paint now, valid or not, and clears the invalid mark. False when the
    // handle is not a window.
    bool PaintWindow(WindowHandle window);
    // Paints every window marked invalid; returns how many were painted.
    int PaintInvalidWindows();
    bool IsInvalid(WindowHandle window) const;
    bool LastInvalidateErased(WindowHandle window) const;
    // How many times Invalidate was called on the window since creation.
    int InvalidateCount(WindowHandle window) const;

    // The window's pixels as last painted (nullptr when not a window). A new
    // window holds black pixels until its first paint.
    const PixelImage* Surface(WindowHandle window) const;
    // Fills the surface, to tell "not drawn" apart from a drawn colour.
    bool FillSurface(WindowHandle window, std::uint32_t colour);
    std::vector<std::string> PropertyNames(WindowHandle window) const;

    // Period of a running timer; empty when stopped or never set.
    std::optional<std::uint32_t> TimerPeriod(WindowHandle window, int timerId) const;
    // Sends one Timer tick when that timer is running; false otherwise.
    bool FireTimer(WindowHandle window, int timerId);

    // While busy, SetClipboardImage fails as if another program held it open.
    void SetClipboardBusy(bool busy) { clipboardBusy_ = busy; }
    const std::optional<PixelImage>& ClipboardImage() const { return clipboard_; }
    const std::vector<std::string>& OpenedWebAddresses() const { return openedAddresses_; }

  private:
    struct Window {
        WindowHandle parent = 0;
        PixelImage surface;
        std::map<std::string, std::intptr_t, std::less<>> properties;
        WindowProcedure procedure = nullptr;
        std::map<int, std::uint32_t> timers;
        bool invalid = false;
        bool lastErase = false;
        int invalidateCount = 0;
    };

    Window* Find(WindowHandle window);
    const Window* Find(WindowHandle window) const;

    std::map<WindowHandle, Window> windows_;
    // Handles step by 4 from an odd-looking base so that small integers such as
    // 1 or a connection number are never mistaken for a window.
    WindowHandle nextHandle_ = 0x10004;
    bool clipboardBusy_ = false;
    std::optional<PixelImage> clipboard_;
    std::vector<std::string> openedAddresses_;
};

}  // namespace clickvane::ui
