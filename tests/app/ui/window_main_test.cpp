/*
 * Checks HasDisplay against a table of environments, both its answer and the reason it writes into
 * the caller's string. Each row holds a DisplayEnvironment for one pass of the loop, so the
 * variables it changes are back to their old state before the next row starts.
 */
#include "app/window_main.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace clickvane {
namespace {

// Sets the display variables for one case and puts the old values back after.
class DisplayEnvironment {
public:
    // A nullopt unsets the variable, while an empty string sets it to nothing; the table uses both
    // for DISPLAY.
    explicit DisplayEnvironment(const std::map<std::string, std::optional<std::string>>& values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name.c_str());
            // Copied to a string first, since the setenv below may invalidate the pointer getenv
            // gave.
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
    }
    ~DisplayEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST(HasDisplay, TellsWhyThereIsNoDisplay) {
    struct Case {
        std::optional<std::string> qpa, wayland, x11;
        bool expected;
        std::string why;
    } cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, false, "neither DISPLAY nor WAYLAND_DISPLAY"},
        {std::nullopt, std::nullopt, "", false, "neither DISPLAY nor WAYLAND_DISPLAY"},
        {std::nullopt, "no-such-wayland-socket", std::nullopt, false, "neither DISPLAY nor WAYLAND_DISPLAY"},
        {std::nullopt, std::nullopt, ":9876", false, "the X display :9876 does not answer"},
        {"offscreen", std::nullopt, std::nullopt, true, ""},
    };
    for (const Case& c : cases) {
        // The runtime folder does not exist, so a Wayland name cannot reach a real socket of the
        // machine.
        DisplayEnvironment environment({{"QT_QPA_PLATFORM", c.qpa},
                                        {"WAYLAND_DISPLAY", c.wayland},
                                        {"XDG_RUNTIME_DIR", "/nonexistent"},
                                        {"DISPLAY", c.x11}});
        std::string why;
        EXPECT_EQ(HasDisplay(why), c.expected) << c.why;
        // An empty reason is found in any string, so the offscreen row needs the stricter check
        // below.
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
        if (c.expected) {
            EXPECT_TRUE(why.empty());
        }
    }
}

}  // namespace
}  // namespace clickvane
