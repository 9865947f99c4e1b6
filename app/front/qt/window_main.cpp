#include "app/front/window_main.h"

#include "app/front/key_pair_guide.h"
#include "app/front/qt/main_window.h"
#include "app/remote/remote_controller.h"
#include "app/services/user_settings.h"
#include "app/front/window_texts.h"
#include "net/tcp/tcp_server.h"
#include "platform/os/focus.h"
#include "platform/ui/qt/qt_backend.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace clickvane {

int RunWindow(const CommandLine& line, int argc, char** argv) {
    // Blocked before any thread starts, so that every thread leaves the
    // signals to the descriptor read on the GUI thread. SIGHUP (the terminal
    // that started the window closed) stops as cleanly as the other two.
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGHUP);
    if (pthread_sigmask(SIG_BLOCK, &blocked, nullptr) != 0)
        return 1;
    int signalFd = signalfd(-1, &blocked, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signalFd < 0) {
        std::fprintf(stderr, "%s\n", std::string(Texts().cannotWatchSignals).c_str());
        return 1;
    }

    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("clickvane"));
    app.setDesktopFileName(QStringLiteral("clickvane"));
    app.setQuitOnLastWindowClosed(false);

    std::string settingsFolder = UserConfigFolder();
    auto choice = input::ChooseKeyBackend(line.keys, KeyBackendPlacesFor(settingsFolder));
    std::fprintf(stderr, "%s\n", choice.report.c_str());
    // A backend asked for by name that cannot work ends the program; without a
    // wish the window opens and says on screen that no key can be pressed.
    if (!choice.injector && line.keys) {
        close(signalFd);
        return 1;
    }
    if (!choice.injector)
        choice.injector = input::OpenNone();

    SetPumpMessagesHook(&MainWindow::PumpMessages);
    ui::QtBackend backend;
    ui::UiBackend* previousBackend = ui::InstallBackend(&backend);
    int status = 0;
    {
        ControllerOptions options = ControllerOptionsFor(line);
        options.keyPair = ResolveKeyPair(line.keyPair, settingsFolder);
        RemoteController controller(*choice.injector, options);
        os::KeyTargetReader keyTarget;
        controller.SetKeyTargetSource([&keyTarget] { return keyTarget.Read(); });
        MainWindow window(controller, backend);
        window.SetKeyStatus(choice.injector->Name(), choice.refusals);
        window.onKeyPairChosen = [&settingsFolder](input::KeyPair pair) {
            SaveKeyPair(settingsFolder, pair);
            std::fprintf(stdout, "%s\n",
                         input::ComposeMessage(Texts().keyPairLine,
                                               {KeyPairTitle(pair), KeyPairPrograms(pair)})
                             .c_str());
            std::fflush(stdout);
        };
        window.onClosed = [&app] { QTimer::singleShot(0, &app, &QCoreApplication::quit); };

        // Starting the server keeps window messages flowing (see the pump hook),
        // so a signal watched from before Create() would close the window in the
        // middle of its start, outside the event loop, where quitting is lost.
        // Watched from here on, a signal that came during the start is still
        // waiting in the descriptor and closes the window once the loop runs.
        window.Create();
        QSocketNotifier signalNotifier(signalFd, QSocketNotifier::Read);
        QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [&window, signalFd] {
            signalfd_siginfo info{};
            while (read(signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            }
            window.Close();
        });
        if (!controller.noNetwork())
            std::fprintf(stdout, "%s\n", controller.addressText().c_str());
        std::fflush(stdout);
        status = app.exec();
        window.Close();  // when the loop ended some other way
    }
    ui::InstallBackend(previousBackend);
    close(signalFd);
    return status;
}

}  // namespace clickvane
