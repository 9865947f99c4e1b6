// The Linux key backends: names, XTest, uinput and the choice between them.
#include "platform/input/key_injector.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace clickvane::input {
namespace {

// Sets or clears an environment variable for one scope.
class EnvOverride {
public:
    EnvOverride(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        if (value) setenv(name, value, 1); else unsetenv(name);
    }
    ~EnvOverride() {
        if (had_) setenv(name_, old_.c_str(), 1); else unsetenv(name_);
    }

private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

TEST(ParseKeyBackend, KnowsTheThreeNamesExactly) {
    EXPECT_EQ(ParseKeyBackend("xtest"), KeyBackend::XTest);
    EXPECT_EQ(ParseKeyBackend("uinput"), KeyBackend::Uinput);
    EXPECT_EQ(ParseKeyBackend("print"), KeyBackend::Print);
    for (const char* bad : {"", "XTEST", "x", "print ", "recording", "sendinput"})
        EXPECT_EQ(ParseKeyBackend(bad), std::nullopt) << bad;
    EXPECT_EQ(KeyBackendNames(), "xtest, uinput or print");
}

TEST(OpenUinput, ExplainsWhyADeviceCannotBeUsed) {
    std::string why;
    EXPECT_EQ(OpenUinput(why, "/nonexistent/uinput"), nullptr);
    EXPECT_NE(why.find("/nonexistent/uinput"), std::string::npos) << why;
    EXPECT_NE(why.find("No such file"), std::string::npos) << why;
    // A writable file that is not the uinput device refuses the ioctls.
    char path[] = "/tmp/cv-uinput-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    why.clear();
    EXPECT_EQ(OpenUinput(why, path), nullptr);
    EXPECT_NE(why.find("virtual keyboard"), std::string::npos) << why;
    close(fd);
    unlink(path);
}

TEST(OpenXTest, ExplainsAMissingOrUnreachableDisplay) {
    std::string why;
    {
        EnvOverride display("DISPLAY", nullptr);
        EXPECT_EQ(OpenXTest(why), nullptr);
        EXPECT_EQ(why, "DISPLAY is not set");
    }
    {
        EnvOverride display("DISPLAY", ":9876");
        EXPECT_EQ(OpenXTest(why), nullptr);
        EXPECT_EQ(why, "cannot open X display :9876");
    }
}

TEST(ChooseKeyBackend, FallsBackToPrintAndSaysWhy) {
    EnvOverride display("DISPLAY", nullptr);
    for (const char* wayland : {static_cast<const char*>(nullptr), "wayland-0"}) {
        EnvOverride session("WAYLAND_DISPLAY", wayland);
        auto choice = ChooseKeyBackend(std::nullopt, "/nonexistent/uinput");
        ASSERT_NE(choice.injector, nullptr);
        EXPECT_EQ(choice.injector->Name(), "print");
        EXPECT_NE(choice.report.find("keys: print"), std::string::npos) << choice.report;
        EXPECT_NE(choice.report.find("DISPLAY is not set"), std::string::npos) << choice.report;
        EXPECT_NE(choice.report.find("/nonexistent/uinput"), std::string::npos) << choice.report;
    }
}

TEST(ChooseKeyBackend, AnAskedBackendIsThatOneOrNone) {
    EnvOverride display("DISPLAY", nullptr);
    auto xtest = ChooseKeyBackend(KeyBackend::XTest);
    EXPECT_EQ(xtest.injector, nullptr);
    EXPECT_NE(xtest.report.find("DISPLAY is not set"), std::string::npos) << xtest.report;
    auto uinput = ChooseKeyBackend(KeyBackend::Uinput, "/nonexistent/uinput");
    EXPECT_EQ(uinput.injector, nullptr);
    EXPECT_NE(uinput.report.find("/nonexistent/uinput"), std::string::npos) << uinput.report;
    auto sendInput = ChooseKeyBackend(KeyBackend::SendInput);
    EXPECT_EQ(sendInput.injector, nullptr);
    EXPECT_NE(sendInput.report.find("only on Windows"), std::string::npos) << sendInput.report;
    auto print = ChooseKeyBackend(KeyBackend::Print);
    ASSERT_NE(print.injector, nullptr);
    EXPECT_EQ(print.injector->Name(), "print");
}

}  // namespace
}  // namespace clickvane::input
