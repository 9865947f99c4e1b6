/*
 * Runs the Win32 main window, which shows the code a phone scans and turns the controller's
 * results into pictures and hints. The constructor builds the controls and hooks the window
 * procedure; Create starts the server and shows the window. From then on two timers drive it, one
 * polling for a phone and one running the controller's command tick. Disconnect goes back through
 * ApplyStartup, the same path as the first start. busy_ marks a disconnect or shutdown in
 * progress, during which watcher ticks are dropped and Close is put off.
 */
#include "app/main_window_win.h"

#include <cstdio>

#include "app/help_window_win.h"
#include "gfx/codec/codec.h"
#include "res/resources.h"

namespace clickvane {
namespace {

using Box = ui::win32::Rect;
using ui::win32::TextAlign;

// The window property under which the procedure finds its MainWindow.
constexpr std::string_view kSelfProperty = "ClickvaneMainWindow";
// The icon in the program's resources (see app/clickvane.rc).
constexpr int kIconResource = 1;

Bitmap Picture(std::string_view resource) { return DecodePicture(GetResourceView(resource)); }

// `images` is a base name to which the three state suffixes are added: "close" gives
// "close_normal", "close_hot" and "close_pressed".
HWND MakeButton(HWND parent, std::string_view name, int x, int y, std::string_view images,
                std::function<void()> onClick) {
    const std::string base(images);
    return ui::win32::MakePictureButton(parent, name, x, y, Picture(base + "_normal"),
                                        Picture(base + "_hot"), Picture(base + "_pressed"),
                                        std::move(onClick));
}

HICON LoadProgramIcon(int size) {
    return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr),
                                         MAKEINTRESOURCEW(kIconResource), IMAGE_ICON, size, size,
                                         LR_DEFAULTCOLOR | LR_SHARED));
}

}  // namespace

MainWindow::MainWindow(RemoteController& controller, ui::Win32Backend& backend,
                       std::string webAddress)
    : controller_(controller), backend_(backend), webAddress_(std::move(webAddress)) {
    using namespace mainwindow;
    form_ = std::make_unique<ui::win32::Form>(nullptr, "MainWindow", kFormCaption, kWidth, kHeight);
    HWND window = form_->Handle();
    form_->SetIcon(LoadProgramIcon(GetSystemMetrics(SM_CXICON)),
                   LoadProgramIcon(GetSystemMetrics(SM_CXSMICON)));

    HWND title = ui::win32::MakePictureBox(window, "title", Box{8, 10, 250, 32});
    ui::win32::SetPicture(title, Picture(res::kTitle));

    pictureBox_ =
        ui::win32::MakePictureBox(window, "图片框1", Box{35, 53, kPictureBoxSize, kPictureBoxSize});

    scanHint_ = ui::win32::MakeFrame(window, "外形框_提示扫描", Box{17, 285, 272, 67});
    ui::win32::MakeLabel(scanHint_, "标签2", Box{3, 18, 264, 48}, kScanHint, TextAlign::Centre);

    // This frame spans y 232 to 360 and scanHint_ spans 285 to 352, so they overlap; wherever one
    // is shown the other is hidden along with it.
    controlHint_ = ui::win32::MakeFrame(window, "外形框_提示可以控制", Box{8, 232, 288, 128});
    statusLabel_ = ui::win32::MakeLabel(controlHint_, "标签_提示可以操作", Box{16, 8, 256, 72},
                                        std::string_view(), TextAlign::Centre);
    MakeButton(controlHint_, "图形按钮_断开连接", 111, 91, res::kDisconnectButton,
               [this] { Disconnect(); });
    ui::win32::SetVisible(controlHint_, false);

    ui::win32::MakeLinkLabel(window, "超级链接框2", Box{0, 360, 147, 32}, kHelpLink, webAddress_,
                             [this] { ShowHelp(); });
    ui::win32::MakeLinkLabel(window, "超级链接框1", Box{153, 360, 147, 32}, kPraiseLink,
                             webAddress_, nullptr);

    // The buttons sit on the top edge, over the title picture's empty right
    // end; made last, they are on top.
    MakeButton(window, "图形按钮_最小化", 235, 0, res::kMinimizeButton, [this] { Minimize(); });
    MakeButton(window, "图形按钮_关闭", 266, 0, res::kCloseButton, [this] { Close(); });

    form_->onClose = [this] {
        RunExitCleanup();
        return true;
    };

    handle_ = backend_.AdoptNative(window);
    pictureBoxHandle_ = backend_.AdoptNative(pictureBox_);
    // The property is set before the procedure is hooked, because Procedure finds this object
    // through it; without it a message would go to the default procedure and miss
    // previousProcedure_.
    ui::SetProperty(handle_, kSelfProperty, reinterpret_cast<std::intptr_t>(this));
    previousProcedure_ = ui::SetWindowProcedure(handle_, &MainWindow::Procedure);
}

