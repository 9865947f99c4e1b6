// WindowRun: what the Qt and the Win32 window front ends (qt/window_main.cpp,
// win32/window_main_win.cpp) do alike around their loops: the key backend the
// command line asks for, the controller over it with this run's key pair,
// where the keys go, the toolkit's ui backend installed for the run, the
// window's key status, the key pair the user picks remembered, and the address
// on standard output. The loops, the signals and the console events stay with
// each toolkit.
#pragma once

#include <optional>
#include <string>

#include "app/command_line.h"
#include "app/front/main_window_core.h"
#include "app/remote/remote_controller.h"
#include "net/tcp/tcp_server.h"
#include "platform/input/key_injector.h"
#include "platform/os/focus.h"
#include "platform/ui/ui.h"

namespace clickvane {

class WindowRun {
  public:
    // Chooses the key backend (its report goes to standard error), builds the
    // controller over it, and installs the toolkit's ui backend and the pump
    // that keeps the window painting while the server starts and stops.
    WindowRun(const CommandLine& line, ui::UiBackend& backend, PumpMessagesHook pump);
    // Stops the controller, then gives the ui backend that was installed back.
    ~WindowRun();
    WindowRun(const WindowRun&) = delete;
    WindowRun& operator=(const WindowRun&) = delete;

    // False when a backend asked for by name cannot work: the program ends
    // there. Without a wish the window opens and says on screen that no key
    // can be pressed.
    bool ok() const { return controller_.has_value(); }
    RemoteController& controller() { return *controller_; }

    // Shows the key status in the window; each key pair the user picks is
    // remembered and said on standard output.
    void Attach(MainWindowCore& window);
    // The address on standard output, once the window has started.
    void PrintAddress();

  private:
    std::string settingsFolder_;
    input::KeyBackendChoice choice_;
    os::KeyTargetReader keyTarget_;
    std::optional<RemoteController> controller_;
    ui::UiBackend* previousBackend_ = nullptr;
};

}  // namespace clickvane
