// MainWindow: the program's window. It shows the QR code of the address a phone
// opens (scan state), the connected picture once the phone has loaded the
// control page (connected state), or the no-network picture when the computer
// has no address a phone could reach. Under the code it shows the address as
// selectable text, the key pair with a one-click selector and what the pair
// suits, and which window receives the keys; once connected, a button shows
// the code again for a second device. It offers disconnect, minimise, close
// and the help link, and runs the command timer and the connection watcher on
// its own window timers. It opens without taking the keyboard focus, so that
// the slide show keeps it.
//
// The decisions belong to RemoteController; this class only maps them onto
// controls and pictures. It does not own the QApplication or the ui backend.
#pragma once

#include <QLabel>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/remote/remote_controller.h"
#include "app/front/window_texts.h"
#include "platform/ui/qt/controls.h"
#include "platform/ui/qt/qt_backend.h"
#include "qr/present/qr_code.h"

class QAction;
class QFrame;
class QPushButton;

namespace clickvane {

class MainWindow {
  public:
    enum class State { Scan, Connected, NoNetwork };

    // Builds the window (hidden) and registers it with the backend; nothing
    // starts until Create.
    // The help link opens `webAddress` once the help window has closed; the
    // project has no web page of its own, so by default it opens nothing.
    MainWindow(RemoteController& controller, ui::QtBackend& backend,
               std::string webAddress = std::string());
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // The window-created handler: starts the command timer, runs the start-up
    // handler, then shows the window.
    void Create();
    // The start-up handler (again after every disconnect).
    void Startup();
    // Timer handlers.
    void OnWatcherTimer();
    void OnCommandTimer();
    // Button handlers.
    void Disconnect();
    void Minimize();
    // Closes the window as its close button does: hides it, runs the exit
    // clean-up, and the window goes. Safe to call more than once.
    void Close();

    // Lets the window paint and its timers run while the server's Start or
    // Stop waits (the engine calls it through its pump hook); clicks and keys
    // wait until the handler that is running has finished.
    static void PumpMessages();

    State CurrentState() const { return state_; }
    bool IsClosed() const { return closed_; }
    QWidget* Widget() const;
    ui::WindowHandle Handle() const { return handle_; }
    ui::WindowHandle PictureBoxHandle() const { return pictureBoxHandle_; }
    const QrCode& Code() const { return code_; }

    // Runs each time the help window is about to be shown modally, with the
    // window; tests use it to close the window from inside the modal loop.
    std::function<void(QWidget*)> onHelpShown;
    // Runs once the exit clean-up is done (the program's main loop ends there).
    std::function<void()> onClosed;
    // Runs when the user picks a key pair in the context menu, after the
    // controller has taken it (the program remembers it there).
    std::function<void(input::KeyPair)> onKeyPairChosen;

    // The key pair as the context menu offers it: the controller takes it and
    // the menu marks it.
    void ChooseKeyPair(input::KeyPair pair);
    // Which key backend presses the keys ("none" when none can) and why the
    // better ones refused: listed in the context menu; with "none" the scan
    // hint says plainly that the phone's taps do nothing.
    void SetKeyStatus(std::string_view backend, const std::vector<std::string>& refusals);
    // The context menu's entries, in order.
    QList<QAction*> ContextMenuActions() const;
    // Shows where the keys go: the window's title, a plea to click the slide
    // show when it is this program's own window, nothing when unknown. The
    // command timer reads the controller's key target source every tick.
    void ShowKeyTarget(const std::optional<os::KeyTarget>& target);
    // In the connected state: shows the code in place of the connected
    // picture, or the picture again.
    void ToggleCode();

  private:
    static std::intptr_t Procedure(ui::WindowHandle window, const ui::Message& message);
    void ApplyStartup(const StartupResult& result);
    void ShowPicture(std::string_view resource);
    void ShowCode();
    // Marks the pair in the context menu and on the selector, and shows its hint.
    void MarkKeyPair(input::KeyPair pair);
    void ShowHelp();
    void RunExitCleanup();

    RemoteController& controller_;
    ui::QtBackend& backend_;
    std::string webAddress_;
    QrCode code_;
    QPointer<ui::FramelessWindow> window_;
    QLabel* pictureBox_ = nullptr;
    QFrame* scanHint_ = nullptr;
    QFrame* controlHint_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QLabel* scanHintLabel_ = nullptr;
    QLabel* addressLabel_ = nullptr;
    QLabel* pairHint_ = nullptr;
    QLabel* keyTarget_ = nullptr;
    QPushButton* showCode_ = nullptr;
    std::vector<std::pair<input::KeyPair, QPushButton*>> pairButtons_;
    std::optional<os::KeyTarget> shownTarget_;
    bool codeShownConnected_ = false;
    std::vector<std::pair<input::KeyPair, QAction*>> keyPairActions_;
    std::vector<QAction*> keyStatusActions_;
    ui::WindowHandle handle_ = 0;
    ui::WindowHandle pictureBoxHandle_ = 0;
    ui::WindowProcedure previousProcedure_ = nullptr;
    State state_ = State::Scan;
    bool closed_ = false;
    bool cleanedUp_ = false;
    // Inside Disconnect or the exit clean-up: the watcher must not switch
    // states while the server is being stopped or started.
    bool busy_ = false;
    bool closeRequested_ = false;
};

}  // namespace clickvane