// The timers, the code and the property are removed while the window still exists; if it is
// already gone, that is skipped. Without the property, messages sent while form_ is destroyed no
// longer reach this object through Procedure.
MainWindow::~MainWindow() {
    if (form_->Handle() != nullptr) {
        ui::SetTimer(handle_, mainwindow::kWatcherTimer, 0);
        ui::SetTimer(handle_, mainwindow::kCommandTimer, 0);
        code_.RemoveFromWindow(pictureBoxHandle_);
        ui::RemoveProperty(handle_, kSelfProperty);
    }
    form_.reset();
}

HWND MainWindow::Native() const { return form_->Handle(); }

// Looks the object up from the window on each message. Timer messages end here and the rest go on
// to the procedure that was hooked. Watcher ticks are dropped while busy_, since a connection
// would switch the view in the middle of a disconnect; command ticks still run.
std::intptr_t MainWindow::Procedure(ui::WindowHandle window, const ui::Message& message) {
    std::optional<std::intptr_t> self = ui::GetProperty(window, kSelfProperty);
    if (!self) return ui::DefaultWindowProcedure(window, message);
    auto* main = reinterpret_cast<MainWindow*>(*self);
    if (message.kind == ui::MessageKind::Timer) {
        if (message.wparam == mainwindow::kWatcherTimer && !main->busy_) main->OnWatcherTimer();
        if (message.wparam == mainwindow::kCommandTimer) main->OnCommandTimer();
        return 0;
    }
    return ui::CallWindowProcedure(main->previousProcedure_, window, message);
}

// The window is shown last, so it first appears with its startup picture and hint already in
// place.
void MainWindow::Create() {
    ui::SetTimer(handle_, mainwindow::kCommandTimer, RemoteController::kCommandTimerMillis);
    Startup();
    form_->ShowCentred(nullptr);
}

void MainWindow::Startup() { ApplyStartup(controller_.Startup()); }

// Puts the window in its unconnected state at the first start and after a disconnect, so it must
// undo what OnWatcherTimer and Disconnect changed: the hints, the status text and the picture.
void MainWindow::ApplyStartup(const StartupResult& result) {
    using namespace mainwindow;
    form_->SetTitle(kCaption);
    ui::win32::SetVisible(controlHint_, false);
    ui::win32::SetVisible(scanHint_, true);
    ui::win32::SetText(statusLabel_, kConnectedText);
    if (!result.serverStarted) std::fprintf(stderr, "clickvane: %s\n", result.failure.c_str());

    if (result.noNetwork) {
        code_.RemoveFromWindow(pictureBoxHandle_);
        ShowPicture(res::kNoNetwork);
        state_ = State::NoNetwork;
    } else {
        code_.Encode(result.addressText, std::nullopt, kCodeVersion, kCodeLevel, -1, std::nullopt,
                     std::nullopt, std::nullopt, 0, 0, 0, 0);
        ui::win32::SetPicture(pictureBox_, Bitmap());
        std::span<const uint8_t> fill = GetResourceView(res::kFill);
        code_.ShowOnWindow(pictureBoxHandle_, 0, std::nullopt, kPictureBoxSize, fill,
                           kPictureBoxSize, kPictureBoxSize, 0, 0, std::nullopt);
        state_ = State::Scan;
    }
    // OnWatcherTimer stops this timer once a phone connects, so each start has to arm it again,
    // with the period the controller gives after starting.
    ui::SetTimer(handle_, kWatcherTimer,
                 static_cast<std::uint32_t>(controller_.watcherPeriodMillis()));
}

