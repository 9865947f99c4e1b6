// The key backends map their libraries only when they are opened: a program
// that never opens XTest or the portal (a terminal session with print keys)
// carries neither libXtst nor libsystemd. One test per process, so that the
// process's own map is what the test sees.
#include "platform/input/key_injector.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace clickvane::input {
namespace {

bool Mapped(const std::string& library) {
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str().find(library) != std::string::npos;
}

TEST(LazyLoad, LibrariesAreMappedOnlyByTheBackendThatNeedsThem) {
    setenv("DISPLAY", ":9877", 1);  // no such server
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    EXPECT_FALSE(Mapped("libXtst.so")) << "mapped before any backend was opened";
    EXPECT_FALSE(Mapped("libsystemd.so")) << "mapped before any backend was opened";
    std::string why;
    EXPECT_NE(OpenPrint(stdout), nullptr);
    EXPECT_EQ(OpenUinput(why, "/nonexistent/uinput"), nullptr);
    EXPECT_FALSE(Mapped("libXtst.so"));
    EXPECT_FALSE(Mapped("libsystemd.so"));

    EXPECT_EQ(OpenXTest(why), nullptr);
    EXPECT_TRUE(Mapped("libXtst.so"));
    EXPECT_FALSE(Mapped("libsystemd.so"));

    EXPECT_EQ(OpenPortal(why, ""), nullptr);
    EXPECT_TRUE(Mapped("libsystemd.so"));
}

}  // namespace
}  // namespace clickvane::input
