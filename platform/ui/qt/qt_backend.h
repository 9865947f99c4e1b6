// Qt backend of platform/ui: the window services of ui.h on Qt 6 Widgets, for
// the real program (X11 or Wayland) and for tests on Qt's offscreen platform.
//
// Every window is a QWidget with an integer handle. Widgets made here by
// CreateWindow are plain ones; widgets the application builds itself (a picture
// box in a layout) get a handle through AdoptWidget. Either way the window's
// procedure chain sees Paint, Resize, Timer and Destroy; a Paint that reaches
// DefaultProcedure lets the widget draw itself as Qt would.
//
// It does not build the window layouts (see controls.h for the pieces) and it
// owns no QApplication: one must exist before a QtBackend is made. Everything
// runs on the GUI thread.
#pragma once

#include "platform/ui/ui.h"

#include <map>
#include <memory>
#include <string>

class QSize;
class QWidget;

namespace clickvane::ui {

class QtBackend : public UiBackend {
  public:
    QtBackend();
    ~QtBackend() override;
    QtBackend(const QtBackend&) = delete;
    QtBackend& operator=(const QtBackend&) = delete;

    // Gives widget a handle and routes its painting, resizing and timers through
    // the procedure chain. Adopting a widget twice returns the same handle;
    // nullptr gives 0. The widget stays owned by its Qt parent; when Qt deletes
    // it, the procedure receives Destroy and the handle stops being a window.
    WindowHandle AdoptWidget(QWidget* widget);
    // The widget of a handle; nullptr when the handle is not a window.
    QWidget* GetWidget(WindowHandle window) const;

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

  private:
    struct Window;
    class Filter;
    friend class Filter;

    Window* Find(WindowHandle window) const;
    void Forget(WindowHandle window);
    void AnnounceSize(Window& window, QSize size);

    std::map<WindowHandle, std::unique_ptr<Window>> windows_;
    std::unique_ptr<Filter> filter_;
    WindowHandle nextHandle_ = 0;
};

}  // namespace clickvane::ui
