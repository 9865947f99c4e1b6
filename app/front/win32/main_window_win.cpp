#include "app/front/win32/main_window_win.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "app/front/key_pair_guide.h"
#include "app/front/start_failure.h"
#include "app/front/win32/help_window_win.h"
#include "gfx/codec/codec.h"
#include "platform/ui/win32/windows_api.h"
#include "res/resources.h"

namespace clickvane {
namespace {

using Box = ui::win32::Rect;
using ui::win32::TextAlign;

// The window property under which the procedure finds its MainWindow.
constexpr std::string_view kSelfProperty = "ClickvaneMainWindow";
// The icon in the program's resources (see app/clickvane.rc).
constexpr int kIconResource = 1;
// Posted by a worker thread when the phone's presses wait for this thread.
constexpr UINT kPressesWaiting = WM_APP + 1;

// Where the controls sit, in logical pixels. No two visible controls overlap in
// any state: the window is taller than the first drawing of it so that the
// status, the address and the key pair each have a row of their own.
constexpr int kWindowHeight = 500;
constexpr Box kTitleBox{8, 10, 220, 32};  // ends left of the minimise button
constexpr int kMinimizeX = 235;
constexpr int kCloseX = 266;
constexpr Box kPictureBox{35, 46, mainwindow::kPictureBoxSize, mainwindow::kPictureBoxSize};
constexpr Box kAddressBox{10, 278, 280, 20};
constexpr int kPairRowY = 302;
constexpr int kPairHeight = 24;
constexpr int kPairWidth = 90;
constexpr int kPairGap = 5;
constexpr Box kPairHintBox{10, 328, 280, 36};
// The scan hint and the connected status share one place; one shows at a time.
constexpr Box kHintFrame{10, 368, 280, 84};
constexpr Box kScanHintLabel{0, 0, 280, 84};
constexpr Box kStatusLabel{0, 0, 280, 54};
constexpr int kDisconnectY = 54;
constexpr Box kShowCodeLink{76, 54, 204, 30};
constexpr Box kKeyTargetBox{10, 452, 280, 18};
constexpr Box kHelpLink{0, 470, 147, 30};
constexpr Box kPraiseLink{153, 470, 147, 30};

// The title picture's empty right end cut off, so that it ends where its box
// ends instead of being shrunk into it.
Bitmap CroppedTo(const Bitmap& picture, int width) {
    if (picture.IsEmpty() || picture.Width() <= width)
        return picture;
    Bitmap cropped(width, picture.Height());
    for (int y = 0; y < picture.Height(); ++y) std::copy_n(picture.Row(y), width, cropped.Row(y));
    return cropped;
}

// A status text as the one status line block shows it: the texts' leading
// empty lines (a spacing of the first drawing) would push it out of its box.
std::string_view WithoutLeadingBreaks(std::string_view text) {
    while (!text.empty() && (text.front() == '\r' || text.front() == '\n')) text.remove_prefix(1);
    return text;
}

Bitmap Picture(std::string_view resource) {
    return DecodePicture(GetResourceView(resource));
}

HWND MakeButton(HWND parent, std::string_view name, int x, int y, std::string_view images,
                std::function<void()> onClick) {
    const std::string base(images);
    return ui::win32::MakePictureButton(parent, name, x, y, Picture(base + "_normal"),
                                        Picture(base + "_hot"), Picture(base + "_pressed"),
                                        std::move(onClick));
}

HICON LoadProgramIcon(int size) {
    return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kIconResource),
                                         IMAGE_ICON, size, size, LR_DEFAULTCOLOR | LR_SHARED));
}

}  // namespace

