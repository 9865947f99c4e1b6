// MainWindowModel: the main window's state, decided once for every toolkit.
// It knows the states (scan, connected, no network, a start that failed, the
// disconnect that is under way), what each of them shows (the picture, the
// address, the hints, the status line, the show-code button and its words),
// whether a close must wait, the key pair's marks, where the keys go and what
// the key backend said. It holds the layout table of both windows and of the
// help window as well.
//
// It owns no control, timer or socket and calls nothing: the Qt view
// (app/front/qt/main_window) and the Win32 view (app/front/win32/main_window_win)
// feed it what happened and draw the Screen it returns; MainWindowCore runs
// the controller between the two.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/front/window_texts.h"
#include "app/remote/remote_controller.h"
#include "platform/input/key_injector.h"
#include "platform/os/focus.h"

namespace clickvane {

namespace mainwindow {
inline constexpr int kWidth = 300;
inline constexpr std::string_view kFormCaption = "Clickvane";
inline constexpr std::string_view kCaption = "Clickvane 1.0";
// Window timers: the connection watcher and the command timer.
inline constexpr int kWatcherTimer = 1;
inline constexpr int kCommandTimer = 2;
// The code: version 5, level Q, drawn over the gradient at the picture box's width.
inline constexpr int kCodeVersion = 5;
inline constexpr int kCodeLevel = 3;
inline constexpr int kPictureBoxSize = 230;
}  // namespace mainwindow

namespace help {
inline constexpr int kWidth = 385;
inline constexpr int kHeight = 417;
}  // namespace help

// A control's place inside its parent, in logical pixels.
struct Box {
    int x = 0, y = 0, width = 0, height = 0;
};

// The toolkits the window is drawn with; a layout row holds a place for each.
enum class Toolkit { Qt, Win32 };

// One value per toolkit, read by the toolkit's view.
template <typename Value>
struct PerToolkit {
    Value qt, win32;
    constexpr Value On(Toolkit toolkit) const { return toolkit == Toolkit::Qt ? qt : win32; }
};

// Where the main window's controls sit: one row per control, the Qt place
// beside the Win32 one. The two windows were drawn apart and keep their own
// numbers. The Win32 window gives the status, the address and the key pair a
// row each, so that no two visible controls overlap in any state, the
// show-code link sits beside the disconnect button, and the title picture
// ends left of the minimise button. The Qt window's show-code button stands
// over the foot of the picture box.
struct MainWindowLayout {
    PerToolkit<int> height;  // the width is mainwindow::kWidth
    PerToolkit<Box> title;
    // Picture buttons on the top edge; their pictures give the size.
    PerToolkit<int> minimizeX, closeX;
    PerToolkit<Box> pictureBox;
    PerToolkit<Box> address;
    // The key pair selector's first button; the others follow at pairStep.
    PerToolkit<Box> firstPair;
    PerToolkit<int> pairStep;
    PerToolkit<Box> pairHint;
    PerToolkit<Box> keyTarget;
    // The scan hint's frame and its label; the connected status's frame, its
    // label, the disconnect button (its pictures give the size) and the
    // show-code button (on Win32 a link inside the status's frame).
    PerToolkit<Box> scanHint, scanHintLabel;
    PerToolkit<Box> controlHint, statusLabel;
    PerToolkit<Box> disconnect;
    PerToolkit<Box> showCode;
    PerToolkit<Box> helpLink;
    // Win32 only, and only when the program has a web address.
    PerToolkit<Box> praiseLink;
};

inline constexpr MainWindowLayout kMainWindowLayout = {
    // Each row: the Qt place, then the Win32 place.
    .height = {470, 500},
    .title = {{8, 10, 250, 32}, {8, 10, 220, 32}},
    .minimizeX = {235, 235},
    .closeX = {266, 266},
    .pictureBox = {{35, 53, mainwindow::kPictureBoxSize, mainwindow::kPictureBoxSize},
                   {35, 46, mainwindow::kPictureBoxSize, mainwindow::kPictureBoxSize}},
    .address = {{8, 285, 284, 18}, {10, 278, 280, 20}},
    .firstPair = {{20, 306, 84, 24}, {10, 302, 90, 24}},
    .pairStep = {88, 95},
    .pairHint = {{8, 332, 284, 32}, {10, 328, 280, 36}},
    .keyTarget = {{8, 366, 284, 18}, {10, 452, 280, 18}},
    .scanHint = {{17, 386, 272, 50}, {10, 368, 280, 84}},
    .scanHintLabel = {{3, 2, 264, 46}, {0, 0, 280, 84}},
    .controlHint = {{8, 386, 288, 50}, {10, 368, 280, 84}},
    .statusLabel = {{4, 2, 200, 46}, {0, 0, 280, 54}},
    .disconnect = {{214, 10, 0, 0}, {0, 54, 0, 0}},
    .showCode = {{65, 256, 170, 24}, {76, 54, 204, 30}},
    .helpLink = {{0, 438, 147, 32}, {0, 470, 147, 30}},
    .praiseLink = {{}, {153, 470, 147, 30}},
};

// The help window, the same on both toolkits: its size is help::kWidth and
// help::kHeight. On Win32 the text ends where the OK link's row begins, and
// the window grows when the system's fonts need more lines.
struct HelpLayout {
    Box title;
    int closeX;
    Box text;
    Box ok;
};
inline constexpr HelpLayout kHelpLayout = {
    .title = {4, 4, 80, 24},
    .closeX = 350,
    .text = {11, 40, 365, 336},
    .ok = {296, 375, 80, 32},
};

class MainWindowModel {
  public:
    enum class State { Scan, Connected, NoNetwork };

