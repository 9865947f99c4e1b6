// The program in its window, end to end under Xvfb: the code on the screen is
// scanned, a real browser taps Next on the page the code leads to,
// an X client with the keyboard focus receives Down, the window turns to its
// connected picture, and closing it (its close button or SIGTERM) leaves no
// image folder and no script behind. Also: without a display it says so and
// runs in the terminal.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

#include "tests/e2e/harness.h"

namespace clickvane::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kScreen[] = "800x600x24";

// The program copied into a folder of its own (the image folder goes beside
// it), with a private TMPDIR for the clean-up script, run in its window.
class WindowRun {
  public:
    explicit WindowRun(const XDisplay& display)
        : dir_(folder_.dir()),
          program_(folder_, {"--keys", "xtest"},
                   {"DISPLAY=" + display.name(), "QT_QPA_PLATFORM=xcb"}) {}
    const std::optional<std::string>& address() const { return program_.address(); }
    std::string Url(const std::string& path) const { return program_.Url(path); }
    int port() const { return program_.port(); }
    std::string ImageFolder() const { return dir_ + "/bin/img"; }
    // The clean-up script, wherever below TMPDIR the program put it.
    bool ScriptLeft() const {
        for (const auto& entry : fs::recursive_directory_iterator(dir_ + "/tmp")) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("Speed-") && name.ends_with(".sh"))
                return true;
        }
        return false;
    }
    std::string Shot() const { return dir_ + "/shot.png"; }
    Process& program() { return program_.process(); }

  private:
    ProgramFolder folder_;
    std::string dir_;
    LoopbackProgram program_;
};

class WindowE2e : public XDisplaySuite<kScreen> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(xserver().ready()) << "Xvfb or the X key listener did not start";
    }

    std::string Display() const { return "DISPLAY=" + xserver().name() + " "; }

    // The screen's code as zbarimg reads it, polled until `wanted` holds or 20 s pass.
    template <typename Wanted>
    std::string ScanScreen(const WindowRun& run, Wanted wanted) {
        std::string decoded;
        for (int i = 0; i < 100; ++i) {
            Shell(Display() + "import -window root " + run.Shot());
            decoded = Trim(Shell("zbarimg --quiet --raw " + run.Shot() + " 2>/dev/null").first);
            if (wanted(decoded))
                break;
            std::this_thread::sleep_for(200ms);
        }
        return decoded;
    }

    // Top-left corner of the window titled "Clickvane 1.0" on the screen.
    std::optional<std::pair<int, int>> WindowPosition() {
        auto [id, status] = Shell(Display() + "xdotool search --name '^Clickvane 1.0$' | head -1");
        if (status != 0 || Trim(id).empty())
            return std::nullopt;
        auto [geometry, ok] = Shell(Display() + "xdotool getwindowgeometry --shell " + Trim(id));
        int x = -1, y = -1;
        std::istringstream in(geometry);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("X=", 0) == 0)
                x = std::stoi(line.substr(2));
            if (line.rfind("Y=", 0) == 0)
                y = std::stoi(line.substr(2));
        }
        if (ok != 0 || x < 0 || y < 0)
            return std::nullopt;
        return std::make_pair(x, y);
    }

    // Pixels of the picture box that differ from `picture` drawn centred on white.
    long DifferenceFromPicture(const WindowRun& run, const std::string& picture, int width,
                               int height) {
        auto position = WindowPosition();
        if (!position)
            return -1;
        // A label centres an odd remainder one pixel to the right and down.
        int x = position->first + 35 + (230 - width + 1) / 2;
        int y = position->second + 53 + (230 - height + 1) / 2;
        Shell(Display() + "import -window root " + run.Shot());
        std::string crop = run.Shot() + ".crop.png", reference = run.Shot() + ".ref.png";
        Shell("convert " + run.Shot() + " -crop " + std::to_string(width) + "x" +
              std::to_string(height) + "+" + std::to_string(x) + "+" + std::to_string(y) +
              " +repage " + crop);
        Shell("convert " + picture + " -background white -flatten " + reference);
        auto [count, status] =
            Shell("compare -metric AE -fuzz 3% " + crop + " " + reference + " null: 2>&1");
        try {
            return std::stol(count);
        } catch (...) {
            return -1;
        }
    }
};

