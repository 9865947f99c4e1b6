#include "app/front/win32/main_window_win.h"

#include <algorithm>
#include <iterator>

#include "app/front/key_pair_guide.h"
#include "app/front/win32/help_window_win.h"
#include "gfx/codec/codec.h"
#include "platform/ui/win32/windows_api.h"
#include "res/resources.h"

namespace clickvane {
namespace {

using ui::win32::TextAlign;

// The icon in the program's resources (see app/clickvane.rc).
constexpr int kIconResource = 1;
// Posted by a worker thread when the phone's presses wait for this thread.
constexpr UINT kPressesWaiting = WM_APP + 1;

constexpr const MainWindowLayout& kLayout = kMainWindowLayout;
constexpr Toolkit kToolkit = Toolkit::Win32;

ui::win32::Rect At(PerToolkit<Box> place) {
    const Box box = place.On(kToolkit);
    return ui::win32::Rect{box.x, box.y, box.width, box.height};
}

int At(PerToolkit<int> value) {
    return value.On(kToolkit);
}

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
    : MainWindowCore(controller), backend_(backend), webAddress_(std::move(webAddress)) {
    const WindowTexts& texts = Texts();
    form_ = std::make_unique<ui::win32::Form>(nullptr, "MainWindow", mainwindow::kFormCaption,
                                              mainwindow::kWidth, At(kLayout.height));
    HWND window = form_->Handle();
    form_->SetIcon(LoadProgramIcon(GetSystemMetrics(SM_CXICON)),
                   LoadProgramIcon(GetSystemMetrics(SM_CXSMICON)));

    // Children made first are on top of those made later; nothing overlaps,
    // but the buttons of the top edge come first all the same.
    MakeButton(window, "图形按钮_最小化", At(kLayout.minimizeX), 0, res::kMinimizeButton,
               [this] { Minimize(); });
    MakeButton(window, "图形按钮_关闭", At(kLayout.closeX), 0, res::kCloseButton,
               [this] { Close(); });
    HWND title = ui::win32::MakePictureBox(window, "title", At(kLayout.title));
    ui::win32::SetPicture(title, CroppedTo(Picture(res::kTitle), At(kLayout.title).width));

    pictureBox_ = ui::win32::MakePictureBox(window, "图片框1", At(kLayout.pictureBox));
    address_ =
        ui::win32::MakeSelectableText(window, "address", At(kLayout.address), std::string_view());

    ui::win32::Rect place = At(kLayout.firstPair);
    for (input::KeyPair pair : input::kAllKeyPairs) {
        HWND toggle = ui::win32::MakeToggle(
            window, std::string("pair_") + std::string(input::KeyPairName(pair)), place,
            KeyPairShortLabel(pair), [this, pair] { ChooseKeyPair(pair); });
        pairToggles_.push_back(toggle);
        place.x += At(kLayout.pairStep);
    }
    pairHint_ = ui::win32::MakeLabel(window, "pair_hint", At(kLayout.pairHint), std::string_view(),
                                     TextAlign::Centre);

    scanHint_ = ui::win32::MakeFrame(window, "外形框_提示扫描", At(kLayout.scanHint));
    scanHintLabel_ = ui::win32::MakeLabel(scanHint_, "标签2", At(kLayout.scanHintLabel),
                                          texts.scanHint, TextAlign::Centre);

    controlHint_ = ui::win32::MakeFrame(window, "外形框_提示可以控制", At(kLayout.controlHint));
    statusLabel_ = ui::win32::MakeLabel(controlHint_, "标签_提示可以操作", At(kLayout.statusLabel),
                                        std::string_view(), TextAlign::Centre);
    MakeButton(controlHint_, "图形按钮_断开连接", At(kLayout.disconnect).x,
               At(kLayout.disconnect).y, texts.disconnectButton, [this] { Disconnect(); });
    // A second device, or the phone after a reload, scans the code again.
    showCode_ =
        ui::win32::MakeLinkLabel(controlHint_, "showCode", At(kLayout.showCode),
                                 texts.showCodeAgain, std::string(), [this] { ToggleCode(); });
    ui::win32::SetVisible(controlHint_, false);

    keyTarget_ = ui::win32::MakeLabel(window, "key_target", At(kLayout.keyTarget),
                                      std::string_view(), TextAlign::Centre);
    ui::win32::SetOneLine(keyTarget_, false);

    // Help opens the help window and nothing else.
    ui::win32::MakeLinkLabel(window, "超级链接框2", At(kLayout.helpLink), texts.helpLink,
                             std::string(), [this] { ShowHelp(); });
    if (!webAddress_.empty())
        ui::win32::MakeLinkLabel(window, "超级链接框1", At(kLayout.praiseLink), texts.praiseLink,
                                 webAddress_, nullptr);
    DrawKeyPair(controller_.keyPair());

    form_->onClose = [this] {
        RunExitCleanup();
        return true;
    };

    Attach(backend_.AdoptNative(window), backend_.AdoptNative(pictureBox_));
    // The context menu (right click anywhere in the window, or the menu key)
    // is a native message that the toolkit layer does not pass on.
    SetPropW(window, L"ClickvaneContextMenu", this);
    previousNativeProcedure_ = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
        window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&MainWindow::ContextMenuProcedure)));
}

