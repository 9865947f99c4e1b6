// How many connections one client address may hold at once, so that one
// device cannot take every connection record of the server. Called from the
// server's connect and close events on any worker thread.
#pragma once

#include <mutex>
#include <string>
#include <unordered_map>

namespace clickvane {

inline constexpr int kDefaultClientLimit = 8;

class ClientLimit {
  public:
    // 0 or less: no limit. Forgets every connection counted so far (the
    // server was stopped, which raises no close events).
    void Reset(int limit);
    // True when the connection may stay; it is then counted under its address
    // until Release. A refused connection is not counted.
    bool Admit(int connection, const std::string& address);
    // Forgets the connection; nothing happens for one that was not admitted.
    void Release(int connection);
    // Connections counted for the address.
    int CountFor(const std::string& address) const;

  private:
    mutable std::mutex lock_;
    int limit_ = kDefaultClientLimit;
    std::unordered_map<std::string, int> counts_;
    std::unordered_map<int, std::string> admitted_;
};

}  // namespace clickvane
