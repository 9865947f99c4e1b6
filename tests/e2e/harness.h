// What the end-to-end tests share: Xvfb with an X client that holds the
// keyboard focus and reports its keys (x_display.h), a free loopback port, shell commands,
// a private folder for a copy of the program, and the browser driver.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/process.h"
#include "tests/e2e/x_display.h"
#include "tests/support/loopback.h"

namespace clickvane::e2e {

using testing::FreeLoopbackPort;

// Standard output and exit status of a shell command line.
inline std::pair<std::string, int> Shell(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr)
        return {"", -1};
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    int status = pclose(p);
    return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// The path of a printed address without its last "/": "/SECRET" for
// "http://192.0.2.2:4000/SECRET/", empty when the address has no path.
inline std::string SecretPathOf(const std::string& address) {
    const std::size_t host = address.find("//");
    const std::size_t path =
        host == std::string::npos ? std::string::npos : address.find('/', host + 2);
    if (path == std::string::npos)
        return {};
    std::string out = address.substr(path);
    while (!out.empty() && (out.back() == '/' || out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// A fresh folder with the program copied into bin/ (the image folder goes
// beside it) and a private tmp/ for TMPDIR; removed with everything in it.
class ProgramFolder {
  public:
    // The window module (where the build has one) is copied beside the
    // program unless told otherwise.
    explicit ProgramFolder(bool withWindowModule = true) {
        char pattern[] = "/tmp/cv-e2e-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (made == nullptr)
            return;
        dir_ = made;
        std::filesystem::create_directory(dir_ + "/bin");
        std::filesystem::create_directory(dir_ + "/tmp");
        chmod((dir_ + "/tmp").c_str(), 0700);
        std::filesystem::copy_file(CLICKVANE_BIN, dir_ + "/bin/clickvane");
#ifdef CLICKVANE_WINDOW_MODULE
        if (withWindowModule)
            std::filesystem::copy_file(CLICKVANE_WINDOW_MODULE, ModulePath());
#else
        (void)withWindowModule;
#endif
    }
    ~ProgramFolder() {
        std::error_code ec;
        if (!dir_.empty())
            std::filesystem::remove_all(dir_, ec);
    }
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;
    const std::string& dir() const {
        return dir_;
    }
    std::string Program() const {
        return dir_ + "/bin/clickvane";
    }
    std::string ModulePath() const {
        return dir_ + "/bin/clickvane-window.so";
    }
    std::string TmpEnv() const {
        return "TMPDIR=" + dir_ + "/tmp";
    }

  private:
    std::string dir_;
};

// Debian's chromium and python3-websocket, which browser.py drives it with.
inline bool BrowserAvailable() {
    return std::filesystem::exists("/usr/bin/chromium") &&
           std::filesystem::exists("/usr/lib/python3/dist-packages/websocket/__init__.py");
}

// In CI (CI=true) a browser test must run: a missing browser fails it there
// and skips it elsewhere.
inline bool InCi() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}
#define CLICKVANE_NEED_BROWSER()                                                                \
    do {                                                                                        \
        if (!::clickvane::e2e::BrowserAvailable()) {                                            \
            if (::clickvane::e2e::InCi())                                                       \
                FAIL() << "chromium or python3-websocket is missing (scripts/install-deps.sh)"; \
            GTEST_SKIP() << "chromium or python3-websocket not installed "                      \
                            "(scripts/install-deps.sh)";                                        \
        }                                                                                       \
    } while (false)

// Headless chromium at a phone's size with touch, driven by browser.py
// through its DevTools protocol, one command line at a time.
class Browser {
  public:
    Browser() {
        driver_ = std::make_unique<Process>(
            std::vector<std::string>{"/usr/bin/python3", E2E_DIR "/browser.py"},
            std::vector<std::string>{});
    }
    ~Browser() {
        using namespace std::chrono_literals;
        driver_->Write("quit\n");
        driver_->CloseInput();
        driver_->WaitOrKill(30s);
    }
    // The reply words after "ok", or empty with the error in `error`.
    std::vector<std::string> Do(const std::string& command, std::string* error = nullptr) {
        using namespace std::chrono_literals;
        driver_->Write(command + "\n");
        auto line = driver_->ReadLine(60s);
        std::vector<std::string> words;
        if (!line || line->rfind("ok ", 0) != 0) {
            if (error)
                *error = line.value_or("no answer from the browser driver");
            return words;
        }
        std::istringstream in(line->substr(3));
        for (std::string w; in >> w;) words.push_back(w);
        return words;
    }
    // The text after "ok <time> " (one line of JSON for eval), or nullopt.
    std::optional<std::string> Text(const std::string& command, std::string* error = nullptr) {
        using namespace std::chrono_literals;
        driver_->Write(command + "\n");
        auto line = driver_->ReadLine(60s);
        if (!line || line->rfind("ok ", 0) != 0) {
            if (error)
                *error = line.value_or("no answer from the browser driver");
            return std::nullopt;
        }
        const std::size_t space = line->find(' ', 3);
        return space == std::string::npos ? std::string() : line->substr(space + 1);
    }

  private:
    std::unique_ptr<Process> driver_;
};

}  // namespace clickvane::e2e
