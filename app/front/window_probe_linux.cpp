/*
 * Turns environment settings into the list of Qt platforms that can show the window.
 * ChooseWindowPlatforms takes the names asked for, or its two defaults, and PlatformWorks looks
 * for the plugin file first and then, for Wayland and X11, tries a real connection to the display.
 * Accepted entries keep their order and options; the reasons for refusals are handed back only
 * when nothing was accepted. Settings are read through the function in WindowProbeInputs, so a
 * caller can supply other values than those of the process.
 */
#include "app/front/window_probe.h"

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/front/window_texts.h"

namespace clickvane {
namespace {

// Empty parts are dropped: ";wayland;;xcb" gives "wayland" and "xcb", and an empty text gives no
// parts.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    // After the last part start lies one past the size, which ends the loop: for "a;b" it goes 0,
    // 2, 4 against a size of 3.
    while (start <= text.size()) {
        auto end = text.find(separator, start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The file that holds a platform's plugin; "wayland" is the generic client.
std::string PluginFile(const std::string& platform) {
    if (platform == "wayland")
        return "libqwayland-generic.so";
    return "libq" + platform + ".so";
}

// stat follows symbolic links, so a link to a plugin file counts, while a folder of that name does
// not.
bool IsFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Qt looks in QT_QPA_PLATFORM_PLUGIN_PATH, in platforms/ of every folder of
// QT_PLUGIN_PATH and in its own folder.
bool PluginInstalled(const std::string& platform, const WindowProbeInputs& inputs) {
    std::vector<std::string> folders;
    std::string direct = inputs.variable("QT_QPA_PLATFORM_PLUGIN_PATH");
    if (!direct.empty())
        folders.push_back(direct);
    for (const std::string& folder : Split(inputs.variable("QT_PLUGIN_PATH"), ':'))
        folders.push_back(folder + "/platforms");
    folders.push_back(inputs.platformPluginDir);
    for (const std::string& folder : folders)
        if (IsFile(folder + "/" + PluginFile(platform)))
            return true;
    return false;
}

// Whether one platform can show the window; why says what is missing.
bool PlatformWorks(const std::string& platform, bool named, const WindowProbeInputs& inputs,
                   std::string& why) {
    // The plugin comes first, so no display is contacted for a platform that Qt could not load
    // anyway.
    if (!PluginInstalled(platform, inputs)) {
        why = platform == "wayland" ? std::string(Texts().waylandPluginMissing)
                                    : input::ComposeMessage(Texts().pluginMissing, {platform});
        return false;
    }
    // A prefix test, so that a name such as wayland-egl gets the same display check, while its
    // plugin file is still libqwayland-egl.so.
    if (platform.rfind("wayland", 0) == 0) {
        std::string display = inputs.variable("WAYLAND_DISPLAY");
        if (display.empty()) {
            if (!named) {
                why = input::ComposeMessage(Texts().variableNotSet, {"WAYLAND_DISPLAY"});
                return false;
            }
            display = "wayland-0";  // what the Wayland client library connects to
        }
        return WaylandAnswers(display, inputs.variable("XDG_RUNTIME_DIR"), why);
    }
    if (platform == "xcb") {
        std::string display = inputs.variable("DISPLAY");
        if (display.empty()) {
            why = input::ComposeMessage(Texts().variableNotSet, {"DISPLAY"});
            return false;
        }
        return XServerAnswers(display, why);
    }
    return true;
}

}  // namespace

bool WaylandAnswers(const std::string& display, const std::string& runtimeDir, std::string& why) {
    std::string path;
    if (display.empty()) {
        why = Texts().noWaylandDisplayNamed;
        return false;
    }
    if (display.front() == '/') {
        path = display;
    } else if (runtimeDir.empty()) {
        why = input::ComposeMessage(Texts().noRuntimeFolder, {display});
        return false;
    } else {
        path = runtimeDir + "/" + display;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must fit with its terminating null, which the memcpy below copies too. With the 108
    // bytes of sun_path on Linux, 107 characters pass and 108 are refused.
    if (path.size() >= sizeof address.sun_path) {
        why = input::ComposeMessage(Texts().socketPathTooLong, {path});
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // Non-blocking, so that a compositor that is slow to accept clients cannot hold up the start
    // of the program; connect then fails with EAGAIN instead of waiting.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        why = input::ComposeMessage(Texts().noSocket, {std::strerror(errno)});
        return false;
    }
    // A compositor whose queue of new clients is full still answers.
    bool answers = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ||
                   errno == EAGAIN;
    // The reason is composed before close, which may change errno.
    if (!answers)
        why = input::ComposeMessage(Texts().waylandSilent, {path, std::strerror(errno)});
    close(fd);
    return answers;
}

bool XServerAnswers(const std::string& display, std::string& why) {
    // Bound at run time so that a program that never opens its window never
    // loads the X client library.
    void* xcb = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (xcb == nullptr) {
        why = input::ComposeMessage(Texts().xcbMissing, {display});
        return false;
    }
    using Connect = void* (*)(const char*, int*);
    using HasError = int (*)(void*);
    using Disconnect = void (*)(void*);
    auto connect = reinterpret_cast<Connect>(dlsym(xcb, "xcb_connect"));
    auto hasError = reinterpret_cast<HasError>(dlsym(xcb, "xcb_connection_has_error"));
    auto disconnect = reinterpret_cast<Disconnect>(dlsym(xcb, "xcb_disconnect"));
    bool answers = false;
    // The three functions are needed together: a connection must not be opened unless it can also
    // be tested and released.
    if (connect == nullptr || hasError == nullptr || disconnect == nullptr) {
        why = Texts().xcbIncomplete;
    } else {
        void* connection = connect(display.c_str(), nullptr);
        // xcb_connect never returns null: a failed connection is an error object.
        answers = hasError(connection) == 0;
        // An error object has to be released as well, so this runs whether or not the server
        // answered. It must come before dlclose, since the function lives in the library.
        disconnect(connection);
        if (!answers)
            why = input::ComposeMessage(Texts().xSilent, {display});
    }
    dlclose(xcb);
    return answers;
}

// With "xcb:nograb;foo" asked for and only xcb working, platforms becomes "xcb:nograb" and why
// stays empty. If neither works, why lists both refusals in the order they were asked.
WindowPlatforms ChooseWindowPlatforms(const WindowProbeInputs& inputs) {
    WindowPlatforms result;
    std::string asked = inputs.variable("QT_QPA_PLATFORM");
    bool named = !asked.empty();
    // With nothing asked for and no display variable set, one plain reason replaces the two
    // refusals the loop would collect.
    if (!named && inputs.variable("WAYLAND_DISPLAY").empty() &&
        inputs.variable("DISPLAY").empty()) {
        result.why = Texts().noDisplayNamed;
        return result;
    }
    std::vector<std::string> refusals;
    for (const std::string& entry :
         named ? Split(asked, ';') : std::vector<std::string>{"wayland", "xcb"}) {
        // An entry may carry options after a colon (xcb:nograb).
        std::string platform = entry.substr(0, entry.find(':'));
        std::string why;
        // A slash would make the file name from PluginFile a path into another folder, so such an
        // entry is refused before the plugin is looked for.
        if (platform.empty() || platform.find('/') != std::string::npos) {
            refusals.push_back(input::ComposeMessage(Texts().notAPlatformName, {entry}));
        } else if (PlatformWorks(platform, named, inputs, why)) {
            if (!result.platforms.empty())
                result.platforms += ';';
            // The whole entry is kept, not just the name that was checked, so that Qt still
            // receives the options after the colon.
            result.platforms += entry;
        } else {
            refusals.push_back(input::ComposeMessage(Texts().platformRefused, {platform, why}));
        }
    }
    if (result.platforms.empty()) {
        for (const std::string& refusal : refusals) {
            if (!result.why.empty())
                result.why += Texts().refusalSeparator;
            result.why += refusal;
        }
    }
    return result;
}

WindowProbeInputs ProcessWindowProbeInputs(const std::string& platformPluginDir) {
    WindowProbeInputs inputs;
    inputs.variable = [](const std::string& name) {
        const char* value = std::getenv(name.c_str());
        // A variable that is set but empty therefore counts as not set throughout the checks.
        return value == nullptr ? std::string() : std::string(value);
    };
    inputs.platformPluginDir = platformPluginDir;
    return inputs;
}

}  // namespace clickvane
