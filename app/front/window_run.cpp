/*
 * Builds what a window's message loop needs and takes it down in the reverse order. Callers check
 * ok before they use the controller, Attach or PrintAddress, because all three rely on controller_
 * being filled.
 */
#include "app/front/window_run.h"

#include <cstdio>

#include "app/front/key_pair_guide.h"
#include "app/front/window_texts.h"
#include "app/services/user_settings.h"

namespace clickvane {

WindowRun::WindowRun(const CommandLine& line, ui::UiBackend& backend, PumpMessagesHook pump)
    : settingsFolder_(UserConfigFolder()) {
    choice_ = input::ChooseKeyBackend(line.keys, KeyBackendPlacesFor(settingsFolder_));
    std::fprintf(stderr, "%s\n", choice_.report.c_str());
    // Leaves controller_ empty, which is what ok reports; no ui backend has been installed at this
    // point.
    if (!choice_.injector && line.keys)
        return;
    // The injector is dereferenced below and in Attach, so it must not stay null.
    if (!choice_.injector)
        choice_.injector = input::OpenNone();
    ControllerOptions options = ControllerOptionsFor(line);
    options.keyPair = ResolveKeyPair(line.keyPair, settingsFolder_);
    controller_.emplace(*choice_.injector, options);
    // Where the keys go: the foreground window, for the window and the phone.
    controller_->SetKeyTargetSource([this] { return keyTarget_.Read(); });
    SetPumpMessagesHook(pump);
    previousBackend_ = ui::InstallBackend(&backend);
}

WindowRun::~WindowRun() {
    // After an early return of the constructor previousBackend_ is still null and must not be
    // installed.
    if (!controller_)
        return;
    // The controller stops while the backend it ran with is still installed.
    controller_.reset();
    ui::InstallBackend(previousBackend_);
}

void WindowRun::Attach(MainWindowCore& window) {
    window.SetKeyStatus(choice_.injector->Name(), choice_.refusals);
    window.onKeyPairChosen = [this](input::KeyPair pair) {
        SaveKeyPair(settingsFolder_, pair);
        std::fprintf(
            stdout, "%s\n",
            input::ComposeMessage(Texts().keyPairLine, {KeyPairTitle(pair), KeyPairPrograms(pair)})
                .c_str());
        // Output to a pipe or a file is buffered, so without the flush the line could appear much
        // later.
        std::fflush(stdout);
    };
}

void WindowRun::PrintAddress() {
    if (!controller_->noNetwork())
        std::fprintf(stdout, "%s\n", controller_->addressText().c_str());
    std::fflush(stdout);
}

}  // namespace clickvane