MainWindow::MainWindow(RemoteController& controller, ui::Win32Backend& backend,
                       std::string webAddress)
    : controller_(controller), backend_(backend), webAddress_(std::move(webAddress)) {
    using namespace mainwindow;
    const WindowTexts& texts = Texts();
    form_ = std::make_unique<ui::win32::Form>(nullptr, "MainWindow", kFormCaption, kWidth,
                                              kWindowHeight);
    HWND window = form_->Handle();
    form_->SetIcon(LoadProgramIcon(GetSystemMetrics(SM_CXICON)),
                   LoadProgramIcon(GetSystemMetrics(SM_CXSMICON)));

    // Children made first are on top of those made later; nothing overlaps,
    // but the buttons of the top edge come first all the same.
    MakeButton(window, "图形按钮_最小化", kMinimizeX, 0, res::kMinimizeButton,
               [this] { Minimize(); });
    MakeButton(window, "图形按钮_关闭", kCloseX, 0, res::kCloseButton, [this] { Close(); });
    HWND title = ui::win32::MakePictureBox(window, "title", kTitleBox);
    ui::win32::SetPicture(title, CroppedTo(Picture(res::kTitle), kTitleBox.width));

    pictureBox_ = ui::win32::MakePictureBox(window, "图片框1", kPictureBox);
    address_ = ui::win32::MakeSelectableText(window, "address", kAddressBox, std::string_view());

    int x = kAddressBox.x;
    for (input::KeyPair pair : input::kAllKeyPairs) {
        HWND toggle = ui::win32::MakeToggle(
            window, std::string("pair_") + std::string(input::KeyPairName(pair)),
            Box{x, kPairRowY, kPairWidth, kPairHeight}, KeyPairShortLabel(pair),
            [this, pair] { ChooseKeyPair(pair); });
        pairToggles_.push_back(toggle);
        x += kPairWidth + kPairGap;
    }
    pairHint_ = ui::win32::MakeLabel(window, "pair_hint", kPairHintBox, std::string_view(),
                                     TextAlign::Centre);

    scanHint_ = ui::win32::MakeFrame(window, "外形框_提示扫描", kHintFrame);
    scanHintLabel_ =
        ui::win32::MakeLabel(scanHint_, "标签2", kScanHintLabel, texts.scanHint, TextAlign::Centre);

    controlHint_ = ui::win32::MakeFrame(window, "外形框_提示可以控制", kHintFrame);
    statusLabel_ = ui::win32::MakeLabel(controlHint_, "标签_提示可以操作", kStatusLabel,
                                        std::string_view(), TextAlign::Centre);
    MakeButton(controlHint_, "图形按钮_断开连接", 0, kDisconnectY, texts.disconnectButton,
               [this] { Disconnect(); });
    // A second device, or the phone after a reload, scans the code again.
    showCode_ =
        ui::win32::MakeLinkLabel(controlHint_, "showCode", kShowCodeLink, texts.showCodeAgain,
                                 std::string(), [this] { ToggleCode(); });
    ui::win32::SetVisible(controlHint_, false);

    keyTarget_ = ui::win32::MakeLabel(window, "key_target", kKeyTargetBox, std::string_view(),
                                      TextAlign::Centre);
    ui::win32::SetOneLine(keyTarget_, false);

    // Help opens the help window and nothing else.
    ui::win32::MakeLinkLabel(window, "超级链接框2", kHelpLink, texts.helpLink, std::string(),
                             [this] { ShowHelp(); });
    if (!webAddress_.empty())
        ui::win32::MakeLinkLabel(window, "超级链接框1", kPraiseLink, texts.praiseLink, webAddress_,
                                 nullptr);
    ShowKeyPair();

    form_->onClose = [this] {
        RunExitCleanup();
        return true;
    };

    handle_ = backend_.AdoptNative(window);
    pictureBoxHandle_ = backend_.AdoptNative(pictureBox_);
    ui::SetProperty(handle_, kSelfProperty, reinterpret_cast<std::intptr_t>(this));
    previousProcedure_ = ui::SetWindowProcedure(handle_, &MainWindow::Procedure);
    // The context menu (right click anywhere in the window, or the menu key)
    // is a native message that the toolkit layer does not pass on.
    SetPropW(window, L"ClickvaneContextMenu", this);
    previousNativeProcedure_ = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
        window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&MainWindow::ContextMenuProcedure)));
}