void MainWindow::ShowPicture(std::string_view resource) {
    ui::win32::SetPicture(pictureBox_, Picture(resource));
}

// The controller answers true when a phone has connected; until then nothing changes. That tick
// also stops the watcher, so the connected view is set up once per start.
void MainWindow::OnWatcherTimer() {
    if (!controller_.OnWatcherTimer()) return;
    code_.RemoveFromWindow(pictureBoxHandle_);
    ShowPicture(res::kConnected);
    ui::win32::SetVisible(controlHint_, true);
    ui::win32::SetVisible(scanHint_, false);
    ui::SetTimer(handle_, mainwindow::kWatcherTimer, 0);
    state_ = State::Connected;
}

void MainWindow::OnCommandTimer() { controller_.OnCommandTimer(); }

void MainWindow::Disconnect() {
    if (closed_) return;
    ShowPicture(res::kDisconnected);
    ui::win32::SetText(statusLabel_, mainwindow::kDisconnectingText);
    ui::win32::SetVisible(statusLabel_, true);
    // The whole passage runs inside this click: paint the waiting state now so
    // the user sees it while the server stops.
    RedrawWindow(form_->Handle(), nullptr, nullptr,
                 RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    // If messages are dispatched before the controller returns, busy_ keeps a watcher tick or a
    // Close from acting on a half-finished restart.
    busy_ = true;
    const StartupResult& result = controller_.Disconnect();
    busy_ = false;
    ApplyStartup(result);
    // Close only set closeRequested_ while busy_ was true; the request is carried out here, after
    // the new state has been applied.
    if (closeRequested_) Close();
}

void MainWindow::PumpMessages() {
    // Painting, timers and messages sent or posted by the system, but no
    // keyboard or mouse input: a click must not start another handler inside
    // the one that is waiting.
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0,
                        PM_REMOVE | PM_QS_PAINT | PM_QS_POSTMESSAGE | PM_QS_SENDMESSAGE)) {
        if (message.message == WM_QUIT) {
            // The quit message has been taken off the queue here, so it is posted again with the
            // same exit code for the outer message loop to find.
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void MainWindow::Minimize() { form_->Minimize(); }

void MainWindow::Close() {
    // A close asked for while a disconnect is stopping or starting the server
    // runs once that has finished.
    if (busy_) {
        closeRequested_ = true;
        return;
    }
    if (form_->Handle() != nullptr) SendMessageW(form_->Handle(), WM_CLOSE, 0, 0);
}

void MainWindow::ShowHelp() {
    HelpWindow help(form_->Handle());
    if (onHelpShown) {
        // Runs just before the modal loop; what it posts is handled inside it.
        HWND shown = help.Native();
        onHelpShown(shown);
    }
    help.ShowModal();
}

// cleanedUp_ is set at the start, so a second call returns at once, even one made during Shutdown;
// closed_ is set after Shutdown and turns a later Disconnect into a no-op. Hiding comes first, so
// the window is off the screen while the server stops.
void MainWindow::RunExitCleanup() {
    if (cleanedUp_) return;
    cleanedUp_ = true;
    form_->Hide();
    ui::SetTimer(handle_, mainwindow::kWatcherTimer, 0);
    ui::SetTimer(handle_, mainwindow::kCommandTimer, 0);
    busy_ = true;
    controller_.Shutdown();
    busy_ = false;
    closed_ = true;
    if (onClosed) onClosed();
}

}  // namespace clickvane
