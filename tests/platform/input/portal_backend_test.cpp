// The portal key backend against a stand-in portal (portal_standin.py) on a
// private D-Bus session bus: the calls a keyboard session makes, the keysyms
// pressed and released for each key pair, the restore token kept between
// starts, and the desktop's refusals reported as refusals.
#include "platform/input/key_injector.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "tests/e2e/process.h"

namespace clickvane::input {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using e2e::Process;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A session bus as dbus-daemon's own session configuration makes it, less
// its service folders (<standard_session_servicedirs/> and <servicedir>).
constexpr const char* kBusConfiguration = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// A dbus-daemon of our own for one test, its address in DBUS_SESSION_BUS_ADDRESS
// while the test runs, and a folder for the restore token.
class PortalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (old != nullptr)
            oldAddress_ = old;
        char folder[] = "/tmp/cv-portal-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
        tokenPath_ = (folder_ / "portal-restore-token").string();
        // A session bus of its own configuration, without the system's
        // service folders: no name on it is ever activated, so a desktop
        // portal installed on this machine can never answer in place of the
        // stand-in, nor a missing one be started.
        const std::string config = (folder_ / "bus.conf").string();
        std::ofstream(config) << kBusConfiguration;
        bus_ = std::make_unique<Process>(std::vector<std::string>{
            "/usr/bin/dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile",
            "--print-address=1", "--address=unix:path=" + (folder_ / "bus").string()});
        auto address = bus_->ReadLine(10s);
        ASSERT_TRUE(address && !address->empty()) << "dbus-daemon did not start";
        address_ = *address;
        setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    }
    void TearDown() override {
        portal_.reset();
        if (bus_)
            bus_->Signal(SIGTERM);
        bus_.reset();
        if (oldAddress_)
            setenv("DBUS_SESSION_BUS_ADDRESS", oldAddress_->c_str(), 1);
        else
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    // Starts the stand-in in `mode` and waits until it owns the portal's name.
    void StartPortal(const std::string& mode) {
        portal_ = std::make_unique<Process>(
            std::vector<std::string>{"/usr/bin/python3", PORTAL_STANDIN, mode},
            std::vector<std::string>{"DBUS_SESSION_BUS_ADDRESS=" + address_});
        ASSERT_EQ(portal_->ReadLine(20s), std::optional<std::string>("ready"))
            << "the stand-in portal did not start (python3-dbus, python3-gi)";
    }
    // The stand-in writes each call down before it answers, so a call that
    // has returned is already in the pipe.
    std::string NextCall() { return portal_->ReadLine(10s).value_or("(nothing)"); }

    std::string Token() { return ReadFile(tokenPath_); }

    fs::path folder_;
    std::string tokenPath_;
    std::string address_;
    std::optional<std::string> oldAddress_;
    std::unique_ptr<Process> bus_, portal_;
};

