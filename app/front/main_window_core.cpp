/*
 * Runs the main window's events between the controller, which does the work, and the model, which
 * decides what is shown. Attach puts Procedure in front of the window's own procedure, Begin
 * starts the command timer and the server, and timer messages then come back through Procedure. A
 * start, a connection or a disconnect changes the model, and Show draws the resulting Screen. The
 * model's busy flag holds back the watcher and a close while the server stops or restarts. A view
 * calls Attach before Begin, and Detach before its controls go.
 */
#include "app/front/main_window_core.h"

#include <cstdio>
#include <span>

#include "res/resources.h"

namespace clickvane {
namespace {

// The window property under which the procedure finds its window.
constexpr std::string_view kSelfProperty = "ClickvaneMainWindow";

}  // namespace

MainWindowCore::MainWindowCore(RemoteController& controller) : controller_(controller) {}

// The listener set in Begin captures this, so it must be gone before the object is. The controller
// therefore has to outlive the window.
MainWindowCore::~MainWindowCore() {
    controller_.SetPressWaker(nullptr);
    controller_.SetKeyPairListener(nullptr);
}

void MainWindowCore::Attach(ui::WindowHandle window, ui::WindowHandle pictureBox) {
    handle_ = window;
    pictureBoxHandle_ = pictureBox;
    // The property goes on before the procedure is replaced, because Procedure finds its object
    // through it; a message arriving in between still reaches the old procedure.
    ui::SetProperty(handle_, kSelfProperty, reinterpret_cast<std::intptr_t>(this));
    previousProcedure_ = ui::SetWindowProcedure(handle_, &MainWindowCore::Procedure);
}

void MainWindowCore::Detach() {
    controller_.SetPressWaker(nullptr);
    controller_.SetKeyPairListener(nullptr);
    ui::SetTimer(handle_, mainwindow::kWatcherTimer, 0);
    ui::SetTimer(handle_, mainwindow::kCommandTimer, 0);
    code_.RemoveFromWindow(pictureBoxHandle_);
    // From here Procedure no longer finds this object and hands messages to the default procedure,
    // so none reaches a view that is being taken down.
    ui::RemoveProperty(handle_, kSelfProperty);
}

std::intptr_t MainWindowCore::Procedure(ui::WindowHandle window, const ui::Message& message) {
    std::optional<std::intptr_t> self = ui::GetProperty(window, kSelfProperty);
    if (!self)
        return ui::DefaultWindowProcedure(window, message);
    auto* main = reinterpret_cast<MainWindowCore*>(*self);
    if (message.kind == ui::MessageKind::Timer) {
        // Watcher ticks are dropped while the server stops or starts, since a connection seen then
        // would switch the screen in the middle of the change. Command ticks have no such check.
        if (message.wparam == mainwindow::kWatcherTimer && !main->model_.IsBusy())
            main->OnWatcherTimer();
        if (message.wparam == mainwindow::kCommandTimer)
            main->OnCommandTimer();
        return 0;
    }
    return ui::CallWindowProcedure(main->previousProcedure_, window, message);
}

// The timer and the listener are in place before Startup, whose result draws the first screen.
void MainWindowCore::Begin() {
    ui::SetTimer(handle_, mainwindow::kCommandTimer, RemoteController::kCommandTimerMillis);
    controller_.SetKeyPairListener([this](input::KeyPair pair) { ChooseKeyPair(pair); });
    Startup();
}

void MainWindowCore::Show(const MainWindowModel::Screen& screen) {
    // The view first: it clears the picture box, then the code goes over it.
    DrawScreen(screen);
    if (screen.code) {
        // The code is encoded afresh at each showing, from the controller's current address, so
        // after a disconnect it carries the new one.
        code_.Encode(controller_.addressText(), std::nullopt, mainwindow::kCodeVersion,
                     mainwindow::kCodeLevel, -1, std::nullopt, std::nullopt, std::nullopt, 0, 0, 0,
                     0);
        std::span<const uint8_t> fill = GetResourceView(res::kFill);
        code_.ShowOnWindow(pictureBoxHandle_, 0, std::nullopt, mainwindow::kPictureBoxSize, fill,
                           mainwindow::kPictureBoxSize, mainwindow::kPictureBoxSize, 0, 0,
                           std::nullopt);
    } else {
        code_.RemoveFromWindow(pictureBoxHandle_);
    }
}

void MainWindowCore::Startup() {
    Started(controller_.Startup());
}

void MainWindowCore::Started(const StartupResult& result) {
    const MainWindowModel::Screen& screen = model_.Started(result);
    Show(screen);
    // A period of 0 stops the timer. After a failed start watching is false, so a watcher left
    // from an earlier start ends here.
    ui::SetTimer(
        handle_, mainwindow::kWatcherTimer,
        screen.watching ? static_cast<std::uint32_t>(controller_.watcherPeriodMillis()) : 0);
}

void MainWindowCore::OnWatcherTimer() {
    if (!controller_.OnWatcherTimer())
        return;
    // The watcher has done its work once a phone is connected; it starts again in Started, after
    // the next disconnect.
    ui::SetTimer(handle_, mainwindow::kWatcherTimer, 0);
    Show(model_.Connected());
}

void MainWindowCore::OnCommandTimer() {
    controller_.OnCommandTimer();
    ShowKeyTarget(controller_.CurrentKeyTarget());
}

// Called at each command tick, but the model returns a line only when the target has changed, so
// the window is not redrawn for nothing.
void MainWindowCore::ShowKeyTarget(const std::optional<os::KeyTarget>& target) {
    if (std::optional<MainWindowModel::KeyTargetLine> line = model_.KeyTargetChanged(target))
        DrawKeyTarget(*line);
}

void MainWindowCore::Disconnect() {
    if (model_.IsClosed())
        return;
    Show(model_.Disconnecting());
    // The whole passage runs inside this click: paint the waiting state now so
    // the user sees it while the server stops.
    PaintNow();
    // Set after the waiting state is painted and cleared before Started. A Close that arrives in
    // between is remembered by the model and carried out at the end of this method, once the new
    // start has been shown.
    model_.SetBusy(true);
    const StartupResult& result = controller_.Disconnect();
    model_.SetBusy(false);
    Started(result);
    // The terminal the window was started from shows every new address too.
    if (result.serverStarted && !result.noNetwork) {
        std::fprintf(stdout, "%s\n",
                     input::ComposeMessage(Texts().newAddressLine, {result.addressText}).c_str());
        // Output to a pipe or a file is buffered, so without the flush the new address could stay
        // unseen for long.
        std::fflush(stdout);
    }
    if (model_.CloseWaiting())
        Close();
}

void MainWindowCore::Close() {
    if (model_.MayClose())
        CloseWindow();
}

void MainWindowCore::ToggleCode() {
    if (model_.ToggleCode())
        Show(model_.CurrentScreen());
}

// Choices from the window and from the terminal both pass through here, so the controller, the
// mark in the window and the callback stay in step.
void MainWindowCore::ChooseKeyPair(input::KeyPair pair) {
    controller_.SetKeyPair(pair);
    DrawKeyPair(pair);
    if (onKeyPairChosen)
        onKeyPairChosen(pair);
}

void MainWindowCore::SetKeyStatus(std::string_view backend,
                                  const std::vector<std::string>& refusals) {
    model_.SetKeyStatus(backend, refusals);
    DrawKeyStatus();
}

// BeginCleanup lets the first call through and turns later ones away. The window is hidden and the
// timers stopped before the server goes down, so no tick is set off for a controller that is
// shutting down. Closed comes before onClosed, so the callback already finds IsClosed() true.
void MainWindowCore::RunExitCleanup() {
    if (!model_.BeginCleanup())
        return;
    HideWindow();
    ui::SetTimer(handle_, mainwindow::kWatcherTimer, 0);
    ui::SetTimer(handle_, mainwindow::kCommandTimer, 0);
    model_.SetBusy(true);
    controller_.Shutdown();
    model_.SetBusy(false);
    model_.Closed();
    if (onClosed)
        onClosed();
}

}  // namespace clickvane
