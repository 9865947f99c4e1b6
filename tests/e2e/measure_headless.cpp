// Figures of the headless program, measured under Xvfb with the X key
// listener holding the focus (not a test: it prints, it does not judge):
//   - time from launch to the printed address;
//   - time from a request for /2.html to the key press at the focused window,
//     median and worst of N requests, each sent at a random point of the
//     command timer's period (1000 ms, the bound the wait stays under);
//   - resident memory and threads of the running program.
// Usage: measure_headless [N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "tests/app/raw_client.h"
#include "tests/e2e/process.h"

using namespace clickvane;
using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

long long WallMillis() { return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count(); }

std::string StatusField(pid_t pid, const std::string& name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(name + ":", 0) == 0) return line.substr(name.size() + 1);
    return "?";
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    int fds[2];
    if (pipe(fds) != 0) return 1;
    e2e::Process xvfb({"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-screen", "0",
                       "640x480x24"},
                      {}, "", fds[1]);
    close(fds[1]);
    char number[32] = {};
    if (read(fds[0], number, sizeof number - 1) <= 0) return 1;
    std::string display = ":" + std::string(number);
    display.erase(display.find_last_not_of("\n ") + 1);
    const std::vector<std::string> env = {"DISPLAY=" + display};
    e2e::Process keys({X_KEY_LISTENER}, env);
    if (keys.ReadLine(10s) != std::optional<std::string>("ready")) return 1;

    std::random_device seed;
    std::mt19937 random(seed());
    const int port = 20000 + static_cast<int>(random() % 20000);
    auto launched = steady_clock::now();
    e2e::Process program({CLICKVANE_BIN, "--headless", "--keys", "xtest", "--port", std::to_string(port)}, env);
    if (!program.ReadUntil([](const std::string& l) { return l.rfind("http://", 0) == 0; }, 20s)) return 1;
    auto printed = steady_clock::now();
    std::printf("start-up to printed address: %lld ms\n",
                static_cast<long long>(duration_cast<milliseconds>(printed - launched).count()));

    const std::string request = "GET /2.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    std::vector<long long> latencies;
    for (int i = 0; i < count; ++i) {
        std::this_thread::sleep_for(milliseconds(random() % 1000));
        testing::RawClient client(port);
        long long sent = WallMillis();
        client.Send(request);
        auto key = keys.ReadUntil([](const std::string& l) { return l.rfind("key ", 0) == 0; }, 5s);
        if (!key) {
            std::printf("no key press for request %d\n", i + 1);
            return 1;
        }
        std::istringstream words(*key);
        std::string word, name;
        long long at = 0;
        words >> word >> name >> at;
        latencies.push_back(at - sent);
    }
    std::sort(latencies.begin(), latencies.end());
    std::printf("request /2.html -> key press over %d: median %lld ms, worst %lld ms, best %lld ms (period 1000 ms)\n",
                count, latencies[latencies.size() / 2], latencies.back(), latencies.front());
    std::printf("resident memory:%s, threads:%s\n", StatusField(program.pid(), "VmRSS").c_str(),
                StatusField(program.pid(), "Threads").c_str());
    program.Signal(SIGTERM);
    auto stopping = steady_clock::now();
    int status = program.Wait();
    std::printf("SIGTERM to exit: %lld ms, status %d\n",
                static_cast<long long>(duration_cast<milliseconds>(steady_clock::now() - stopping).count()), status);
    keys.Signal(SIGTERM);
    xvfb.Signal(SIGTERM);
    return 0;
}
