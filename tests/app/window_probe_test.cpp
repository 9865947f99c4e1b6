/*
 * Checks which window platforms the probe picks and which reasons it gives when it picks none. The
 * fixture builds a small machine in a scratch folder: sockets that answer or refuse, and folders
 * that hold plugin files. A test installs plugins, then Choose turns a table of variables into the
 * probe's inputs and returns its answer. The chosen language is shared by the whole process, so it
 * must be set before the probe composes its reasons.
 */
#include "app/front/window_probe.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/front/window_texts.h"
#include "tests/support/scratch_dir.h"

namespace clickvane {
namespace {

namespace fs = std::filesystem;

// A Unix socket that listens (a compositor's), or that was bound and then
// closed (a compositor that went away).
class UnixSocket {
  public:
    UnixSocket(const std::string& path, bool listening) {
        // Nothing here accepts connections: on Linux a connect to a listening Unix socket succeeds
        // once it is queued. Connections made during one test therefore pile up in the short queue
        // given to listen below.
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address starts zeroed and its last byte is never written, so the path stays
        // terminated.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        // A socket that is not to listen counts as bound after bind alone; listen is tried only
        // once bind has succeeded.
        bound_ = bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                 (!listening || listen(fd_, 4) == 0);
        // Closing leaves the socket's file in place, so the path still exists but a connect to it
        // is refused. The -1 keeps the destructor from closing the number again.
        if (!listening) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~UnixSocket() {
        if (fd_ >= 0)
            close(fd_);
    }
    // The constructor reports a failure only through this, so SetUp has to ask before a test
    // relies on the socket.
    bool bound() const { return bound_; }

  private:
    int fd_ = -1;
    bool bound_ = false;
};

// Googletest makes a new fixture for each test, so plugins installed by one test are not seen by
// the next.
class WindowProbe : public ::testing::Test {
  protected:
    void SetUp() override {
        // The reasons are checked in English; one test asks for Chinese.
        SetLanguage(Language::English);
        // With an empty root the paths below would name the machine's own /run, so this has to
        // stop SetUp first.
        ASSERT_FALSE(scratch_.path().empty());
        root_ = scratch_.path();
        // QT_PLUGIN_PATH names a folder with platforms/ inside, QT_QPA_PLATFORM_PLUGIN_PATH the
        // plugin folder itself; hence /extra/platforms but plain /direct.
        for (const char* folder : {"/run", "/qt", "/extra/platforms", "/direct"})
            fs::create_directories(root_ + folder);
        compositor_ = std::make_unique<UnixSocket>(root_ + "/run/wl", true);
        // The name tried when Wayland is asked for and WAYLAND_DISPLAY is not set.
        defaultCompositor_ = std::make_unique<UnixSocket>(root_ + "/run/wayland-0", true);
        gone_ = std::make_unique<UnixSocket>(root_ + "/run/gone", false);
        ASSERT_TRUE(compositor_->bound() && defaultCompositor_->bound() && gone_->bound());
        std::ofstream(root_ + "/run/plain-file") << "not a socket";
    }

    // One byte is no loadable library: the tests expect the probe to go by the file's presence.
    // The folder must exist already, as a failed write is not reported.
    void Install(const std::string& folder, const std::string& file) {
        std::ofstream(root_ + folder + "/" + file) << "x";
    }

    // The first "@" of each value becomes the scratch root: with root /tmp/p, "/nowhere:@/extra"
    // turns into "/nowhere:/tmp/p/extra". The map is taken by value, so a test's table keeps its
    // "@".
    WindowPlatforms Choose(std::map<std::string, std::string> variables) {
        WindowProbeInputs inputs;
        for (auto& [name, value] : variables) {
            auto at = value.find("@");
            if (at != std::string::npos)
                value.replace(at, 1, root_);
        }
        // The copy is made after the replacement above and lives on in the inputs. A name not in
        // the map reads as empty, whatever the real environment holds.
        inputs.variable = [variables](const std::string& name) {
            auto found = variables.find(name);
            return found == variables.end() ? std::string() : found->second;
        };
        inputs.platformPluginDir = root_ + "/qt";
        return ChooseWindowPlatforms(inputs);
    }

