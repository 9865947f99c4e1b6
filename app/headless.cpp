#include "app/headless.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "app/remote_controller.h"
#include "app/terminal_qr.h"
#include "app/user_settings.h"
#include "app/window_texts.h"

namespace clickvane {

namespace {

using Clock = std::chrono::steady_clock;

void Print(std::FILE* out, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), out);
    std::fflush(out);
}

// A timer on the calling thread: due every period from its start, never
// firing twice to catch up after a late wake-up.
struct Ticker {
    Clock::time_point next;
    int periodMillis = 0;

    void Restart(int period, Clock::time_point now) {
        periodMillis = period;
        next = now + std::chrono::milliseconds(period);
    }
    bool Due(Clock::time_point now) {
        if (periodMillis <= 0 || now < next) return false;
        next += std::chrono::milliseconds(periodMillis);
        if (next <= now) next = now + std::chrono::milliseconds(periodMillis);
        return true;
    }
};

}  // namespace

int RunHeadless(const CommandLine& line) {
    // The signals are taken from a descriptor so that the clean-up runs on this
    // thread, between ticks, never inside a signal handler.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    if (pthread_sigmask(SIG_BLOCK, &signals, nullptr) != 0) return 1;
    // A reader that goes away (clickvane --headless | head) must not end the
    // program in the middle of a key press or before the clean-up.
    signal(SIGPIPE, SIG_IGN);
    int signalFd = signalfd(-1, &signals, SFD_CLOEXEC);
    if (signalFd < 0) {
        Print(stderr, std::string(Texts().cannotWatchSignals) + "\n");
        return 1;
    }

    std::string settingsFolder = UserConfigFolder();
    auto choice = input::ChooseKeyBackend(line.keys, KeyBackendPlacesFor(settingsFolder));
    Print(stderr, choice.report + "\n");
    if (!choice.injector) {
        close(signalFd);
        return 1;
    }

    ControllerOptions options = ControllerOptionsFor(line);
    options.keyPair = ResolveKeyPair(line.keyPair, settingsFolder);
    RemoteController controller(*choice.injector, options);

    const StartupResult& start = controller.Startup();
    if (!start.serverStarted) {
        Print(stderr, input::ComposeMessage(Texts().programError, {start.failure}) + "\n");
        controller.Shutdown();
        close(signalFd);
        return 1;
    }
    if (start.noNetwork) {
        // The path with the secret, for a client on this computer.
        Print(stdout, WithPort(Texts().noNetworkLine, start.port) + " (/" + controller.secret() + "/)\n");
    } else {
        Print(stdout, start.addressText + "\n");
        Print(stdout, AddressQrForTerminal(start.addressText));
    }

    auto now = Clock::now();
    Ticker commandTimer, watcher;
    commandTimer.Restart(RemoteController::kCommandTimerMillis, now);
    watcher.Restart(controller.watcherPeriodMillis(), now);

    while (true) {
        now = Clock::now();
        auto wake = commandTimer.next;
        if (watcher.periodMillis > 0) wake = std::min(wake, watcher.next);
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count();
        pollfd fd{signalFd, POLLIN, 0};
        int ready = poll(&fd, 1, static_cast<int>(std::max<long long>(0, wait)));
        if (ready > 0) {
            signalfd_siginfo info{};
            if (read(signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) break;
        }
        now = Clock::now();
        if (commandTimer.Due(now)) controller.OnCommandTimer();
        if (watcher.Due(now) && controller.OnWatcherTimer()) {
            Print(stdout, std::string(Texts().phoneConnectedLine) + "\n");
            watcher.Restart(controller.watcherPeriodMillis(), now);
        }
    }
    controller.Shutdown();
    close(signalFd);
    return 0;
}

}  // namespace clickvane
