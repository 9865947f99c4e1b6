// MainWindowCore: what the Qt and the Win32 main windows do alike. It runs the
// controller (start-up, the connection watcher and the command timer on the
// window's timers, disconnect, the exit clean-up), asks MainWindowModel what
// each event shows, draws the code into the picture box through the ui
// layer, and hands the rest of the drawing to the toolkit's view through the
// Draw* calls below. A view builds its controls, registers its window with
// Attach, and draws what it is given; it decides nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/front/main_window_model.h"
#include "app/remote/remote_controller.h"
#include "platform/ui/ui.h"
#include "qr/present/qr_code.h"

namespace clickvane {

class MainWindowCore {
  public:
    using State = MainWindowModel::State;

    MainWindowCore(const MainWindowCore&) = delete;
    MainWindowCore& operator=(const MainWindowCore&) = delete;

    // The start-up handler (again after every disconnect).
    void Startup();
    // Timer handlers.
    void OnWatcherTimer();
    void OnCommandTimer();
    // The disconnect button: stops the server, shows the waiting state while
    // it stops, and starts it again on a new address.
    void Disconnect();
    // Closes the window as its close button does: hides it, runs the exit
    // clean-up, and the window goes. Safe to call more than once; while a
    // disconnect is stopping or starting the server, it waits until that ends.
    void Close();
    // In the connected state: shows the code in place of the connected
    // picture, or the picture again.
    void ToggleCode();
    // The key pair as the selector or the context menu offers it: the
    // controller takes it and the window marks it.
    void ChooseKeyPair(input::KeyPair pair);
    // Which key backend presses the keys ("none" when none can) and why the
    // better ones refused: listed in the context menu; with "none" the scan
    // hint says plainly that the phone's taps do nothing.
    void SetKeyStatus(std::string_view backend, const std::vector<std::string>& refusals);
    // Shows where the keys go: the window's title, a plea to click the slide
    // show when it is this program's own window, nothing when unknown. The
    // command timer reads the controller's key target source every tick.
    void ShowKeyTarget(const std::optional<os::KeyTarget>& target);

    State CurrentState() const { return model_.CurrentState(); }
    bool IsClosed() const { return model_.IsClosed(); }
    ui::WindowHandle Handle() const { return handle_; }
    ui::WindowHandle PictureBoxHandle() const { return pictureBoxHandle_; }
    const QrCode& Code() const { return code_; }

    // Runs once the exit clean-up is done (the program's main loop ends there).
    std::function<void()> onClosed;
    // Runs when the user picks a key pair, after the controller has taken it
    // (the program remembers it there).
    std::function<void(input::KeyPair)> onKeyPairChosen;

  protected:
    explicit MainWindowCore(RemoteController& controller);
    ~MainWindowCore();

    // The window and its picture box as the ui layer knows them: the core
    // receives the window's timers from here on.
    void Attach(ui::WindowHandle window, ui::WindowHandle pictureBox);
    // Stops the timers and takes the code and the procedure off the window;
    // the view calls it before its controls go.
    void Detach();
    // The window-created handler up to the showing: starts the command timer,
    // listens for key pairs chosen from the terminal, runs the start-up handler.
    void Begin();
    // The window is closing: hides it, stops the server and the timers, once.
    void RunExitCleanup();

    // What the view draws.
    virtual void DrawScreen(const MainWindowModel::Screen& screen) = 0;
    virtual void DrawKeyTarget(const MainWindowModel::KeyTargetLine& line) = 0;
    virtual void DrawKeyPair(input::KeyPair pair) = 0;
    virtual void DrawKeyStatus() = 0;
    // Paints the window now, inside a handler that runs long.
    virtual void PaintNow() = 0;
    virtual void HideWindow() = 0;
    // Asks the toolkit to close the window (its close handler runs the exit
    // clean-up).
    virtual void CloseWindow() = 0;

    RemoteController& controller_;
    MainWindowModel model_;

  private:
    static std::intptr_t Procedure(ui::WindowHandle window, const ui::Message& message);
    // The screen the start-up's result leads to, and the watcher with it.
    void Started(const StartupResult& result);
    void Show(const MainWindowModel::Screen& screen);

    QrCode code_;
    ui::WindowHandle handle_ = 0;
    ui::WindowHandle pictureBoxHandle_ = 0;
    ui::WindowProcedure previousProcedure_ = nullptr;
};

}  // namespace clickvane