    // What the window shows apart from the key pair and the key target line.
    struct Screen {
        std::string_view title;
        // The code in the picture box, or the picture of this resource, or
        // neither (a failed start, before the first start).
        bool code = false;
        std::string_view picture;
        // Why the server did not start; shown in place of the code.
        std::string reason;
        std::string address;  // empty: none
        bool scanHint = true;
        std::string scanHintText;
        bool scanHintWarns = false;  // no key can be pressed
        bool controlHint = false;
        std::string_view status;
        bool showCode = false;
        std::string_view showCodeText;
        bool watching = false;  // the connection watcher runs
    };

    // The line that says where the keys go; empty text when unknown.
    struct KeyTargetLine {
        std::string text;
        bool own = false;  // this program's window: the one case the presenter must act on
    };

    MainWindowModel();

    // The start-up handler's result (at first, and after every disconnect).
    const Screen& Started(const StartupResult& result);
    // The watcher saw the phone load the control page.
    const Screen& Connected();
    // A disconnect stops the server: the waiting state, painted at once. The
    // model is busy until Started.
    const Screen& Disconnecting();
    // In the connected state: the code in place of the connected picture, or
    // the picture again. False (nothing changes) in any other state.
    bool ToggleCode();
    const Screen& CurrentScreen() const { return screen_; }
    State CurrentState() const { return state_; }

    // The server is being stopped or started (a disconnect, the exit
    // clean-up): the watcher must not switch states meanwhile, and a close
    // waits until it is over.
    void SetBusy(bool busy) { busy_ = busy; }
    bool IsBusy() const { return busy_; }
    // A close: true when the window may close now; while busy it is
    // remembered, and CloseWaiting answers true once the disconnect is over.
    bool MayClose();
    bool CloseWaiting() const { return closeRequested_ && !busy_; }
    // The exit clean-up: true the first time only.
    bool BeginCleanup();
    void Closed() { closed_ = true; }
    bool IsClosed() const { return closed_; }

    // Which backend presses the keys ("none" when none can) and why the
    // better ones refused. With "none" the scan hint says that taps do nothing.
    void SetKeyStatus(std::string_view backend, const std::vector<std::string>& refusals);
    // The context menu's lines under the key pairs: the backend, then each
    // refusal; none before SetKeyStatus.
    std::vector<std::string> KeyStatusLines() const;

    // The key target as the controller's source reads it: the new line, or
    // nothing when the window already shows this target.
    std::optional<KeyTargetLine> KeyTargetChanged(const std::optional<os::KeyTarget>& target);

  private:
    std::string ScanHintText() const;

    Screen screen_;
    State state_ = State::Scan;
    bool codeShownConnected_ = false;
    std::optional<os::KeyTarget> shownTarget_;
    std::string keyBackend_;
    std::vector<std::string> keyRefusals_;
    bool busy_ = false;
    bool closeRequested_ = false;
    bool cleanedUp_ = false;
    bool closed_ = false;
};

// The key pair as the context menu names it.
std::string_view KeyPairMenuText(input::KeyPair pair);

}  // namespace clickvane
