// The start parameters of the application's HTTP server, as one record.
#pragma once

#include <cstdint>
#include <string>

namespace clickvane {

inline constexpr int kWorkerThreads = 50;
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