    testsupport::ScratchDir scratch_{"probe"};
    std::string root_;
    std::unique_ptr<UnixSocket> compositor_, defaultCompositor_, gone_;
};

TEST_F(WindowProbe, KeepsOnlyPlatformsWhosePluginIsInstalledAndWhoseDisplayAnswers) {
    // Both display plugins are needed, or the display cases would end at a missing plugin. No
    // eglfs file is installed, which one case relies on.
    Install("/qt", "libqwayland-generic.so");
    Install("/qt", "libqxcb.so");
    Install("/qt", "libqoffscreen.so");
    Install("/extra/platforms", "libqminimal.so");
    Install("/direct", "libqvnc.so");
    const std::string run = "@/run";
    struct Case {
        const char* name;
        std::map<std::string, std::string> variables;
        std::string platforms;  // empty: none
        // Each is a piece that must occur somewhere in the whole explanation.
        std::vector<std::string> reasons;
    } cases[] = {
        {"no display at all", {}, "", {"neither DISPLAY nor WAYLAND_DISPLAY names a display"}},
        {"a compositor", {{"WAYLAND_DISPLAY", "wl"}, {"XDG_RUNTIME_DIR", run}}, "wayland", {}},
        {"a compositor by its path", {{"WAYLAND_DISPLAY", "@/run/wl"}}, "wayland", {}},
        {"a compositor that went away",
         {{"WAYLAND_DISPLAY", "gone"}, {"XDG_RUNTIME_DIR", run}},
         "",
         {"wayland: the Wayland display", "/run/gone does not answer", "xcb: DISPLAY is not set"}},
        {"a file where the socket should be",
         {{"WAYLAND_DISPLAY", "plain-file"}, {"XDG_RUNTIME_DIR", run}},
         "",
         {"plain-file does not answer"}},
        {"no runtime folder", {{"WAYLAND_DISPLAY", "wl"}}, "", {"XDG_RUNTIME_DIR is not set"}},
        {"an X display that does not answer",
         {{"DISPLAY", ":9876"}},
         "",
         {"wayland: WAYLAND_DISPLAY is not set", "xcb: the X display :9876 does not answer"}},
        {"a compositor and a dead X display",
         {{"WAYLAND_DISPLAY", "wl"}, {"XDG_RUNTIME_DIR", run}, {"DISPLAY", ":9876"}},
         "wayland",
         {}},
        {"a platform asked for", {{"QT_QPA_PLATFORM", "offscreen"}}, "offscreen", {}},
        {"a plugin in QT_PLUGIN_PATH",
         {{"QT_QPA_PLATFORM", "minimal"}, {"QT_PLUGIN_PATH", "/nowhere:@/extra"}},
         "minimal",
         {}},
        {"a plugin in QT_QPA_PLATFORM_PLUGIN_PATH",
         {{"QT_QPA_PLATFORM", "vnc"}, {"QT_QPA_PLATFORM_PLUGIN_PATH", "@/direct"}},
         "vnc",
         {}},
        {"a plugin nowhere",
         {{"QT_QPA_PLATFORM", "eglfs"}},
         "",
         {"eglfs: Qt's eglfs plugin is not installed"}},
        {"the first of a list fails",
         {{"QT_QPA_PLATFORM", "wayland;offscreen"},
          {"WAYLAND_DISPLAY", "gone"},
          {"XDG_RUNTIME_DIR", run}},
         "offscreen",
         {}},
        {"options after the name",
         {{"QT_QPA_PLATFORM", "xcb:nograb"}},
         "",
         {"xcb: DISPLAY is not set"}},
        {"wayland by name, the default socket",
         {{"QT_QPA_PLATFORM", "wayland"}, {"XDG_RUNTIME_DIR", run}},
         "wayland",
         {}},
        {"not a name", {{"QT_QPA_PLATFORM", "../x"}}, "", {"'../x' is not a platform name"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowPlatforms chosen = Choose(c.variables);
        EXPECT_EQ(chosen.platforms, c.platforms);
        // Success has to be silent: with a live compositor and a dead X display, the refusal of
        // xcb is not reported.
        if (c.platforms.empty())
            EXPECT_FALSE(chosen.why.empty());
        else
            EXPECT_EQ(chosen.why, "");
        for (const std::string& reason : c.reasons)
            EXPECT_NE(chosen.why.find(reason), std::string::npos) << chosen.why;
    }
}

// The compositor answers, yet without its plugin it is of no use. The installed offscreen plugin
// is not chosen unasked either.
TEST_F(WindowProbe, SaysWhichPluginIsMissing) {
    Install("/qt", "libqoffscreen.so");
    WindowPlatforms chosen =
        Choose({{"WAYLAND_DISPLAY", "wl"}, {"XDG_RUNTIME_DIR", "@/run"}, {"DISPLAY", ":9876"}});
    EXPECT_EQ(chosen.platforms, "");
    EXPECT_NE(chosen.why.find("wayland: Qt's Wayland plugin is not installed (qt6-wayland)"),
              std::string::npos)
        << chosen.why;
    // Display :9876 is dead too, but the missing plugin is the reason expected.
    EXPECT_NE(chosen.why.find("xcb: Qt's xcb plugin is not installed"), std::string::npos)
        << chosen.why;
}

// The reasons follow the chosen language, each part in its place.
TEST_F(WindowProbe, ReasonsAreInTheChosenLanguage) {
    // Here the whole explanation is compared, so the separators and the order of the reasons count
    // as well.
    struct Case {
        std::map<std::string, std::string> variables;
        Language language;
        std::string why;
    } cases[] = {
        {{}, Language::Chinese, "DISPLAY 和 WAYLAND_DISPLAY 都没有指明显示器"},
        {{{"DISPLAY", ":9876"}},
         Language::Chinese,
         "wayland：未设置 WAYLAND_DISPLAY；xcb：X 显示器 :9876 没有应答"},
        {{{"DISPLAY", ":9876"}},
         Language::English,
         "wayland: WAYLAND_DISPLAY is not set; xcb: the X display :9876 does not answer"},
        {{{"QT_QPA_PLATFORM", "eglfs;../x"}},
         Language::Chinese,
         "eglfs：没有安装 Qt 的 eglfs 插件；'../x' 不是平台名称"},
    };
    Install("/qt", "libqwayland-generic.so");
    Install("/qt", "libqxcb.so");
    for (const Case& c : cases) {
        SetLanguage(c.language);
        EXPECT_EQ(Choose(c.variables).why, c.why);
    }
    SetLanguage(Language::English);
}

TEST_F(WindowProbe, AskingTheDisplaysDirectly) {
    std::string why;
    EXPECT_TRUE(WaylandAnswers("wl", root_ + "/run", why)) << why;
    // An absolute path needs no runtime folder.
    EXPECT_TRUE(WaylandAnswers(root_ + "/run/wl", "", why)) << why;
    struct Case {
        std::string display, runtimeDir, reason;
    } refusals[] = {
        {"", root_ + "/run", "no Wayland display is named"},
        {"gone", root_ + "/run", "does not answer"},
        {"wl", "", "XDG_RUNTIME_DIR is not set"},
        {"/" + std::string(200, 'a'), "", "is too long"},
    };
    for (const Case& c : refusals) {
        // Cleared so that the reason of an earlier case cannot pass for this one.
        why.clear();
        EXPECT_FALSE(WaylandAnswers(c.display, c.runtimeDir, why)) << c.display;
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
    why.clear();
    // Counts on no X server having the number 9876 on the machine that runs the tests.
    EXPECT_FALSE(XServerAnswers(":9876", why));
    EXPECT_EQ(why, "the X display :9876 does not answer");
}

}  // namespace
}  // namespace clickvane
