// MainWindow on Windows: the same window as the Qt one (scan, connected and
// no-network states; disconnect, minimise, close; help and publisher links;
// the command timer and the connection watcher on its own window timers),
// built of the Win32 controls of platform/ui/win32.
//
// The decisions belong to RemoteController; this class only maps them onto
// controls and pictures. It does not own the message loop or the ui backend.
#pragma once

#include "platform/ui/win32/controls.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/remote/remote_controller.h"
#include "app/front/window_texts.h"
#include "platform/os/focus.h"
#include "platform/ui/win32/win32_backend.h"
#include "qr/present/qr_code.h"

namespace clickvane {

class MainWindow {
  public:
    enum class State { Scan, Connected, NoNetwork };

    // Builds the window (hidden) and registers it with the backend; nothing
    // starts until Create. A "like it" link to webAddress appears only when it
    // names a page.
    MainWindow(RemoteController& controller, ui::Win32Backend& backend,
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
    HWND Native() const;
    ui::WindowHandle Handle() const { return handle_; }
    ui::WindowHandle PictureBoxHandle() const { return pictureBoxHandle_; }
    const QrCode& Code() const { return code_; }

    // Runs each time the help window is about to be shown modally, with the
    // help window; tests post messages from it that the modal loop handles.
    std::function<void(HWND)> onHelpShown;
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
    // The context menu as a right click shows it (the caller destroys it).
    // Its pair entries carry the commands kKeyPairCommand + the pair's index.
    static constexpr UINT kKeyPairCommand = 1001;
    HMENU BuildContextMenu() const;

  private:
    static std::intptr_t Procedure(ui::WindowHandle window, const ui::Message& message);
    void ApplyStartup(const StartupResult& result);
    void ShowPicture(std::string_view resource);
    // The code in the picture box; once connected, shown again or hidden by
    // the show-code link.
    void ShowCode();
    void ToggleCode();
    // Which window the keys go to, as the controller's source tells it.
    void ShowKeyTarget();
    void SetStatus(std::string_view text);
    // Marks the current key pair on the selector and names it under it.
    void ShowKeyPair();
    void ShowHelp();
    void RunExitCleanup();
    static LRESULT CALLBACK ContextMenuProcedure(HWND window, UINT message, WPARAM wparam,
                                                 LPARAM lparam);

    RemoteController& controller_;
    ui::Win32Backend& backend_;
    std::string webAddress_;
    QrCode code_;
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
    bool codeShownConnected_ = false;
    std::optional<os::KeyTarget> shownTarget_;
    std::vector<HWND> pairToggles_;
    WNDPROC previousNativeProcedure_ = nullptr;
    std::string keyBackend_;
    std::vector<std::string> keyRefusals_;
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