MainWindow::~MainWindow() {
    controller_.SetPressWaker(nullptr);
    controller_.SetKeyPairListener(nullptr);
    if (form_->Handle() != nullptr) {
        ui::SetTimer(handle_, mainwindow::kWatcherTimer, 0);
        ui::SetTimer(handle_, mainwindow::kCommandTimer, 0);
        code_.RemoveFromWindow(pictureBoxHandle_);
        ui::RemoveProperty(handle_, kSelfProperty);
    }
    form_.reset();
}

HWND MainWindow::Native() const {
    return form_->Handle();
}

LRESULT CALLBACK MainWindow::ContextMenuProcedure(HWND window, UINT message, WPARAM wparam,
                                                  LPARAM lparam) {
    auto* main = static_cast<MainWindow*>(GetPropW(window, L"ClickvaneContextMenu"));
    if (main == nullptr)
        return DefWindowProcW(window, message, wparam, lparam);
    WNDPROC previous = main->previousNativeProcedure_;
    if (message == kPressesWaiting) {
        main->controller_.RunPendingPresses();
        return 0;
    }
    if (message == WM_CONTEXTMENU) {
        POINT at{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
        if (lparam == -1) {  // from the keyboard: at the window's corner
            at = POINT{0, 0};
            ClientToScreen(window, &at);
        }
        HMENU menu = main->BuildContextMenu();
        UINT command = static_cast<UINT>(TrackPopupMenu(
            menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x, at.y, 0, window, nullptr));
        DestroyMenu(menu);
        std::size_t count = std::size(input::kAllKeyPairs);
        if (command >= kKeyPairCommand && command < kKeyPairCommand + count)
            main->ChooseKeyPair(input::kAllKeyPairs[command - kKeyPairCommand]);
        return 0;
    }
    if (message == WM_NCDESTROY) {
        main->controller_.SetPressWaker(nullptr);
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
        RemovePropW(window, L"ClickvaneContextMenu");
    }
    return CallWindowProcW(previous, window, message, wparam, lparam);
}

HMENU MainWindow::BuildContextMenu() const {
    HMENU menu = CreatePopupMenu();
    UINT command = kKeyPairCommand;
    for (input::KeyPair pair : input::kAllKeyPairs) {
        std::string_view text = pair == input::KeyPair::LeftRight ? Texts().keyPairLeftRight
                                : pair == input::KeyPair::PageUpPageDown
                                    ? Texts().keyPairPageUpPageDown
                                    : Texts().keyPairUpDown;
        UINT flags = MF_STRING | (pair == controller_.keyPair() ? MF_CHECKED : MF_UNCHECKED);
        AppendMenuW(menu, flags, command++, ui::win32::Widen(text).c_str());
    }
    if (!keyBackend_.empty()) {
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(menu, MF_STRING | MF_GRAYED, 0,
                    ui::win32::Widen(std::string(Texts().keyBackend) + keyBackend_).c_str());
        for (const std::string& refusal : keyRefusals_)
            AppendMenuW(menu, MF_STRING | MF_GRAYED, 0, ui::win32::Widen(refusal).c_str());
    }
    return menu;
}

void MainWindow::ChooseKeyPair(input::KeyPair pair) {
    controller_.SetKeyPair(pair);
    ShowKeyPair();
    if (onKeyPairChosen)
        onKeyPairChosen(pair);
}

void MainWindow::ShowKeyPair() {
    const input::KeyPair current = controller_.keyPair();
    for (std::size_t i = 0; i < pairToggles_.size() && i < std::size(input::kAllKeyPairs); ++i)
        ui::win32::SetChecked(pairToggles_[i], input::kAllKeyPairs[i] == current);
    ui::win32::SetText(pairHint_, KeyPairHint(current));
}

void MainWindow::SetKeyStatus(std::string_view backend, const std::vector<std::string>& refusals) {
    keyBackend_ = std::string(backend);
    keyRefusals_ = refusals;
    if (backend == "none") {
        std::string text(Texts().noKeys);
        for (const std::string& refusal : refusals) text += "\r\n" + refusal;
        ui::win32::SetText(scanHintLabel_, text);
    }
}

std::intptr_t MainWindow::Procedure(ui::WindowHandle window, const ui::Message& message) {
    std::optional<std::intptr_t> self = ui::GetProperty(window, kSelfProperty);
    if (!self)
        return ui::DefaultWindowProcedure(window, message);
    auto* main = reinterpret_cast<MainWindow*>(*self);
    if (message.kind == ui::MessageKind::Timer) {
        if (message.wparam == mainwindow::kWatcherTimer && !main->busy_)
            main->OnWatcherTimer();
        if (message.wparam == mainwindow::kCommandTimer)
            main->OnCommandTimer();
        return 0;
    }
    return ui::CallWindowProcedure(main->previousProcedure_, window, message);
}

void MainWindow::Create() {
    ui::SetTimer(handle_, mainwindow::kCommandTimer, RemoteController::kCommandTimerMillis);
    // A press from the phone is made on this thread as soon as it is queued:
    // a worker thread posts a message to the window.
    HWND native = form_->Handle();
    controller_.SetPressWaker([native] { PostMessageW(native, kPressesWaiting, 0, 0); });
    controller_.SetKeyPairListener([this](input::KeyPair pair) { ChooseKeyPair(pair); });
    Startup();
    // The slide show keeps the keyboard focus: taps would otherwise press
    // their keys into this window.
    form_->ShowCentred(nullptr, false);
    ShowKeyTarget();
}

void MainWindow::Startup() {
    ApplyStartup(controller_.Startup());
}

void MainWindow::ApplyStartup(const StartupResult& result) {
    using namespace mainwindow;
    form_->SetTitle(kCaption);
    ui::win32::SetVisible(controlHint_, false);
    ui::win32::SetVisible(scanHint_, true);
    SetStatus(Texts().connectedText);
    ui::win32::SetText(scanHintLabel_, Texts().scanHint);
    if (!result.serverStarted) {
        // The reason in the window, and no code: a code would lead the phone
        // to whatever else answers on that port.
        const std::string why =
            input::ComposeMessage(Texts().programError, {DescribeStartFailure(result)});
        std::fprintf(stderr, "%s\n", why.c_str());
        code_.RemoveFromWindow(pictureBoxHandle_);
        ui::win32::SetPicture(pictureBox_, Bitmap());
        ui::win32::SetText(address_, std::string());
        ui::win32::SetText(scanHintLabel_, why);
        state_ = State::NoNetwork;
        ui::SetTimer(handle_, kWatcherTimer, 0);
        return;
    }
    ui::win32::SetText(address_, result.noNetwork ? std::string() : result.addressText);

    if (result.noNetwork) {
        code_.RemoveFromWindow(pictureBoxHandle_);
        ShowPicture(Texts().noNetworkPicture);
        state_ = State::NoNetwork;
    } else {
        code_.Encode(result.addressText, std::nullopt, kCodeVersion, kCodeLevel, -1, std::nullopt,
                     std::nullopt, std::nullopt, 0, 0, 0, 0);
        ShowCode();
        state_ = State::Scan;
    }
    codeShownConnected_ = false;
    ui::win32::SetText(showCode_, Texts().showCodeAgain);
    ui::SetTimer(handle_, kWatcherTimer,
                 static_cast<std::uint32_t>(controller_.watcherPeriodMillis()));
}

void MainWindow::ShowCode() {
    ui::win32::SetPicture(pictureBox_, Bitmap());
    std::span<const uint8_t> fill = GetResourceView(res::kFill);
    code_.ShowOnWindow(pictureBoxHandle_, 0, std::nullopt, mainwindow::kPictureBoxSize, fill,
                       mainwindow::kPictureBoxSize, mainwindow::kPictureBoxSize, 0, 0,
                       std::nullopt);
}

void MainWindow::ToggleCode() {
    if (state_ != State::Connected)
        return;
    codeShownConnected_ = !codeShownConnected_;
    if (codeShownConnected_) {
        ShowCode();
    } else {
        code_.RemoveFromWindow(pictureBoxHandle_);
        ShowPicture(res::kConnected);
    }
    ui::win32::SetText(showCode_,
                       codeShownConnected_ ? Texts().hideCodeAgain : Texts().showCodeAgain);
}

void MainWindow::ShowKeyTarget() {
    const std::optional<os::KeyTarget> target = controller_.CurrentKeyTarget();
    if (target == shownTarget_)
        return;
    shownTarget_ = target;
    std::string text;
    if (target && target->own) {
        text = std::string(Texts().clickYourSlideShow);
    } else if (target) {
        text = input::ComposeMessage(
            Texts().keysGoTo,
            {target->title.empty() ? std::string(Texts().untitledWindow) : target->title});
    }
    // Clickvane's own window in bold: the one case the presenter must act on.
    ui::win32::SetOneLine(keyTarget_, target && target->own);
    ui::win32::SetText(keyTarget_, text);
}

void MainWindow::SetStatus(std::string_view text) {
    ui::win32::SetText(statusLabel_, WithoutLeadingBreaks(text));
}

void MainWindow::ShowPicture(std::string_view resource) {
    ui::win32::SetPicture(pictureBox_, Picture(resource));
}

void MainWindow::OnWatcherTimer() {
    if (!controller_.OnWatcherTimer())
        return;
    code_.RemoveFromWindow(pictureBoxHandle_);
    ShowPicture(res::kConnected);
    ui::win32::SetVisible(controlHint_, true);
    ui::win32::SetVisible(scanHint_, false);
    ui::SetTimer(handle_, mainwindow::kWatcherTimer, 0);
    state_ = State::Connected;
}

void MainWindow::OnCommandTimer() {
    controller_.OnCommandTimer();
    ShowKeyTarget();
}

void MainWindow::Disconnect() {
    if (closed_)
        return;
    ShowPicture(res::kDisconnected);
    SetStatus(Texts().disconnectingText);
    ui::win32::SetVisible(statusLabel_, true);
    // The whole passage runs inside this click: paint the waiting state now so
    // the user sees it while the server stops.
    RedrawWindow(form_->Handle(), nullptr, nullptr,
                 RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    busy_ = true;
    const StartupResult& result = controller_.Disconnect();
    busy_ = false;
    ApplyStartup(result);
    if (closeRequested_)
        Close();
}

void MainWindow::PumpMessages() {
    // Painting, timers and messages sent or posted by the system, but no
    // keyboard or mouse input: a click must not start another handler inside
    // the one that is waiting.
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0,
                        PM_REMOVE | PM_QS_PAINT | PM_QS_POSTMESSAGE | PM_QS_SENDMESSAGE)) {
        if (message.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void MainWindow::Minimize() {
    form_->Minimize();
}

void MainWindow::Close() {
    // A close asked for while a disconnect is stopping or starting the server
    // runs once that has finished.
    if (busy_) {
        closeRequested_ = true;
        return;
    }
    if (form_->Handle() != nullptr)
        SendMessageW(form_->Handle(), WM_CLOSE, 0, 0);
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

void MainWindow::RunExitCleanup() {
    if (cleanedUp_)
        return;
    cleanedUp_ = true;
    form_->Hide();
    ui::SetTimer(handle_, mainwindow::kWatcherTimer, 0);
    ui::SetTimer(handle_, mainwindow::kCommandTimer, 0);
    busy_ = true;
    controller_.Shutdown();
    busy_ = false;
    closed_ = true;
    if (onClosed)
        onClosed();
}

}  // namespace clickvane