TEST_F(PortalTest, SessionCallsAndTheKeysymsOfEveryPair) {
    ASSERT_NO_FATAL_FAILURE(StartPortal("grant"));
    std::string why;
    auto keys = OpenPortal(why, tokenPath_);
    ASSERT_NE(keys, nullptr) << why;
    EXPECT_EQ(keys->Name(), "portal");
    EXPECT_EQ(NextCall().rfind("CreateSession session=clickvane", 0), 0u);
    EXPECT_EQ(NextCall(), "SelectDevices types=1 persist_mode=2 restore_token=-");
    EXPECT_EQ(NextCall(), "Start devices=1 token=token-1");
    EXPECT_EQ(Token(), "token-1\n");
    // Before the first real key, a key no layout has (U+E000) announces the
    // session's keyboard to the desktop's windows.
    EXPECT_EQ(NextCall(), "Keysym 16834560 pressed");
    EXPECT_EQ(NextCall(), "Keysym 16834560 released");

    struct Case {
        KeyPair pair;
        int previousKeysym, nextKeysym;
    } cases[] = {{KeyPair::UpDown, 0xff52, 0xff54},
                 {KeyPair::LeftRight, 0xff51, 0xff53},
                 {KeyPair::PageUpPageDown, 0xff55, 0xff56}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(KeyPairName(c.pair)));
        EXPECT_FALSE(keys->PressKey(36));  // Home is not mapped: nothing is sent
        EXPECT_TRUE(keys->PressKey(KeysOf(c.pair).previous));
        EXPECT_TRUE(keys->PressKey(KeysOf(c.pair).next));
        for (int keysym : {c.previousKeysym, c.nextKeysym}) {
            EXPECT_EQ(NextCall(), "Keysym " + std::to_string(keysym) + " pressed");
            EXPECT_EQ(NextCall(), "Keysym " + std::to_string(keysym) + " released");
        }
    }
    // The slide show's own keys: black screen, start, end.
    struct ShowKey {
        int virtualKey, keysym;
    } showKeys[] = {{kVirtualKeyB, 0x62}, {kVirtualKeyF5, 0xffc2}, {kVirtualKeyEscape, 0xff1b}};
    for (const ShowKey& k : showKeys) {
        EXPECT_TRUE(keys->PressKey(k.virtualKey)) << k.virtualKey;
        EXPECT_EQ(NextCall(), "Keysym " + std::to_string(k.keysym) + " pressed");
        EXPECT_EQ(NextCall(), "Keysym " + std::to_string(k.keysym) + " released");
    }
    keys.reset();
    EXPECT_EQ(NextCall(), "Close");
}

TEST_F(PortalTest, TheRestoreTokenIsOfferedOnTheNextStart) {
    ASSERT_NO_FATAL_FAILURE(StartPortal("grant"));
    std::string why;
    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        std::vector<std::string> notices;
        auto keys = OpenPortal(why, tokenPath_,
                               [&notices](const std::string& line) { notices.push_back(line); });
        ASSERT_NE(keys, nullptr) << why;
        // The user is told before the wait; whether a dialog is to be expected
        // depends on the token offered.
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].find("dialog") != std::string::npos, start == 1) << notices[0];
        NextCall();  // CreateSession
        std::string offered = start == 1 ? "-" : "token-" + std::to_string(start - 1);
        EXPECT_EQ(NextCall(), "SelectDevices types=1 persist_mode=2 restore_token=" + offered);
        EXPECT_EQ(NextCall(), "Start devices=1 token=token-" + std::to_string(start));
        EXPECT_EQ(Token(), "token-" + std::to_string(start) + "\n");
        // Every session announces its keyboard before its first key.
        EXPECT_EQ(NextCall(), "Keysym 16834560 pressed");
        EXPECT_EQ(NextCall(), "Keysym 16834560 released");
        keys.reset();
        EXPECT_EQ(NextCall(), "Close");
    }
    // Without a place for the token nothing is offered or kept.
    auto keys = OpenPortal(why, "");
    ASSERT_NE(keys, nullptr) << why;
    NextCall();
    EXPECT_EQ(NextCall(), "SelectDevices types=1 persist_mode=2 restore_token=-");
}

TEST_F(PortalTest, APortalThatRefusesTheAnnouncingKeyStillPressesKeys) {
    ASSERT_NO_FATAL_FAILURE(StartPortal("known-keys"));
    std::string why;
    auto keys = OpenPortal(why, tokenPath_);
    ASSERT_NE(keys, nullptr) << why;
    for (const char* call : {"CreateSession", "SelectDevices", "Start", "Keysym 16834560 pressed",
                             "Keysym 16834560 released"})
        EXPECT_EQ(NextCall().rfind(call, 0), 0u) << call;
    EXPECT_TRUE(keys->PressKey(kVirtualKeyDown));
    EXPECT_EQ(NextCall(), "Keysym 65364 pressed");
    EXPECT_EQ(NextCall(), "Keysym 65364 released");
}

