// The headless program under hostile clients on the loopback. Each flood comes
// from a second loopback address (127.0.0.2, still a connection to 127.0.0.1)
// and reconnects whenever the program closes it; meanwhile a fresh client on
// 127.0.0.1 loads the page and taps once, and the program's resident memory
// is read from /proc. Keys are printed by the program ("--keys print").
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "app/services/instance_lock.h"
#include "tests/e2e/harness.h"
#include "tests/support/raw_client.h"

namespace clickvane::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

long ResidentKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return 0;
}

// The program in a folder of its own, in the terminal, printing its keys.
class Program {
  public:
    // In a folder of its own, or in `shared` beside another instance.
    explicit Program(std::vector<std::string> extra = {}, ProgramFolder* shared = nullptr)
        : program_(shared != nullptr ? *shared : own_, Arguments(std::move(extra)),
                   {"XDG_RUNTIME_DIR="}) {}
    ~Program() { Stop(); }
    // SIGTERM (or `sig`), and the exit status.
    int Stop(int sig = SIGTERM) {
        if (stopped_)
            return status_;
        stopped_ = true;
        program_.process().Signal(sig);
        status_ = program_.process().WaitOrKill(15s);
        return status_;
    }
    bool started() const { return program_.address().has_value(); }
    int port() const { return program_.port(); }
    pid_t pid() const { return program_.pid(); }
    std::string Url(const std::string& path) const { return program_.Url(path); }
    // Key lines printed from now until `limit` has passed.
    std::vector<std::string> KeysWithin(std::chrono::milliseconds limit) {
        return e2e::KeysWithin(program_.process(), limit);
    }
    // A fresh client on 127.0.0.1: the page, then one tap on the down arrow.
    // Gives what it saw: "page 200, tap 204, keys Down".
    std::string FreshClientTaps() {
        KeysWithin(0ms);
        auto status = [](const std::string& url) {
            return Trim(Shell("curl -s --max-time 10 -o /dev/null -w '%{http_code}' " + url).first);
        };
        std::string seen =
            "page " + status(Url("/")) + ", tap " + status(Url("/2.html")) + ", keys";
        // The first key comes at the next tick; any second one would come within a further tick.
        auto first = program_.process().ReadUntil(StartsWith("key "), 5s);
        if (first)
            seen += " " + KeyName(first);
        for (const auto& key : KeysWithin(1500ms)) seen += " " + key;
        return seen;
    }

  private:
    static std::vector<std::string> Arguments(std::vector<std::string> extra) {
        std::vector<std::string> arguments{"--headless", "--keys", "print"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return arguments;
    }

    ProgramFolder own_;
    LoopbackProgram program_;
    bool stopped_ = false;
    int status_ = -1;
};

// A connection from 127.0.0.2 to the program; -1 when it could not be made.
int HostileConnect(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(0x7f000002);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, O_NONBLOCK);
    return fd;
}

// What one hostile connection does after it is made.
struct Attack {
    std::string name;
    int connections;
    std::string first;          // sent at once
    std::string trickle;        // then one byte of it each second, round and round
    std::size_t pushBytes = 0;  // or this many bytes pushed as fast as the program takes them
};

// Runs an attack's connections, each made again when the program closes it,
// until the object goes. Counts the closes it sees while still attacking.
class Flood {
  public:
    Flood(const Attack& attack, int port) {
        for (int i = 0; i < attack.connections; ++i) {
            threads_.emplace_back([this, attack, port] { Run(attack, port); });
        }
    }
    ~Flood() {
        stop_ = true;
        for (auto& t : threads_) t.join();
    }
    int closedByProgram() const { return closed_.load(); }
    std::size_t pushed() const { return pushed_.load(); }

