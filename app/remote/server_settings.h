// The start parameters of the application's HTTP server, as one record.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>

#include "app/remote/client_limit.h"

namespace clickvane {

// Worker threads for a machine with `cores` processors: twice the cores, and
// at least kMinWorkerThreads. Most handlers never wait long (a command only
// raises a flag, a file piece is queued), but a few wait while their client
// does not read (the raw echo's back-pressure, a file's pacing). The floor is
// twice the per-address connection limit, so that one client address holding
// all the connections it may open cannot hold every worker on a small machine.
inline constexpr int kMinWorkerThreads = 2 * kDefaultClientLimit;
inline constexpr int kMaxWorkerThreads = 64;
constexpr int WorkerThreadsFor(unsigned cores) {
    return std::clamp(static_cast<int>(std::min(cores, 1024u)) * 2, kMinWorkerThreads,
                      kMaxWorkerThreads);
}
// The pool size for this machine (an unknown processor count counts as one).
inline int WorkerThreadsForThisMachine() {
    return WorkerThreadsFor(std::thread::hardware_concurrency());
}

inline constexpr int kCapacity = 100;  // connections, and ClientTable entries
inline constexpr int kIdleTimeoutSeconds = 60;
inline constexpr int kAcceptRenewalLimit = 50;

struct ServerSettings {
    std::int32_t startResult = 0;
    std::string listenAddress;  // Start writes the address it used back here
    std::int32_t port = 0;
    std::int32_t workerThreads = 0;
    std::int32_t capacity = 0;
    std::int32_t idleTimeout = 0;
    std::int32_t unused7 = 0;
    std::int32_t unused8 = 0;
    std::int32_t acceptRenewalLimit = 0;
};

}  // namespace clickvane
