#include "app/front/terminal/headless.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "app/front/key_pair_guide.h"
#include "app/front/start_failure.h"
#include "app/front/terminal/loop_waiter.h"
#include "app/remote/remote_controller.h"
#include "app/services/stop_requests.h"
#include "app/front/terminal/terminal_qr.h"
#include "app/services/user_settings.h"
#include "app/front/window_texts.h"
#include "platform/os/focus.h"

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
        if (periodMillis <= 0 || now < next)
            return false;
        next += std::chrono::milliseconds(periodMillis);
        if (next <= now)
            next = now + std::chrono::milliseconds(periodMillis);
        return true;
    }
};

void PrintKeyPair(input::KeyPair pair) {
    Print(stdout,
          input::ComposeMessage(Texts().keyPairLine, {KeyPairTitle(pair), KeyPairPrograms(pair)}) +
              "\n");
}

}  // namespace

std::string KeyTargetLine(const os::KeyTarget& target) {
    if (target.own)
        return std::string(Texts().clickYourSlideShow);
    return input::ComposeMessage(Texts().keysGoTo,
                                 {target.title.empty() ? Texts().untitledWindow : target.title});
}

int RunHeadless(const CommandLine& line) {
    // Stop requests wait for this thread, so that the clean-up runs here,
    // between ticks.
    StopRequests stop;
    if (!stop.ok()) {
        Print(stderr, std::string(Texts().cannotWatchSignals) + "\n");
        return 1;
    }

    std::string settingsFolder = UserConfigFolder();
    auto choice = input::ChooseKeyBackend(line.keys, KeyBackendPlacesFor(settingsFolder));
    Print(stderr, choice.report + "\n");
    if (!choice.injector) {
        // A backend asked for by name that cannot work ends the program;
        // without a wish it goes on, showing each tap as --keys print does,
        // and says so loudly.
        if (line.keys)
            return 1;
        Print(stderr, std::string(Texts().tapsOnlyShown) + "\n");
        choice.injector = input::OpenPrint(stdout);
    }

    ControllerOptions options = ControllerOptionsFor(line);
    options.keyPair = ResolveKeyPair(line.keyPair, settingsFolder);
    RemoteController controller(*choice.injector, options);
    // The phone's presses wake the loop below, which presses them at once.
    LoopWaiter waiter(stop);
    controller.SetPressWaker(waiter.Waker());
    os::KeyTargetReader keyTarget;
    controller.SetKeyTargetSource([&keyTarget] { return keyTarget.Read(); });

    const StartupResult& start = controller.Startup();
    if (!start.serverStarted) {
        Print(stderr,
              input::ComposeMessage(Texts().programError, {DescribeStartFailure(start)}) + "\n");
        controller.Shutdown();
        return 1;
    }
    if (start.noNetwork) {
        // The path with the secret, for a client on this computer.
        Print(stdout,
              WithPort(Texts().noNetworkLine, start.port) + " (/" + controller.secret() + "/)\n");
    } else {
        PrintAddressWithCode(stdout, start.addressText);
    }
    // The pair in use now and at every change, and where the keys go whenever
    // that changes.
    input::KeyPair shownPair = controller.keyPair();
    PrintKeyPair(shownPair);
    std::optional<os::KeyTarget> shownTarget;
    auto showKeyTarget = [&] {
        auto target = controller.CurrentKeyTarget();
        if (target == shownTarget)
            return;
        shownTarget = target;
        if (target)
            Print(stdout, KeyTargetLine(*target) + "\n");
    };
    showKeyTarget();

    auto now = Clock::now();
    Ticker commandTimer, watcher;
    commandTimer.Restart(RemoteController::kCommandTimerMillis, now);
    watcher.Restart(controller.watcherPeriodMillis(), now);

    while (true) {
        now = Clock::now();
        auto wake = commandTimer.next;
        if (watcher.periodMillis > 0)
            wake = std::min(wake, watcher.next);
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count();
        if (waiter.WaitFor(static_cast<int>(std::max<long long>(0, wait))) ==
            LoopWaiter::Woken::Stop)
            break;
        controller.RunPendingPresses();
        now = Clock::now();
        if (commandTimer.Due(now)) {
            controller.OnCommandTimer();
            if (controller.keyPair() != shownPair)
                PrintKeyPair(shownPair = controller.keyPair());
            showKeyTarget();
        }
        if (watcher.Due(now) && controller.OnWatcherTimer()) {
            Print(stdout, std::string(Texts().phoneConnectedLine) + "\n");
            watcher.Restart(controller.watcherPeriodMillis(), now);
        }
    }
    controller.SetPressWaker(nullptr);
    controller.Shutdown();
    stop.Finished();
    return 0;
}

}  // namespace clickvane
