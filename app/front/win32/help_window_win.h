// HelpWindow on Windows: the modal "help and about" window opened from the main
// window's help link, as the Qt one. It shows the help text and closes from its
// close button or its "确定" link; it changes nothing else.
#pragma once

#include "platform/ui/win32/controls.h"

#include "app/front/window_texts.h"

namespace clickvane {

class HelpWindow {
  public:
    // Builds the window (hidden) as a dialog owned by owner.
    explicit HelpWindow(HWND owner);
    HelpWindow(const HelpWindow&) = delete;
    HelpWindow& operator=(const HelpWindow&) = delete;

    // Shows the window modally over its owner; returns once it has been closed.
    void ShowModal();
    HWND Native() const { return form_.Handle(); }

  private:
    ui::win32::Form form_;
};

}  // namespace clickvane
