// Which of Qt's platforms can show the window here, decided without loading Qt.
// A platform counts when its plugin is installed and, for Wayland and X11, its
// display answers; Qt, given only those platforms, then never ends the process
// for want of one, and a program that cannot open its window runs in the
// terminal without ever having loaded the toolkit.
#pragma once

#include <functional>
#include <string>

namespace clickvane {

struct WindowPlatforms {
    // The platforms for Qt's -platform option, best first, joined by ';';
    // empty when none can show the window.
    std::string platforms;
    // Why each refused platform was refused (empty when one was chosen).
    std::string why;
};

struct WindowProbeInputs {
    // The value of an environment variable, empty when it is not set.
    std::function<std::string(const std::string&)> variable;
    // The folder of Qt's own platform plugins (libqxcb.so and its peers).
    std::string platformPluginDir;
};

// The platforms asked for through QT_QPA_PLATFORM, or else Wayland then X11,
// each kept only when it can work. Wayland needs WAYLAND_DISPLAY (or, asked for
// by name, the default socket) to accept a connection; X11 needs DISPLAY to
// accept a client; other platforms need only their plugin.
WindowPlatforms ChooseWindowPlatforms(const WindowProbeInputs& inputs);

// The process environment and the given plugin folder.
WindowProbeInputs ProcessWindowProbeInputs(const std::string& platformPluginDir);

// True when the Wayland compositor socket `display` (a name in runtimeDir or an
// absolute path) accepts a connection; otherwise false with the reason in why.
bool WaylandAnswers(const std::string& display, const std::string& runtimeDir, std::string& why);

// True when the X server `display` accepts a client (libxcb is loaded only for
// the question); otherwise false with the reason in why.
bool XServerAnswers(const std::string& display, std::string& why);

}  // namespace clickvane
