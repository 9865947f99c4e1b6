/*
 * Checks that a window can be shown and then runs the program inside a Qt event loop. RunWindow
 * sets things up in a fixed order: signals are blocked, the application is made, a key backend is
 * chosen, the UI backend is installed, and last come the controller and the window that use them.
 * Signals arrive through a descriptor watched by the loop, so they are handled as ordinary events
 * on the GUI thread. Teardown runs the other way round.
 */
#include "app/window_main.h"

#include "app/main_window.h"
#include "app/remote_controller.h"
#include "app/user_settings.h"
#include "net/tcp/tcp_server.h"
#include "platform/ui/qt/qt_backend.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <X11/Xlib.h>

#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace clickvane {
namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

}  // namespace

bool HasDisplay(std::string& why) {
    // A platform named explicitly is accepted without trying to connect.
    if (!Environment("QT_QPA_PLATFORM").empty()) return true;
    std::string wayland = Environment("WAYLAND_DISPLAY");
    if (!wayland.empty()) {
        // A bare name is looked up in the runtime folder: wayland-0 with /run/user/1000 gives
        // /run/user/1000/wayland-0. When no socket is there, the X display is still tried.
        std::string socket = wayland.front() == '/' ? wayland : Environment("XDG_RUNTIME_DIR") + "/" + wayland;
        struct stat info {};
        if (stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) return true;
    }
    std::string x11 = Environment("DISPLAY");
    if (x11.empty()) {
        why = "neither DISPLAY nor WAYLAND_DISPLAY names a display";
        return false;
    }
    // Qt ends the process when its platform cannot connect, so ask the X server first.
    Display* display = XOpenDisplay(x11.c_str());
    if (display == nullptr) {
        why = "the X display " + x11 + " does not answer";
        return false;
    }
    XCloseDisplay(display);
    return true;
}

int RunWindow(const CommandLine& line, int argc, char** argv) {
    // Blocked before any thread starts, so that every thread leaves the two
    // signals to the descriptor read on the GUI thread.
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGTERM);
    if (pthread_sigmask(SIG_BLOCK, &blocked, nullptr) != 0) return 1;
    // Non-blocking, so that the loop that drains the descriptor ends once no signal is left
    // instead of freezing the GUI thread.
    int signalFd = signalfd(-1, &blocked, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signalFd < 0) {
        std::fputs("clickvane: cannot watch for signals\n", stderr);
        return 1;
    }

    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("clickvane"));
    app.setDesktopFileName(QStringLiteral("clickvane"));
    // Quitting is left to onClosed below, not to Qt's count of open windows.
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
    // The controller takes the injector by reference, so an object must stand in even when no keys
    // can be pressed.
    if (!choice.injector) choice.injector = input::OpenNone();

    SetPumpMessagesHook(&MainWindow::PumpMessages);
    ui::QtBackend backend;
    ui::UiBackend* previousBackend = ui::InstallBackend(&backend);
    int status = 0;
    {
        // The inner block destroys the notifier, the window and the controller before the previous
        // backend is put back and the descriptor they use is closed.
        ControllerOptions options;
        options.fixedPort = line.port;
        if (line.idleTimeoutSeconds) options.idleTimeoutSeconds = *line.idleTimeoutSeconds;
        options.keyPair = ResolveKeyPair(line.keyPair, settingsFolder);
        RemoteController controller(*choice.injector, options);
        MainWindow window(controller, backend);
        window.SetKeyStatus(choice.injector->Name(), choice.refusals);
        // The folder is captured by reference; it is declared outside the block and so outlives
        // the window.
        window.onKeyPairChosen = [&settingsFolder](input::KeyPair pair) { SaveKeyPair(settingsFolder, pair); };
        // The zero timer delays quitting until control is back in the event loop, so the window's
        // closing code finishes first. It also covers a close before exec, when a direct quit
        // would have no effect.
        window.onClosed = [&app] { QTimer::singleShot(0, &app, &QCoreApplication::quit); };

        QSocketNotifier signalNotifier(signalFd, QSocketNotifier::Read);
        QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [&window, signalFd] {
            signalfd_siginfo info{};
            // Reads every pending signal, since one left unread would activate the notifier again.
            while (read(signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            }
            window.Close();
        });

        window.Create();
        if (!controller.noNetwork()) std::fprintf(stdout, "%s\n", controller.addressText().c_str());
        std::fflush(stdout);
        status = app.exec();
        window.Close();  // when the loop ended some other way
    }
    ui::InstallBackend(previousBackend);
    close(signalFd);
    return status;
}

}  // namespace clickvane
