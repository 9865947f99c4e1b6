// Child processes for the end-to-end tests: started with extra environment,
// their standard output read line by line with a deadline, standard input
// writable, and ended by a signal.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

extern "C" char** environ;

namespace clickvane::e2e {

class Process {
  public:
    // argv[0] is the program path. env entries are "NAME=value" added to ours.
    // extraFd, when >= 0, is passed on as the same number (for -displayfd).
    Process(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
            const std::string& workingDirectory = "", int extraFd = -1) {
        // Everything the child needs is built before the fork.
        std::vector<std::string> envText = env;
        for (char** e = environ; *e != nullptr; ++e) {
            std::string entry = *e;
            bool replaced = false;
            for (const auto& x : env)
                replaced =
                    replaced || entry.substr(0, x.find('=') + 1) == x.substr(0, x.find('=') + 1);
            if (!replaced)
                envText.push_back(entry);
        }
        std::vector<char*> envp;
        for (auto& e : envText) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> argText = argv;
        std::vector<char*> args;
        for (auto& a : argText) args.push_back(a.data());
        args.push_back(nullptr);
        int out[2], in[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            dup2(in[0], 0);
            if (extraFd >= 0)
                fcntl(extraFd, F_SETFD, 0);
            if (!workingDirectory.empty() && chdir(workingDirectory.c_str()) != 0)
                _exit(126);
            execve(args[0], args.data(), envp.data());
            _exit(127);
        }
        close(out[1]);
        close(in[0]);
        out_ = out[0];
        in_ = in[1];
    }
    ~Process() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            Wait();
        }
        if (out_ >= 0)
            close(out_);
        if (in_ >= 0)
            close(in_);
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // The next line of standard output without its line end, or nullopt when
    // none arrived before the deadline or the output ended.
    std::optional<std::string> ReadLine(std::chrono::milliseconds limit) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (true) {
            auto nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || out_ < 0)
                return std::nullopt;
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char chunk[4096];
            ssize_t n = read(out_, chunk, sizeof chunk);
            if (n <= 0) {
                close(out_);
                out_ = -1;
                if (buffer_.empty())
                    return std::nullopt;
                std::string rest = buffer_;
                buffer_.clear();
                return rest;
            }
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // Lines until one satisfies `match` (returned) or the deadline passes.
    template <typename Match>
    std::optional<std::string> ReadUntil(Match match, std::chrono::milliseconds limit,
                                         std::vector<std::string>* seen = nullptr) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (true) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            auto line = ReadLine(left);
            if (!line)
                return std::nullopt;
            if (seen)
                seen->push_back(*line);
            if (match(*line))
                return line;
        }
    }

    bool Write(const std::string& text) {
        return in_ >= 0 &&
               write(in_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }

    void CloseInput() {
        if (in_ >= 0)
            close(in_);
        in_ = -1;
    }

    // Waits up to `limit` for the end, then kills. The exit status as Wait gives it.
    int WaitOrKill(std::chrono::milliseconds limit) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (pid_ > 0 && !exited_ && std::chrono::steady_clock::now() < deadline) {
            if (waitpid(pid_, &status_, WNOHANG) == pid_)
                exited_ = true;
            else
                usleep(20000);
        }
        if (pid_ > 0 && !exited_)
            kill(pid_, SIGKILL);
        return Wait();
    }

    void Signal(int sig) {
        if (pid_ > 0 && !exited_)
            kill(pid_, sig);
    }

    // Waits for the end; the exit status, or -1 for a signal death.
    int Wait() {
        if (pid_ <= 0)
            return -1;
        if (!exited_) {
            while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
            }
            exited_ = true;
        }
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }

  private:
    pid_t pid_ = -1;
    int out_ = -1, in_ = -1;
    int status_ = 0;
    bool exited_ = false;
    std::string buffer_;
};

}  // namespace clickvane::e2e
