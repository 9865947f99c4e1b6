// Where the program shows itself, end to end: the window's toolkit is loaded
// only when the window opens (read from the running program's memory map); a
// missing or broken window module, or a display without a usable Qt plugin,
// leaves the program running in the terminal instead of ending it; and under a
// Wayland compositor (weston, headless) the window opens and its code scans.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "tests/e2e/harness.h"

namespace clickvane::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kScreen[] = "800x600x24";

std::string MemoryMap(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool IsAddressLine(const std::string& line) {
    return line.rfind("http://", 0) == 0 || line.rfind("No network", 0) == 0;
}

std::string Quote(const std::string& text) {
    return "'" + text + "'";
}

// The program run through a shell that joins its standard error to its
// standard output and then becomes the program (so the pid is the program's).
// `prefix` runs before the program in the same shell.
class ProgramRun {
  public:
    ProgramRun(const ProgramFolder& folder, const std::vector<std::string>& arguments,
               std::vector<std::string> env, const std::string& prefix = "",
               const std::vector<std::string>& wrapper = {}) {
        std::string command = prefix + "exec " + Quote(folder.Program());
        for (const std::string& argument : arguments) command += " " + Quote(argument);
        command += " 2>&1";
        std::vector<std::string> argv = wrapper;
        argv.insert(argv.end(), {"/bin/sh", "-c", command});
        env.push_back(folder.TmpEnv());
        program_ = std::make_unique<Process>(argv, env, folder.dir());
        address_ = program_->ReadUntil(IsAddressLine, 30s, &lines_);
    }
    const std::optional<std::string>& address() const { return address_; }
    // Everything printed up to the address.
    std::string Output() const {
        std::string all;
        for (const std::string& line : lines_) all += line + "\n";
        return all;
    }
    Process& program() { return *program_; }

  private:
    std::unique_ptr<Process> program_;
    std::optional<std::string> address_;
    std::vector<std::string> lines_;
};

using WindowPlatformE2e = XDisplaySuite<kScreen>;

TEST_F(WindowPlatformE2e, TheToolkitIsLoadedOnlyWhenTheWindowOpens) {
    ASSERT_TRUE(xserver().ready()) << "Xvfb did not start";
    const std::string display = "DISPLAY=" + xserver().name();
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::vector<std::string> env;
        enum { kModule, kNoModule, kBrokenModule } module;
        std::string said;  // on the output before the address; empty: nothing about the window
        bool window;
    } cases[] = {
        {"the window", {}, {display, "QT_QPA_PLATFORM="}, Case::kModule, "", true},
        {"--headless with a display", {"--headless"}, {display}, Case::kModule, "", false},
        {"no display",
         {},
         {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="},
         Case::kModule,
         "no display for the window (neither DISPLAY nor WAYLAND_DISPLAY names a display); running "
         "in the terminal",
         false},
        {"no window module",
         {},
         {display, "QT_QPA_PLATFORM="},
         Case::kNoModule,
         "the window cannot be loaded (clickvane-window.so is not beside the program",
         false},
        {"a broken window module",
         {},
         {display, "QT_QPA_PLATFORM="},
         Case::kBrokenModule,
         "the window cannot be loaded (",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramFolder folder(c.module == Case::kModule);
        if (c.module == Case::kBrokenModule)
            std::ofstream(folder.ModulePath()) << "not a shared object";
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(),
                         {"--keys", "print", "--port", std::to_string(FreeLoopbackPort())});
        ProgramRun run(folder, arguments, c.env);
        ASSERT_TRUE(run.address()) << run.Output();
        std::string map = MemoryMap(run.program().pid());
        EXPECT_EQ(map.find("libQt6Core") != std::string::npos, c.window) << map;
        EXPECT_EQ(map.find("clickvane-window.so") != std::string::npos, c.window);
        if (c.said.empty())
            EXPECT_EQ(run.Output().find("running in the terminal"), std::string::npos)
                << run.Output();
        else
            EXPECT_NE(run.Output().find(c.said), std::string::npos) << run.Output();
        run.program().Signal(SIGTERM);
        EXPECT_EQ(run.program().WaitOrKill(20s), 0);
    }
}

// weston with its headless back end on a private runtime folder, able to take
// screenshots.
class Weston {
  public:
    Weston() {
        if (!fs::exists("/usr/bin/weston"))
            return;
        char pattern[] = "/tmp/cv-weston-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (made == nullptr)
            return;
        runtime_ = made;
        chmod(runtime_.c_str(), 0700);
        weston_ = std::make_unique<Process>(
            std::vector<std::string>{"/usr/bin/weston", "--backend=headless-backend.so",
                                     "--use-pixman", "--debug", "--socket=wl", "--width=800",
                                     "--height=600", "--idle-time=0",
                                     "--log=" + runtime_ + "/weston.log"},
            std::vector<std::string>{"XDG_RUNTIME_DIR=" + runtime_,
                                     "WAYLAND_DISPLAY=", "DISPLAY="});
        for (int i = 0; i < 100 && !ready_; ++i) {
            ready_ = Shell("test -S " + runtime_ + "/wl").second == 0;
            if (!ready_)
                std::this_thread::sleep_for(100ms);
        }
    }
    ~Weston() {
        weston_.reset();
        std::error_code ignored;
        if (!runtime_.empty())
            fs::remove_all(runtime_, ignored);
    }
    bool ready() const { return ready_; }
    std::vector<std::string> Env() const {
        return {"XDG_RUNTIME_DIR=" + runtime_, "WAYLAND_DISPLAY=wl",
                "DISPLAY=", "QT_QPA_PLATFORM="};
    }
    // The screen's code as zbarimg reads it, polled until it reads or 20 s pass.
    std::string ScanScreen() {
        std::string shots = runtime_ + "/shots";
        fs::create_directories(shots);
        for (int i = 0; i < 40; ++i) {
            Shell("cd " + shots + " && rm -f *.png && XDG_RUNTIME_DIR=" + runtime_ +
                  " WAYLAND_DISPLAY=wl timeout 10 weston-screenshooter >/dev/null 2>&1");
            std::string decoded =
                Trim(Shell("zbarimg --quiet --raw " + shots + "/*.png 2>/dev/null").first);
            if (!decoded.empty())
                return decoded;
            std::this_thread::sleep_for(500ms);
        }
        return "";
    }

  private:
    std::string runtime_;
    std::unique_ptr<Process> weston_;
    bool ready_ = false;
};

TEST_F(WindowPlatformE2e, UnderAWaylandCompositorTheWindowOpensAndItsCodeScans) {
    Weston weston;
    if (!fs::exists("/usr/bin/weston"))
        GTEST_SKIP() << "weston not installed (scripts/install-deps.sh)";
    ASSERT_TRUE(weston.ready()) << "weston did not start";
    ProgramFolder folder;
    ProgramRun run(folder, {"--keys", "print", "--port", std::to_string(FreeLoopbackPort())},
                   weston.Env());
    ASSERT_TRUE(run.address()) << run.Output();
    std::string map = MemoryMap(run.program().pid());
    EXPECT_NE(map.find("libqwayland-generic.so"), std::string::npos)
        << "Qt's Wayland plugin is not in use";
    EXPECT_EQ(map.find("libqxcb.so"), std::string::npos);
    EXPECT_EQ(weston.ScanScreen(), *run.address());
    run.program().Signal(SIGTERM);
    EXPECT_EQ(run.program().WaitOrKill(20s), 0);
}

TEST_F(WindowPlatformE2e, WithoutQtsWaylandPluginItRunsInTheTerminalInsteadOfAborting) {
    Weston weston;
    if (!fs::exists("/usr/bin/weston"))
        GTEST_SKIP() << "weston not installed (scripts/install-deps.sh)";
    // The plugin is hidden in a private mount namespace: a folder with only
    // the X11 plugin over Qt's platform plugins, seen by this program only.
    if (Shell("unshare -rm true 2>/dev/null").second != 0)
        GTEST_SKIP() << "no private mount namespaces here (unshare -rm)";
    ASSERT_TRUE(weston.ready()) << "weston did not start";
    ProgramFolder folder;
    const std::string plugins = folder.dir() + "/platforms";
    fs::create_directory(plugins);
    fs::copy_file(QT_PLATFORMS_DIR "/libqxcb.so", plugins + "/libqxcb.so");
    ProgramRun run(folder, {"--keys", "print", "--port", std::to_string(FreeLoopbackPort())},
                   weston.Env(),
                   "mount --bind " + Quote(plugins) + " " + Quote(QT_PLATFORMS_DIR) + " && ",
                   {"/usr/bin/unshare", "-rm"});
    ASSERT_TRUE(run.address()) << run.Output();
    EXPECT_NE(run.Output().find(
                  "no display for the window (wayland: Qt's Wayland plugin is not installed "
                  "(qt6-wayland); xcb: DISPLAY is not set); running in the terminal"),
              std::string::npos)
        << run.Output();
    EXPECT_EQ(MemoryMap(run.program().pid()).find("libQt6Core"), std::string::npos);
    run.program().Signal(SIGTERM);
    EXPECT_EQ(run.program().WaitOrKill(20s), 0)
        << "the terminal mode ends cleanly, it does not abort";
}

}  // namespace
}  // namespace clickvane::e2e