TEST_F(WindowE2e, ScannedCodeLeadsThePhoneToDownKeyAndTheConnectedState) {
    CLICKVANE_NEED_BROWSER();
    WindowRun run(xserver());
    ASSERT_TRUE(run.address()) << "the program printed no address";
    const std::string expected = *run.address();
    // The address names this run's port and a pairing secret path.
    ASSERT_TRUE(std::regex_match(
        expected, std::regex("http://[0-9.]+:" + std::to_string(run.port()) + "/[A-Z0-9]{10}/")))
        << expected;
    EXPECT_EQ(ScanScreen(run, [&](const std::string& d) { return d == expected; }), expected)
        << "the code on the screen";

    Browser browser;
    std::string error;
    ASSERT_FALSE(browser.Do("open " + run.Url("/"), &error).empty()) << error;
    while (xserver().keys().ReadLine(0ms)) {
    }
    auto tapped = browser.Do("touch #next", &error);
    ASSERT_EQ(tapped.size(), 3u) << error;
    auto key = xserver().keys().ReadUntil(StartsWith("key "), 2s);
    ASSERT_TRUE(key) << "no key within 2 s of the tap";
    EXPECT_EQ(key->substr(0, 9), "key Down ");

    // The watcher ticks every 2 s: the connected picture replaces the code.
    long difference = -1;
    for (int i = 0; i < 40 && difference != 0; ++i) {
        difference = DifferenceFromPicture(run, RES_DIR "/connected.png", 121, 72);
        if (difference != 0)
            std::this_thread::sleep_for(200ms);
    }
    EXPECT_EQ(difference, 0) << "the picture box does not show the connected picture";
    EXPECT_EQ(ScanScreen(run, [](const std::string& d) { return d.empty(); }), "");

    // The close button, clicked as a user would.
    auto position = WindowPosition();
    ASSERT_TRUE(position);
    Shell(Display() + "xdotool mousemove " + std::to_string(position->first + 282) + " " +
          std::to_string(position->second + 11) + " click 1");
    EXPECT_EQ(run.program().WaitOrKill(20s), 0);
    EXPECT_FALSE(fs::exists(run.ImageFolder()));
    EXPECT_FALSE(run.ScriptLeft()) << "the clean-up script is left";
}

TEST_F(WindowE2e, TerminationSignalClosesTheWindowWithTheCleanUp) {
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        WindowRun run(xserver());
        ASSERT_TRUE(run.address());
        ASSERT_TRUE(fs::is_directory(run.ImageFolder()));
        ASSERT_TRUE(WindowPosition()) << "the window is not on the screen";
        run.program().Signal(signal);
        EXPECT_EQ(run.program().WaitOrKill(20s), 0);
        EXPECT_FALSE(fs::exists(run.ImageFolder()));
        EXPECT_FALSE(run.ScriptLeft());
    }
}

TEST_F(WindowE2e, WithoutADisplayItSaysSoAndRunsInTheTerminal) {
    char pattern[] = "/tmp/cv-nodisplay-XXXXXX";
    std::string dir = mkdtemp(pattern);
    fs::create_directory(dir + "/tmp");
    auto [output, status] =
        Shell("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM TMPDIR=" + dir +
              "/tmp timeout --preserve-status -s TERM 5 " CLICKVANE_BIN " --keys print --port " +
              std::to_string(FreeLoopbackPort()) + " 2>&1");
    EXPECT_NE(output.find("no display"), std::string::npos) << output;
    EXPECT_TRUE(output.find("http://") != std::string::npos ||
                output.find("No network") != std::string::npos)
        << output;
    EXPECT_EQ(status, 0) << "SIGTERM ends the terminal mode cleanly";
    fs::remove_all(dir);
}

}  // namespace
}  // namespace clickvane::e2e