  private:
    void Run(const Attack& attack, int port) {
        const std::string block(65536, 'r');
        std::size_t trickleAt = 0;
        while (!stop_) {
            int fd = HostileConnect(port);
            if (fd < 0) {
                std::this_thread::sleep_for(50ms);
                continue;
            }
            send(fd, attack.first.data(), attack.first.size(), MSG_NOSIGNAL);
            auto nextByte = std::chrono::steady_clock::now() + 1s;
            std::size_t pushed = 0;
            bool open = true;
            while (open && !stop_) {
                pollfd p{fd, POLLIN, 0};
                if (poll(&p, 1, 50) > 0) {
                    char buffer[1];
                    // The flood reads nothing on purpose; it only looks for the end.
                    open = recv(fd, buffer, sizeof buffer, MSG_PEEK) > 0;
                    if (!open)
                        break;
                    std::this_thread::sleep_for(50ms);
                }
                if (!attack.trickle.empty() && std::chrono::steady_clock::now() >= nextByte) {
                    char byte = attack.trickle[trickleAt++ % attack.trickle.size()];
                    open = send(fd, &byte, 1, MSG_NOSIGNAL) == 1 || errno == EAGAIN;
                    nextByte += 1s;
                }
                while (open && pushed < attack.pushBytes) {
                    ssize_t n =
                        send(fd, block.data(), std::min(block.size(), attack.pushBytes - pushed),
                             MSG_NOSIGNAL);
                    if (n < 0) {
                        open = errno == EAGAIN;
                        break;
                    }
                    pushed += static_cast<std::size_t>(n);
                    pushed_ += static_cast<std::size_t>(n);
                }
            }
            if (!stop_) {
                ++closed_;
                std::this_thread::sleep_for(50ms);
            }
            close(fd);
        }
    }

    std::atomic<bool> stop_{false};
    std::atomic<int> closed_{0};
    std::atomic<std::size_t> pushed_{0};
    std::vector<std::thread> threads_;
};

// Connections from many loopback addresses (127.0.0.2 and up), `perAddress`
// from each, that only connect and wait and connect again as soon as the
// program closes them; all on one thread, until the object goes.
class ManyAddressFlood {
  public:
    ManyAddressFlood(int port, int addresses, int perAddress) : port_(port) {
        epoll_ = epoll_create1(EPOLL_CLOEXEC);
        for (int a = 0; a < addresses; ++a) {
            for (int i = 0; i < perAddress; ++i) sources_.push_back(0x7f000002u + a);
        }
        thread_ = std::thread([this] { Run(); });
    }
    ~ManyAddressFlood() {
        stop_ = true;
        thread_.join();
        for (int fd : fds_) {
            if (fd >= 0)
                close(fd);
        }
        close(epoll_);
    }
    int reconnects() const { return reconnects_.load(); }
    int connected() const { return connected_.load(); }

  private:
    // A non-blocking connection from the slot's address; -1 when none could be made now.
    int Open(std::size_t slot) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(sources_[slot]);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port_));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
            (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 &&
             errno != EINPROGRESS)) {
            if (fd >= 0)
                close(fd);
            return -1;
        }
        epoll_event e{};
        e.events = EPOLLIN | EPOLLRDHUP;
        e.data.u64 = slot;
        epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &e);
        return fd;
    }
    void Run() {
        fds_.assign(sources_.size(), -1);
        std::vector<epoll_event> events(512);
        while (!stop_) {
            int open = 0;
            for (std::size_t slot = 0; slot < fds_.size(); ++slot) {
                if (fds_[slot] < 0)
                    fds_[slot] = Open(slot);
                open += fds_[slot] >= 0;
            }
            connected_ = open;
            const int n = epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), 20);
            for (int k = 0; k < n; ++k) {
                const std::size_t slot = events[static_cast<std::size_t>(k)].data.u64;
                char byte;
                if (recv(fds_[slot], &byte, 1, MSG_PEEK) > 0)
                    continue;  // the program never sends first; nothing to do
                if (errno == EAGAIN && (events[static_cast<std::size_t>(k)].events &
                                        (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) == 0) {
                    continue;
                }
                close(fds_[slot]);  // closed by the program: at once again
                fds_[slot] = -1;
                ++reconnects_;
            }
        }
    }

    int port_;
    int epoll_ = -1;
    std::vector<std::uint32_t> sources_;
    std::vector<int> fds_;
    std::atomic<bool> stop_{false};
    std::atomic<int> reconnects_{0};
    std::atomic<int> connected_{0};
    std::thread thread_;
};

// A request from 127.0.0.1 on a fresh connection: the answer's status line
// (empty when none came within `limit`) and how long connecting and the answer took.
std::pair<std::string, std::chrono::milliseconds> TimedGet(int port, const std::string& path,
                                                           std::chrono::milliseconds limit) {
    const auto start = std::chrono::steady_clock::now();
    auto took = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
    };
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval tv{static_cast<time_t>(limit.count() / 1000),
               static_cast<suseconds_t>(limit.count() % 1000 * 1000)};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    std::string got;
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
        const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        while (got.find("\r\n") == std::string::npos) {
            const auto left = limit - took();
            pollfd p{fd, POLLIN, 0};
            char buffer[4096];
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
                break;
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            got.append(buffer, static_cast<std::size_t>(n));
        }
    }
    close(fd);
    return {got.substr(0, got.find("\r\n")), took()};
}

