#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include "app/services/stop_requests.h"

namespace clickvane {

StopRequests::StopRequests() {
    // The signals are taken from a descriptor, so that they wait for the
    // thread that polls it.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // The terminal the program runs in was closed: the same clean stop.
    sigaddset(&signals, SIGHUP);
    if (pthread_sigmask(SIG_BLOCK, &signals, nullptr) != 0)
        return;
    // A reader that goes away (clickvane --headless | head) must not end the
    // program in the middle of a key press or before the clean-up.
    signal(SIGPIPE, SIG_IGN);
    int fd = signalfd(-1, &signals, SFD_CLOEXEC);
    if (fd < 0)
        return;
    handle_ = fd;
    ok_ = true;
}

StopRequests::~StopRequests() {
    if (handle_ >= 0)
        close(static_cast<int>(handle_));
}

bool StopRequests::WaitFor(int millis) {
    if (!ok_)
        return false;
    pollfd fd{static_cast<int>(handle_), POLLIN, 0};
    if (poll(&fd, 1, millis < 0 ? 0 : millis) <= 0)
        return false;
    signalfd_siginfo info{};
    return read(static_cast<int>(handle_), &info, sizeof info) == static_cast<ssize_t>(sizeof info);
}

void StopRequests::Finished() {}

}  // namespace clickvane