TEST_F(PortalTest, AStoredTokenThatIsNotTextIsNotOffered) {
    ASSERT_NO_FATAL_FAILURE(StartPortal("grant"));
    std::ofstream(tokenPath_) << "bad\x01token\n";
    std::string why;
    auto keys = OpenPortal(why, tokenPath_);
    ASSERT_NE(keys, nullptr) << why;
    NextCall();
    EXPECT_EQ(NextCall(), "SelectDevices types=1 persist_mode=2 restore_token=-");
}

TEST_F(PortalTest, TheDesktopsRefusalsAreReported) {
    struct Case {
        const char* mode;
        const char* why;
        const char* lastCall;
    } cases[] = {
        {"refuse", "the desktop refused keyboard control at Start (the user cancelled)",
         "Start refused"},
        {"pointer-only", "the desktop granted no keyboard", "Start devices=2 token=token-1"},
        {"bad-session", "the desktop refused keyboard control at CreateSession (response 2)",
         "CreateSession"},
        {"odd-answers", "the desktop's portal made a session without a handle", "CreateSession"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_NO_FATAL_FAILURE(StartPortal(c.mode));
        std::ofstream(tokenPath_) << "token-0\n";
        std::string why;
        EXPECT_EQ(OpenPortal(why, tokenPath_), nullptr);
        EXPECT_EQ(why, c.why);
        std::string call;
        do call = NextCall();
        while (call.rfind(c.lastCall, 0) != 0 && call != "(nothing)");
        EXPECT_EQ(call.rfind(c.lastCall, 0), 0u);
        // A session that was made is closed again; the kept token stays.
        if (std::string(c.mode) == "refuse" || std::string(c.mode) == "pointer-only") {
            EXPECT_EQ(NextCall(), "Close");
        }
        EXPECT_EQ(Token(), "token-0\n");
        portal_->Signal(SIGTERM);
        portal_->WaitOrKill(10s);
    }
}

TEST_F(PortalTest, ABusWithoutThePortalIsARefusal) {
    std::string why;
    EXPECT_EQ(OpenPortal(why, tokenPath_), nullptr);
    EXPECT_EQ(why.rfind("the desktop's portal refused CreateSession", 0), 0u) << why;
    EXPECT_NE(why.find("ServiceUnknown"), std::string::npos) << why;
}

TEST_F(PortalTest, NoSessionBusIsARefusal) {
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (folder_ / "none").string()).c_str(), 1);
    std::string why;
    EXPECT_EQ(OpenPortal(why, tokenPath_), nullptr);
    EXPECT_FALSE(why.empty());
}

// The automatic choice on a Wayland session takes the portal when it grants,
// and reports its refusal and goes on when it does not.
TEST_F(PortalTest, TheChoiceOnAWaylandSession) {
    setenv("WAYLAND_DISPLAY", "wayland-cv-test", 1);
    unsetenv("DISPLAY");
    KeyBackendPlaces places;
    places.uinputPath = (folder_ / "no-uinput").string();
    places.portalTokenPath = tokenPath_;
    ASSERT_NO_FATAL_FAILURE(StartPortal("grant"));
    auto granted = ChooseKeyBackend(std::nullopt, places);
    ASSERT_NE(granted.injector, nullptr) << granted.report;
    EXPECT_EQ(granted.injector->Name(), "portal");
    EXPECT_EQ(granted.report, "keys: portal");
    granted.injector.reset();
    portal_->Signal(SIGTERM);
    portal_->WaitOrKill(10s);

    ASSERT_NO_FATAL_FAILURE(StartPortal("refuse"));
    auto refused = ChooseKeyBackend(std::nullopt, places);
    EXPECT_EQ(refused.injector, nullptr);
    ASSERT_FALSE(refused.refusals.empty());
    EXPECT_EQ(refused.refusals[0],
              "portal: the desktop refused keyboard control at Start (the user cancelled)");
    EXPECT_NE(refused.report.find("no key can be pressed"), std::string::npos) << refused.report;
    unsetenv("WAYLAND_DISPLAY");
}

}  // namespace
}  // namespace clickvane::input
