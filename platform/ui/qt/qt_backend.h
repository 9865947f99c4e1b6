// Qt backend of platform/ui: the window services of ui.h on Qt 6 Widgets, for
// the real program (X11 or Wayland) and for tests on Qt's offscreen platform.
//
// Every window is a QWidget with an integer handle. Widgets made here by
// CreateWindow are plain ones; widgets the application builds itself (a picture
// box in a layout) get a handle through AdoptWidget. Either way the window's
// procedure chain sees Paint, Resize, Timer and Destroy; a Paint that reaches
// DefaultProcedure lets the widget draw itself as Qt would. Handles,
// properties, procedures and timer periods are kept by WindowRegistry
// (window_registry.h); what is here is the Qt side of them.
//
// It does not build the window layouts (see controls.h for the pieces) and it
// owns no QApplication: one must exist before a QtBackend is made. Everything
// runs on the GUI thread.
#pragma once

#include "platform/ui/window_registry.h"

class QWidget;

namespace clickvane::ui {

class QtBackend : public WindowRegistry {
  public:
    QtBackend();
    // Windows outlive the backend only as plain widgets: no procedure runs for
    // them any more. Top-level widgets made by CreateWindow go with it.
    ~QtBackend() override;

    // Gives widget a handle and routes its painting, resizing and timers through
    // the procedure chain. Adopting a widget twice returns the same handle;
    // nullptr gives 0. The widget stays owned by its Qt parent; when Qt deletes
    // it, the procedure receives Destroy and the handle stops being a window.
    WindowHandle AdoptWidget(QWidget* widget);
    // The widget of a handle; nullptr when the handle is not a window.
    QWidget* GetWidget(WindowHandle window) const;

  private:
    struct Window;
    class Toolkit;
};

}  // namespace clickvane::ui
