// Xvfb (xvfb.h) with the end-to-end tests' X key listener holding the
// keyboard focus, and the key names it reports. Needs X_KEY_LISTENER, the
// listener's path.
#pragma once

#include <signal.h>

#include <chrono>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/process.h"
#include "tests/e2e/xvfb.h"

namespace clickvane::e2e {

// Xvfb with the key listener focused.
class XDisplay {
  public:
    explicit XDisplay(const std::string& screen) : xvfb_(screen) {
        using namespace std::chrono_literals;
        if (name().empty())
            return;
        keys_ = std::make_unique<Process>(std::vector<std::string>{X_KEY_LISTENER}, Env());
        ready_ = keys_->ReadLine(10s) == std::optional<std::string>("ready");
    }
    ~XDisplay() {
        if (keys_)
            keys_->Signal(SIGTERM);
    }
    bool ready() const { return ready_; }
    const std::string& name() const { return xvfb_.name(); }
    std::vector<std::string> Env() const { return {"DISPLAY=" + name()}; }
    Process& keys() { return *keys_; }

  private:
    Xvfb xvfb_;
    std::unique_ptr<Process> keys_;
    bool ready_ = false;
};

// The keysym name in a listener line "key <name> <milliseconds>".
inline std::string KeyName(const std::optional<std::string>& line) {
    if (!line)
        return "(nothing)";
    std::istringstream in(*line);
    std::string word, name;
    in >> word >> name;
    return word == "key" ? name : "(" + *line + ")";
}

}  // namespace clickvane::e2e
