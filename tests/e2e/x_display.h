// Xvfb on a display number it picks itself, with the end-to-end tests' X key
// listener holding the keyboard focus, and the key names it reports. Needs
// X_KEY_LISTENER, the listener's path.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/process.h"

namespace clickvane::e2e {

inline std::string Trim(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// Xvfb on a display number it picks itself, with the key listener focused.
class XDisplay {
  public:
    explicit XDisplay(const std::string& screen) {
        using namespace std::chrono_literals;
        int fds[2];
        if (pipe(fds) != 0)
            return;
        xvfb_ = std::make_unique<Process>(
            std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]),
                                     "-nolisten", "tcp", "-screen", "0", screen},
            std::vector<std::string>{}, "", fds[1]);
        close(fds[1]);
        char number[32] = {};
        ssize_t n = read(fds[0], number, sizeof number - 1);
        close(fds[0]);
        if (n <= 0)
            return;
        name_ = ":" + Trim(std::string(number, static_cast<std::size_t>(n)));
        keys_ = std::make_unique<Process>(std::vector<std::string>{X_KEY_LISTENER}, Env());
        ready_ = keys_->ReadLine(10s) == std::optional<std::string>("ready");
    }
    ~XDisplay() {
        if (keys_)
            keys_->Signal(SIGTERM);
        if (xvfb_)
            xvfb_->Signal(SIGTERM);
    }
    bool ready() const { return ready_; }
    const std::string& name() const { return name_; }
    std::vector<std::string> Env() const { return {"DISPLAY=" + name_}; }
    Process& keys() { return *keys_; }

  private:
    std::unique_ptr<Process> xvfb_, keys_;
    std::string name_;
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