// The largest resident size seen while `during` runs.
long PeakResidentKb(pid_t pid, const std::function<void()>& during) {
    std::atomic<bool> done{false};
    std::atomic<long> peak{ResidentKb(pid)};
    std::thread sampler([&] {
        while (!done) {
            peak = std::max(peak.load(), ResidentKb(pid));
            std::this_thread::sleep_for(50ms);
        }
    });
    during();
    done = true;
    sampler.join();
    return std::max(peak.load(), ResidentKb(pid));
}

constexpr long kMemoryAllowanceKb = 10 * 1024;

TEST(HostileE2e, FloodsLeaveAFreshClientServedWithinBoundedMemory) {
    const std::string header = "GET /favicon.ico HTTP/1.1\r\nHost: x\r\n\r\n";
    const std::vector<Attack> attacks = {
        {"idle connections", 100, "", ""},
        {"requests nothing answers", 100, header, ""},
        {"a header that never ends", 100, "GET / HTTP/1.1\r\n", "X-a: b\r\n"},
        {"bytes that are not HTTP", 100, "\x16\x03\x01", "z"},
        {"raw bytes never read back", 8, "\x16\x03\x01", "", 64u << 20},
        {"posts of 100 MB", 3, "POST /x HTTP/1.1\r\nContent-Length: 104857600\r\n\r\n", "",
         100u << 20},
    };
    for (const auto& attack : attacks) {
        SCOPED_TRACE(attack.name);
        Program program;
        ASSERT_TRUE(program.started());
        const long idle = ResidentKb(program.pid());
        std::string during, after;
        long peak = PeakResidentKb(program.pid(), [&] {
            Flood flood(attack, program.port());
            std::this_thread::sleep_for(2s);
            during = program.FreshClientTaps();
        });
        after = program.FreshClientTaps();
        EXPECT_EQ(during, "page 200, tap 204, keys Down");
        EXPECT_EQ(after, "page 200, tap 204, keys Down");
        EXPECT_LE(peak - idle, kMemoryAllowanceKb)
            << "resident " << idle << " kB idle, " << peak << " kB at most";
        std::printf("%s: resident %ld kB -> %ld kB -> %ld kB\n", attack.name.c_str(), idle, peak,
                    ResidentKb(program.pid()));
    }
}

// 250 addresses x 8 connections (each address within its limit) that only
// connect and wait: the paired phone is still served at once, every tap
// presses once, and memory stays near idle. CLICKVANE_FLOOD_SECONDS makes the
// flood last longer than the taps (for figures).
TEST(HostileE2e, AFloodFromManyAddressesNeverKeepsThePairedPhoneOut) {
    Program program;
    ASSERT_TRUE(program.started());
    const long idle = ResidentKb(program.pid());
    const char* seconds = std::getenv("CLICKVANE_FLOOD_SECONDS");
    const auto floodFor = std::chrono::seconds(seconds != nullptr ? std::atoi(seconds) : 0);
    constexpr int kTaps = 10;
    std::vector<std::string> answers;
    std::vector<long> tookMs;
    std::vector<std::string> keys;
    int reconnects = 0;
    const long peak = PeakResidentKb(program.pid(), [&] {
        const auto start = std::chrono::steady_clock::now();
        ManyAddressFlood flood(program.port(), 250, 8);
        std::this_thread::sleep_for(3s);
        EXPECT_GT(flood.connected(), 1500) << "the flood is under way";
        auto [page, pageMs] = TimedGet(program.port(), SecretPathOf(program.Url("/")) + "/", 1s);
        answers.push_back("page " + page);
        tookMs.push_back(pageMs.count());
        program.KeysWithin(0ms);
        for (int tap = 0; tap < kTaps; ++tap) {
            // Taps more than a tick apart each make their own press.
            const auto next = std::chrono::steady_clock::now() + 1500ms;
            auto [status, ms] =
                TimedGet(program.port(), SecretPathOf(program.Url("/")) + "/2.html", 1s);
            answers.push_back("tap " + status);
            tookMs.push_back(ms.count());
            for (const auto& key :
                 program.KeysWithin(std::chrono::duration_cast<std::chrono::milliseconds>(
                     next - std::chrono::steady_clock::now())))
                keys.push_back(key);
        }
        while (std::chrono::steady_clock::now() - start < floodFor)
            std::this_thread::sleep_for(100ms);
        reconnects = flood.reconnects();
    });
    for (const auto& key : program.KeysWithin(1500ms)) keys.push_back(key);
    std::this_thread::sleep_for(2s);
    const long after = ResidentKb(program.pid());

    ASSERT_EQ(answers.size(), static_cast<std::size_t>(kTaps + 1));
    EXPECT_EQ(answers[0], "page HTTP/1.1 200 OK");
    for (std::size_t i = 0; i < answers.size(); ++i) {
        if (i > 0) {
            EXPECT_EQ(answers[i], "tap HTTP/1.1 204 No Content") << i;
        }
        EXPECT_LE(tookMs[i], 1000) << answers[i];
    }
    EXPECT_EQ(keys, std::vector<std::string>(kTaps, "Down"));
    EXPECT_GT(reconnects, 2000) << "strangers gave way to newcomers";
    EXPECT_LE(after - idle, kMemoryAllowanceKb) << "resident " << idle << " kB idle";
    const long slowest = *std::max_element(tookMs.begin(), tookMs.end());
    std::printf(
        "250 x 8 idle connections: page and %d taps answered, slowest %ld ms, %zu keys, "
        "%d closes given way, resident %ld kB -> %ld kB -> %ld kB\n",
        kTaps, slowest, keys.size(), reconnects, idle, peak, after);
}

