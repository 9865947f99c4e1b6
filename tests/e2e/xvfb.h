// Xvfb on a display number it picks itself (-displayfd), for the tests that
// need an X server of their own.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/process.h"

namespace clickvane::e2e {

// The text without its trailing line ends and spaces.
inline std::string Trim(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// Xvfb on a display number it picks itself; ended with SIGTERM.
class Xvfb {
  public:
    explicit Xvfb(const std::string& screen) {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        process_ = std::make_unique<Process>(
            std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]),
                                     "-nolisten", "tcp", "-screen", "0", screen},
            std::vector<std::string>{}, "", fds[1]);
        close(fds[1]);
        char number[32] = {};
        ssize_t n = read(fds[0], number, sizeof number - 1);
        close(fds[0]);
        if (n > 0)
            name_ = ":" + Trim(std::string(number, static_cast<std::size_t>(n)));
    }
    ~Xvfb() {
        if (process_)
            process_->Signal(SIGTERM);
    }
    // ":N", or empty when the server did not start.
    const std::string& name() const { return name_; }

  private:
    std::unique_ptr<Process> process_;
    std::string name_;
};

}  // namespace clickvane::e2e
