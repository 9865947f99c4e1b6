// What the end-to-end tests share: Xvfb with an X client that holds the
// keyboard focus and reports its keys (x_display.h) and a test suite that
// starts one, a free loopback port, shell commands, a private folder for a copy
// of the program and the program started from it, and the browser driver.
#pragma once

#include <sys/stat.h>
#include <gtest/gtest.h>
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

// A test for ReadUntil: the line starts with `prefix`.
inline auto StartsWith(std::string prefix) {
    return [prefix = std::move(prefix)](const std::string& line) {
        return line.rfind(prefix, 0) == 0;
    };
}

// The names of the keys `process` reports ("key <name> ...") from now until
// `limit` has passed; other lines are passed over.
inline std::vector<std::string> KeysWithin(Process& process, std::chrono::milliseconds limit) {
    std::vector<std::string> keys;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        const auto line = process.ReadLine(left);
        if (!line)
            break;
        if (line->rfind("key ", 0) == 0)
            keys.push_back(KeyName(line));
    }
    return keys;
}

// The program started from `folder` on a free loopback port, with its
// arguments after "--port N", `env` and the folder's TMPDIR added to ours, and
// the address it printed (nullopt when none came within 20 s). Destroying it
// kills the program.
class LoopbackProgram {
  public:
    LoopbackProgram(const ProgramFolder& folder, const std::vector<std::string>& arguments,
                    std::vector<std::string> env)
        : port_(FreeLoopbackPort()) {
        using namespace std::chrono_literals;
        std::vector<std::string> argv{folder.Program(), "--port", std::to_string(port_)};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        env.push_back(folder.TmpEnv());
        process_ = std::make_unique<Process>(argv, env, folder.dir());
        address_ = process_->ReadUntil(StartsWith("http://"), 20s);
    }
    const std::optional<std::string>& address() const { return address_; }
    // The address of a path below the pairing secret, on the loopback.
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + SecretPathOf(address_.value_or("")) +
               path;
    }
    int port() const { return port_; }
    pid_t pid() const { return process_->pid(); }
    Process& process() { return *process_; }

  private:
    int port_;
    std::unique_ptr<Process> process_;
    std::optional<std::string> address_;
};

// A test suite with one Xvfb (and the focused key listener) for all its
// tests, at the screen size `Screen` gives, e.g. "800x600x24".
template <const char* Screen>
class XDisplaySuite : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (display_ == nullptr)
            display_ = new XDisplay(Screen);
    }
    static void TearDownTestSuite() {
        delete display_;
        display_ = nullptr;
    }
    static XDisplay& xserver() { return *display_; }

  private:
    static inline XDisplay* display_ = nullptr;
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