TEST(HostileE2e, ConnectionsThatNeverCompleteARequestAreClosedWhateverTrickles) {
    Program program;
    ASSERT_TRUE(program.started());
    // Each byte, one a second, would renew an idle time-out for ever.
    Flood flood({"trickle", 4, "GET / HTTP/1.1\r\n", "X-a: b\r\n"}, program.port());
    Flood raw({"raw trickle", 4, "\x01", "z"}, program.port());
    bool closed = false;
    for (int second = 0; second < 30 && !closed; ++second) {
        std::this_thread::sleep_for(1s);
        closed = flood.closedByProgram() >= 4 && raw.closedByProgram() >= 4;
    }
    EXPECT_TRUE(closed) << flood.closedByProgram() << " and " << raw.closedByProgram() << " closed";
}

TEST(HostileE2e, TheClientLimitCanBeLiftedForALoadTest) {
    for (const auto& [limit, admitted] :
         std::vector<std::pair<std::string, int>>{{"8", 8}, {"0", 30}}) {
        SCOPED_TRACE(limit);
        Program program({"--client-limit", limit});
        ASSERT_TRUE(program.started());
        std::vector<int> fds;
        for (int i = 0; i < 30; ++i) fds.push_back(HostileConnect(program.port()));
        // Each connection asks for the page; only the admitted ones are answered.
        const std::string request = "GET " + SecretPathOf(program.Url("/")) + "/ HTTP/1.1\r\n\r\n";
        int answered = 0;
        for (int fd : fds) {
            send(fd, request.data(), request.size(), MSG_NOSIGNAL);
            pollfd p{fd, POLLIN, 0};
            char buffer[16];
            if (poll(&p, 1, 5000) > 0 && recv(fd, buffer, sizeof buffer, 0) > 0)
                ++answered;
        }
        for (int fd : fds) close(fd);
        EXPECT_EQ(answered, admitted);
    }
}

// Files of the program left in its folders: the lock, pictures, clean-up scripts.
std::vector<std::string> FilesLeft(const std::string& dir) {
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name != "clickvane")
            left.push_back(name);
    }
    return left;
}

