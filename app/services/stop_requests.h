// How the terminal front end is asked to stop: SIGINT, SIGTERM and SIGHUP (its
// terminal closed) on Linux;
// Ctrl+C, Ctrl+Break and the closing of the console on Windows. A request is
// taken on the thread that waits for it, never inside a signal or console
// handler, so that the clean-up runs where the rest of the program runs.
#pragma once

#include <cstdint>

namespace clickvane {

class StopRequests {
  public:
    StopRequests();  // listens from here on
    ~StopRequests();
    StopRequests(const StopRequests&) = delete;
    StopRequests& operator=(const StopRequests&) = delete;

    // False when the requests cannot be watched.
    bool ok() const { return ok_; }
    // Waits up to `millis` milliseconds; true when a stop was asked for.
    bool WaitFor(int millis);
    // The clean-up is done: a console that is closing may end the process now.
    void Finished();

  private:
    bool ok_ = false;
    std::intptr_t handle_ = -1;  // a descriptor or a HANDLE
};

}  // namespace clickvane
