// MainWindow on Windows: the same window as the Qt one (scan, connected and
// no-network states; disconnect, minimise, close; help and publisher links;
// the command timer and the connection watcher on its own window timers),
// built of the Win32 controls of platform/ui/win32.
//
// What each state shows, and where, is MainWindowModel's (app/front/
// main_window_model.h); the controller's passages are MainWindowCore's. This
// class builds the Win32 controls at the places of kWin32Layout, draws what it
// is given and handles the native messages the ui layer does not pass on (the
// context menu, the phone's presses waiting). It does not own the message loop
// or the ui backend.
#pragma once

#include "platform/ui/win32/controls.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/front/main_window_core.h"
#include "platform/ui/win32/win32_backend.h"

namespace clickvane {

class MainWindow : public MainWindowCore {
  public:
    // Builds the window (hidden) and registers it with the backend; nothing
    // starts until Create. A "like it" link to webAddress appears only when it
    // names a page.
    MainWindow(RemoteController& controller, ui::Win32Backend& backend,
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

    HWND Native() const;

    // Runs each time the help window is about to be shown modally, with the
    // help window; tests post messages from it that the modal loop handles.
    std::function<void(HWND)> onHelpShown;

    // The context menu as a right click shows it (the caller destroys it).
    // Its pair entries carry the commands kKeyPairCommand + the pair's index.
    static constexpr UINT kKeyPairCommand = 1001;
    HMENU BuildContextMenu() const;

  private:
    void DrawScreen(const MainWindowModel::Screen& screen) override;
    void DrawKeyTarget(const MainWindowModel::KeyTargetLine& line) override;
    void DrawKeyPair(input::KeyPair pair) override;
    void DrawKeyStatus() override;
    void PaintNow() override;
    void HideWindow() override;
    void CloseWindow() override;
    void ShowHelp();
    static LRESULT CALLBACK ContextMenuProcedure(HWND window, UINT message, WPARAM wparam,
                                                 LPARAM lparam);

    ui::Win32Backend& backend_;
    std::string webAddress_;
    std::unique_ptr<ui::win32::Form> form_;
    HWND pictureBox_ = nullptr;
    HWND scanHint_ = nullptr;
    HWND controlHint_ = nullptr;
    HWND statusLabel_ = nullptr;
    HWND scanHintLabel_ = nullptr;
    HWND address_ = nullptr;
    HWND pairHint_ = nullptr;
    HWND keyTarget_ = nullptr;
    HWND showCode_ = nullptr;
    std::vector<HWND> pairToggles_;
    WNDPROC previousNativeProcedure_ = nullptr;
};

}  // namespace clickvane
