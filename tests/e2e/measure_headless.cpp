// Figures of the headless program (not a test: it prints, it does not judge).
// First `clickvane --headless --keys print` without any display:
//   - time from launch to the printed address, median of N launches (goal:
//     under 30 ms);
//   - resident memory idle (goal: under 8 MB), threads and the shared objects
//     it has mapped.
// Then under Xvfb with the X key listener holding the focus:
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
#include <set>
#include <sstream>
#include <thread>
#include <utility>

#include "tests/e2e/process.h"
#include "tests/e2e/x_display.h"
#include "tests/support/raw_client.h"

using namespace clickvane;
using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

long long WallMillis() {
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string StatusField(pid_t pid, const std::string& name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(name + ":", 0) != 0)
            continue;
        std::string value = line.substr(name.size() + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        return value;
    }
    return "?";
}

// The shared objects a process has mapped, and how many of them are Qt's.
std::pair<int, int> SharedObjects(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    std::set<std::string> objects;
    for (std::string line; std::getline(in, line);) {
        auto slash = line.find('/');
        if (slash != std::string::npos && line.find(".so", slash) != std::string::npos)
            objects.insert(line.substr(slash));
    }
    int qt = 0;
    for (const std::string& object : objects) qt += object.find("libQt6") != std::string::npos;
    return {static_cast<int>(objects.size()), qt};
}

bool IsAddressLine(const std::string& line) {
    return line.rfind("http://", 0) == 0 || line.rfind("No network", 0) == 0;
}

// `clickvane --headless --keys print` with no display at all: launches until
// the printed address, then the idle figures of the last one.
bool MeasurePrintBackend(int launches, int firstPort) {
    const std::vector<std::string> env = {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="};
    std::vector<double> startups;
    for (int i = 0; i < launches; ++i) {
        auto launched = steady_clock::now();
        e2e::Process program({CLICKVANE_BIN, "--headless", "--keys", "print", "--port",
                              std::to_string(firstPort + i)},
                             env);
        if (!program.ReadUntil(IsAddressLine, 20s))
            return false;
        startups.push_back(duration<double, std::milli>(steady_clock::now() - launched).count());
        if (i + 1 == launches) {
            std::this_thread::sleep_for(2s);  // idle: the timers have ticked, no client came
            auto [objects, qt] = SharedObjects(program.pid());
            std::printf(
                "--headless --keys print, idle: resident memory %s (goal: under 8 MB), threads %s, "
                "shared objects mapped %d (Qt: %d)\n",
                StatusField(program.pid(), "VmRSS").c_str(),
                StatusField(program.pid(), "Threads").c_str(), objects, qt);
        }
        program.Signal(SIGTERM);
        if (program.Wait() != 0)
            return false;
    }
    std::sort(startups.begin(), startups.end());
    std::printf(
        "--headless --keys print, start-up to printed address over %d: median %.1f ms, best %.1f "
        "ms, "
        "worst %.1f ms (goal: under 30 ms)\n",
        launches, startups[startups.size() / 2], startups.front(), startups.back());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    std::random_device seed;
    std::mt19937 random(seed());
    if (!MeasurePrintBackend(count, 20000 + static_cast<int>(random() % 20000))) {
        std::printf(
            "the headless program with the print backend did not start or did not end cleanly\n");
        return 1;
    }

    e2e::XDisplay display("640x480x24");
    if (!display.ready())
        return 1;
    const std::vector<std::string> env = display.Env();
    e2e::Process& keys = display.keys();

    const int port = 20000 + static_cast<int>(random() % 20000);
    auto launched = steady_clock::now();
    e2e::Process program(
        {CLICKVANE_BIN, "--headless", "--keys", "xtest", "--port", std::to_string(port)}, env);
    auto address =
        program.ReadUntil([](const std::string& l) { return l.rfind("http://", 0) == 0; }, 20s);
    if (!address)
        return 1;
    auto printed = steady_clock::now();
    std::printf("start-up to printed address: %lld ms\n",
                static_cast<long long>(duration_cast<milliseconds>(printed - launched).count()));

    // The printed address ends with the pairing secret: "http://A:P/SECRET/".
    const std::string secretPath = address->substr(address->find('/', address->find("//") + 2));
    const std::string request = "GET " + secretPath + "2.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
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
    std::printf(
        "request /2.html -> key press over %d: median %lld ms, worst %lld ms, best %lld ms (period "
        "1000 ms)\n",
        count, latencies[latencies.size() / 2], latencies.back(), latencies.front());
    std::printf("resident memory:%s, threads:%s\n", StatusField(program.pid(), "VmRSS").c_str(),
                StatusField(program.pid(), "Threads").c_str());
    program.Signal(SIGTERM);
    auto stopping = steady_clock::now();
    int status = program.Wait();
    std::printf(
        "SIGTERM to exit: %lld ms, status %d\n",
        static_cast<long long>(duration_cast<milliseconds>(steady_clock::now() - stopping).count()),
        status);
    return 0;
}
