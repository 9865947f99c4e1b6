// Small real clients for the HTTP server tests: the raw socket client to
// 127.0.0.1 that shows the exact bytes, curl for what a standard client sees,
// and an event log that the server's worker threads write and the test thread
// waits on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/raw_client.h"

namespace clickvane::testing_http {

using testing::FreeLoopbackPort;
using testing::RawClient;
using testing::WaitUntil;

// Runs a command and gives its standard output.
inline std::string Run(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr)
        return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
}

inline std::string Curl(const std::string& args) {
    return Run("curl -s --noproxy '*' --max-time 20 " + args + " 2>&1");
}

// Sends one request on the client's connection and gives the response to it.
inline std::string Exchange(RawClient& client, const std::string& request) {
    client.Send(request);
    return client.ReadResponse();
}

// Lines appended by the server's threads; the test waits for a count.
class EventLog {
  public:
    void Add(std::string line) {
        std::lock_guard g(m_);
        lines_.push_back(std::move(line));
        cv_.notify_all();
    }
    // Waits (with a generous safety limit) until `count` lines are in.
    std::vector<std::string> WaitFor(size_t count, int limitMs = 10000) {
        std::unique_lock g(m_);
        cv_.wait_for(g, std::chrono::milliseconds(limitMs), [&] { return lines_.size() >= count; });
        return lines_;
    }
    std::vector<std::string> Lines() {
        std::lock_guard g(m_);
        return lines_;
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::string> lines_;
};

}  // namespace clickvane::testing_http
