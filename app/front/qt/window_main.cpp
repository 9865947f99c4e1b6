#include "app/front/window_main.h"

#include "app/front/qt/main_window.h"
#include "app/front/window_run.h"
#include "app/front/window_texts.h"
#include "net/tcp/tcp_server.h"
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

    ui::QtBackend backend;
    WindowRun run(line, backend, &MainWindow::PumpMessages);
    if (!run.ok()) {
        close(signalFd);
        return 1;
    }
    int status = 0;
    {
        MainWindow window(run.controller(), backend);
        run.Attach(window);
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
        run.PrintAddress();
        status = app.exec();
        window.Close();  // when the loop ended some other way
    }
    close(signalFd);
    return status;
}

}  // namespace clickvane