TEST(HostileE2e, CarelessStopsAndStartsEndClean) {
    // A closed terminal (SIGHUP) stops as cleanly as SIGTERM and SIGINT.
    for (int sig : {SIGHUP, SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        ProgramFolder folder;
        auto program = std::make_unique<Program>(std::vector<std::string>{}, &folder);
        ASSERT_TRUE(program->started());
        ASSERT_TRUE(fs::exists(folder.dir() + "/bin/img/1.png"));
        EXPECT_EQ(program->Stop(sig), 0);
        EXPECT_FALSE(fs::exists(folder.dir() + "/bin/img"));
        EXPECT_EQ(FilesLeft(folder.dir()), std::vector<std::string>{});
    }
    // Started with standard input, output and error closed: nothing it says
    // lands in a file it opened.
    {
        ProgramFolder folder;
        const int port = FreeLoopbackPort();
        const std::string pid = Trim(Shell("cd " + folder.dir() + " && " + folder.TmpEnv() +
                                           " XDG_RUNTIME_DIR= " + folder.Program() +
                                           " --headless --keys print --port " +
                                           std::to_string(port) + " <&- >&- 2>&- & echo $!")
                                         .first);
        ASSERT_FALSE(pid.empty());
        bool listening = false;
        for (int i = 0; i < 100 && !listening; ++i) {
            std::this_thread::sleep_for(100ms);
            listening = testing::Listening(port);
        }
        EXPECT_TRUE(listening);
        std::ifstream lock(folder.dir() + "/bin/" + kInstanceLockName);
        const std::string content((std::istreambuf_iterator<char>(lock)), {});
        EXPECT_EQ(content, "") << "the lock file holds what the program printed";
        Shell("kill -TERM " + pid);
        for (int i = 0; i < 100 && fs::exists(folder.dir() + "/bin/img"); ++i)
            std::this_thread::sleep_for(100ms);
        EXPECT_FALSE(fs::exists(folder.dir() + "/bin/img"));
    }
    // Pictures that cannot be written beside the program go to the next
    // folder; when no folder takes them, the program says so and ends with 1.
    {
        ProgramFolder folder;
        fs::create_directories(folder.dir() + "/bin/img/1.png");
        Program program({}, &folder);
        ASSERT_TRUE(program.started());
        const std::string fallback = folder.dir() + "/tmp/clickvane-www/img/1.png";
        EXPECT_TRUE(fs::exists(fallback));
        const auto [size, status] =
            Shell("curl -s --max-time 10 -o /dev/null -w '%{size_download}' " +
                  program.Url("/img/1.png"));
        EXPECT_EQ(size, std::to_string(fs::file_size(fallback)));
        EXPECT_GT(fs::file_size(fallback), 100u);
        EXPECT_EQ(program.Stop(), 0);
        EXPECT_FALSE(fs::exists(fallback));
    }
    {
        ProgramFolder folder;
        fs::create_directories(folder.dir() + "/bin/img/2.png");
        fs::create_directories(folder.dir() + "/tmp/clickvane-www/img/2.png");
        const auto [said, status] =
            Shell("cd " + folder.dir() + " && " + folder.TmpEnv() +
                  " XDG_RUNTIME_DIR= " + folder.Program() + " --headless --keys print --port " +
                  std::to_string(FreeLoopbackPort()) + " 2>&1 </dev/null");
        EXPECT_EQ(status, 1) << said;
        EXPECT_NE(said.find("pictures"), std::string::npos) << said;
        EXPECT_EQ(said.find("http://"), std::string::npos) << said;
    }
}

TEST(HostileE2e, TwoInstancesFromOneFolderKeepTheirOwnPictures) {
    ProgramFolder shared;
    const std::string fetch = "curl -s --max-time 10 -o /dev/null -w '%{http_code}' ";
    auto first = std::make_unique<Program>(std::vector<std::string>{}, &shared);
    ASSERT_TRUE(first->started());
    Program second({}, &shared);
    ASSERT_TRUE(second.started());
    ASSERT_TRUE(fs::exists(shared.dir() + "/bin/img/1.png"))
        << "the first one writes beside the program";
    EXPECT_EQ(Shell(fetch + first->Url("/img/1.png")).first, "200");
    EXPECT_EQ(Shell(fetch + second.Url("/img/1.png")).first, "200");
    // The first one ends and removes its pictures; the second one's phone still sees its arrows.
    EXPECT_EQ(first->Stop(), 0);
    first.reset();
    EXPECT_FALSE(fs::exists(shared.dir() + "/bin/img"));
    EXPECT_EQ(Shell(fetch + second.Url("/img/1.png")).first, "200");
    EXPECT_EQ(Shell(fetch + second.Url("/img/2.png")).first, "200");
    EXPECT_EQ(second.Stop(), 0);
    // Nothing of either is left: no pictures, no lock files.
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(shared.dir())) {
        if (entry.is_regular_file())
            left.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{"clickvane"});
}

}  // namespace
}  // namespace clickvane::e2e
