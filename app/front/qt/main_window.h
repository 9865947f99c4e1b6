// MainWindow: the program's window on Qt. It shows the QR code of the address
// a phone opens (scan state), the connected picture once the phone has loaded
// the control page (connected state), or the no-network picture when the
// computer has no address a phone could reach. Under the code it shows the
// address as selectable text, the key pair with a one-click selector and what
// the pair suits, and which window receives the keys; once connected, a button
// shows the code again for a second device. It opens without taking the
// keyboard focus, so that the slide show keeps it.
//
// What each state shows, and where, is MainWindowModel's (app/front/
// main_window_model.h); the controller's passages are MainWindowCore's. This
// class builds the Qt controls at the places of kQtLayout and draws what it
// is given. It does not own the QApplication or the ui backend.
#pragma once

#include <QLabel>
#include <QPointer>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/front/main_window_core.h"
#include "platform/ui/qt/controls.h"
#include "platform/ui/qt/qt_backend.h"

class QAction;
class QFrame;
class QPushButton;

namespace clickvane {

class MainWindow : public MainWindowCore {
  public:
    // Builds the window (hidden) and registers it with the backend; nothing
    // starts until Create.
    // The help link opens `webAddress` once the help window has closed; the
    // project has no web page of its own, so by default it opens nothing.
    MainWindow(RemoteController& controller, ui::QtBackend& backend,
               std::string webAddress = std::string());
    ~MainWindow();

    // The window-created handler: starts the command timer, runs the start-up
    // handler, then shows the window.
    void Create();
    void Minimize();

    // Lets the window paint and its timers run while the server's Start or
    // Stop waits (the engine calls it through its pump hook); clicks and keys
    // wait until the handler that is running has finished.
    static void PumpMessages();

    QWidget* Widget() const;
    // The context menu's entries, in order.
    QList<QAction*> ContextMenuActions() const;

    // Runs each time the help window is about to be shown modally, with the
    // window; tests use it to close the window from inside the modal loop.
    std::function<void(QWidget*)> onHelpShown;

  private:
    void DrawScreen(const MainWindowModel::Screen& screen) override;
    void DrawKeyTarget(const MainWindowModel::KeyTargetLine& line) override;
    void DrawKeyPair(input::KeyPair pair) override;
    void DrawKeyStatus() override;
    void PaintNow() override;
    void HideWindow() override;
    void CloseWindow() override;
    void DrawScanHint(const MainWindowModel::Screen& screen);
    void ShowHelp();

    ui::QtBackend& backend_;
    std::string webAddress_;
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
    std::vector<std::pair<input::KeyPair, QAction*>> keyPairActions_;
    std::vector<QAction*> keyStatusActions_;
};

}  // namespace clickvane