MainWindow::~MainWindow() {
    if (form_->Handle() != nullptr)
        Detach();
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
        UINT flags = MF_STRING | (pair == controller_.keyPair() ? MF_CHECKED : MF_UNCHECKED);
        AppendMenuW(menu, flags, command++, ui::win32::Widen(KeyPairMenuText(pair)).c_str());
    }
    const std::vector<std::string> lines = model_.KeyStatusLines();
    if (!lines.empty())
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    for (const std::string& line : lines)
        AppendMenuW(menu, MF_STRING | MF_GRAYED, 0, ui::win32::Widen(line).c_str());
    return menu;
}

void MainWindow::DrawKeyPair(input::KeyPair pair) {
    for (std::size_t i = 0; i < pairToggles_.size() && i < std::size(input::kAllKeyPairs); ++i)
        ui::win32::SetChecked(pairToggles_[i], input::kAllKeyPairs[i] == pair);
    ui::win32::SetText(pairHint_, KeyPairHint(pair));
}

void MainWindow::DrawKeyStatus() {
    ui::win32::SetText(scanHintLabel_, model_.CurrentScreen().scanHintText);
}

void MainWindow::Create() {
    // A press from the phone is made on this thread as soon as it is queued:
    // a worker thread posts a message to the window.
    HWND native = form_->Handle();
    controller_.SetPressWaker([native] { PostMessageW(native, kPressesWaiting, 0, 0); });
    Begin();
    // The slide show keeps the keyboard focus: taps would otherwise press
    // their keys into this window.
    form_->ShowCentred(nullptr, false);
    ShowKeyTarget(controller_.CurrentKeyTarget());
}

void MainWindow::DrawScreen(const MainWindowModel::Screen& screen) {
    form_->SetTitle(screen.title);
    // A start that failed says why where the scan hint stands.
    const bool failed = !screen.reason.empty();
    ui::win32::SetVisible(controlHint_, screen.controlHint);
    ui::win32::SetVisible(scanHint_, screen.scanHint || failed);
    ui::win32::SetText(statusLabel_, WithoutLeadingBreaks(screen.status));
    ui::win32::SetText(scanHintLabel_, failed ? screen.reason : screen.scanHintText);
    if (failed || screen.code)
        ui::win32::SetPicture(pictureBox_, Bitmap());
    else if (!screen.picture.empty())
        ui::win32::SetPicture(pictureBox_, Picture(screen.picture));
    ui::win32::SetText(address_, screen.address);
    // The show-code link sits in the connected status and shows with it.
    ui::win32::SetText(showCode_, screen.showCodeText);
}

void MainWindow::DrawKeyTarget(const MainWindowModel::KeyTargetLine& line) {
    // Clickvane's own window in bold: the one case the presenter must act on.
    ui::win32::SetOneLine(keyTarget_, line.own);
    ui::win32::SetText(keyTarget_, line.text);
}

void MainWindow::PaintNow() {
    RedrawWindow(form_->Handle(), nullptr, nullptr,
                 RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

void MainWindow::HideWindow() {
    form_->Hide();
}

void MainWindow::CloseWindow() {
    if (form_->Handle() != nullptr)
        SendMessageW(form_->Handle(), WM_CLOSE, 0, 0);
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

void MainWindow::ShowHelp() {
    HelpWindow help(form_->Handle());
    if (onHelpShown) {
        // Runs just before the modal loop; what it posts is handled inside it.
        HWND shown = help.Native();
        onHelpShown(shown);
    }
    help.ShowModal();
}

}  // namespace clickvane
