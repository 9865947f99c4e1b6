// The in-memory backend of platform/ui: every window is a record with a pixel
// surface of its client size, so tests can paint a window and read back exactly
// what a renderer put there. Nothing runs by itself: paint messages and timer
// ticks are delivered when the test asks (PaintWindow, PaintInvalidWindows,
// FireTimer). The clipboard and the opened web addresses are recorded.
//
// Handles, properties, procedures and timers are kept by WindowRegistry
// (window_registry.h), as for the other backends; what is here is the surfaces
// and what tests drive and inspect.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/window_registry.h"

namespace clickvane::ui {

class HeadlessUi : public WindowRegistry {
  public:
    // The colour the default procedure paints an empty window with.
    static constexpr std::uint32_t kDefaultWindowColour = 0x00F0F0F0;

    HeadlessUi();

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

    // Sends one Timer tick when that timer is running; false otherwise.
    bool FireTimer(WindowHandle window, int timerId);

    // While busy, SetClipboardImage fails as if another program held it open.
    void SetClipboardBusy(bool busy) { clipboardBusy_ = busy; }
    const std::optional<PixelImage>& ClipboardImage() const { return clipboard_; }
    const std::vector<std::string>& OpenedWebAddresses() const { return openedAddresses_; }

  private:
    struct Window;
    class Toolkit;

    Window* Record(WindowHandle window) const;

    bool clipboardBusy_ = false;
    std::optional<PixelImage> clipboard_;
    std::vector<std::string> openedAddresses_;
};

}  // namespace clickvane::ui
