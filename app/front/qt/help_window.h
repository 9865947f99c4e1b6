// HelpWindow: the modal "help and about" window opened from the main window's
// help link. It shows the help text and closes from its close button or its
// "确定" link; it changes nothing else.
#pragma once

#include <QPointer>
#include <QWidget>

#include <string_view>

#include "app/front/window_texts.h"

namespace clickvane {

class HelpWindow {
  public:
    // Builds the window (hidden) as a dialog of parent.
    explicit HelpWindow(QWidget* parent);
    ~HelpWindow();
    HelpWindow(const HelpWindow&) = delete;
    HelpWindow& operator=(const HelpWindow&) = delete;

    // Shows the window modally; returns once it has been closed.
    void ShowModal();
    QWidget* Widget() const;

  private:
    class Dialog;
    // Qt may delete the dialog with its parent first.
    QPointer<Dialog> dialog_;
};

}  // namespace clickvane
