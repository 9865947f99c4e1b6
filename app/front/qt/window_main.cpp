#include "app/front/window_main.h"

#include "app/front/qt/main_window.h"
#include "app/front/window_run.h"
#include "app/front/window_texts.h"
#include "app/services/stop_requests.h"
#include "net/tcp/tcp_server.h"
#include "platform/ui/qt/qt_backend.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <string>

namespace clickvane {
namespace {

// How often the event loop looks for a stop request: a signal closes the
// window within this time.
constexpr int kStopPollMillis = 100;

}  // namespace

int RunWindow(const CommandLine& line, int argc, char** argv) {
    // SIGINT, SIGTERM and SIGHUP (the terminal that started the window
    // closed) are blocked from here on, before any thread starts, and wait for
    // the GUI thread, which looks for them on a timer.
    StopRequests stop;
    if (!stop.ok()) {
        std::fprintf(stderr, "%s\n", std::string(Texts().cannotWatchSignals).c_str());
        return 1;
    }

    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("clickvane"));
    app.setDesktopFileName(QStringLiteral("clickvane"));
    app.setQuitOnLastWindowClosed(false);

    ui::QtBackend backend;
    WindowRun run(line, backend, &MainWindow::PumpMessages);
    if (!run.ok())
        return 1;
    int status = 0;
    {
        MainWindow window(run.controller(), backend);
        run.Attach(window);
        window.onClosed = [&app] { QTimer::singleShot(0, &app, &QCoreApplication::quit); };

        // Starting the server keeps window messages flowing (see the pump hook),
        // so a signal watched from before Create() would close the window in the
        // middle of its start, outside the event loop, where quitting is lost.
        // Watched from here on, a signal that came during the start is still
        // waiting among the stop requests and closes the window once the loop runs.
        window.Create();
        QTimer stopWatch;
        QObject::connect(&stopWatch, &QTimer::timeout, &app, [&window, &stop] {
            if (stop.WaitFor(0))
                window.Close();
        });
        stopWatch.start(kStopPollMillis);
        run.PrintAddress();
        status = app.exec();
        window.Close();  // when the loop ended some other way
    }
    return status;
}

}  // namespace clickvane
