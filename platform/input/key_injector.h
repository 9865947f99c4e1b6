// platform/input: simulated key presses for the slide show in the foreground.
//
// What it does: one interface, KeyInjector, that presses a key given by its
// Windows-style virtual key number (key down, then key up at once), with
// backends chosen at run time: on Linux XTest on an X11 display and uinput
// where /dev/uinput is writable (Wayland sessions, consoles), on Windows
// SendInput into the system's input queue; everywhere "print" that writes a
// line per press on standard output, and an in-memory recorder for tests.
// ChooseKeyBackend says which backend it took and why a better one was not
// available.
// What it does not: only the keys the remote needs are mapped (Up 38, Down 40);
// no modifiers, no text typing, no key repeat.
#pragma once

#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace clickvane::input {

inline constexpr int kVirtualKeyUp = 38;
inline constexpr int kVirtualKeyDown = 40;

// "Up", "Down", or empty for a key this layer does not map.
std::string_view VirtualKeyName(int virtualKey);

class KeyInjector {
public:
    virtual ~KeyInjector() = default;
    // Short backend name: "xtest", "uinput", "sendinput", "print", "recording".
    virtual std::string_view Name() const = 0;
    // One press: key down, then key up, no delay between. False when the key is
    // not mapped or the events could not be delivered.
    virtual bool PressKey(int virtualKey) = 0;
};

// Keeps the presses in memory; safe to read from another thread.
class RecordingKeyInjector : public KeyInjector {
public:
    std::string_view Name() const override { return "recording"; }
    bool PressKey(int virtualKey) override;
    std::vector<int> Presses() const;
    void Clear();

private:
    mutable std::mutex lock_;
    std::vector<int> presses_;
};

enum class KeyBackend { XTest, Uinput, Print, SendInput };

// The names this platform's --keys takes -> the backend ("xtest", "uinput" and
// "print" on Linux, "sendinput" and "print" on Windows); anything else -> nullopt.
std::optional<KeyBackend> ParseKeyBackend(std::string_view name);
// Those names for a usage message: "xtest, uinput or print".
std::string_view KeyBackendNames();
// What each of them does and which is the default, for --help: lines that
// continue "  --keys BACKEND    how key presses are made: ", each ending in a
// line feed and the ones after the first indented to the option texts.
std::string_view KeyBackendUsage();

// Each opener returns nullptr and puts the reason in whyNot when the backend
// cannot work here. XTest and uinput exist on Linux builds, SendInput on Windows
// builds.
std::unique_ptr<KeyInjector> OpenXTest(std::string& whyNot);
std::unique_ptr<KeyInjector> OpenUinput(std::string& whyNot,
                                        const std::string& devicePath = "/dev/uinput");
std::unique_ptr<KeyInjector> OpenSendInput(std::string& whyNot);
// Writes "key Up" / "key Down" and a line feed to `out` per press, flushed.
std::unique_ptr<KeyInjector> OpenPrint(std::FILE* out = stdout);

struct KeyBackendChoice {
    std::unique_ptr<KeyInjector> injector;  // nullptr when the wanted one failed
    std::string report;                     // one line for standard error, no line end
};

// With a wanted backend: that one or nothing. Without, on Linux: on a Wayland
// session uinput then XTest, elsewhere XTest then uinput, and print as the last
// resort; on Windows: SendInput. uinputPath matters only on Linux.
KeyBackendChoice ChooseKeyBackend(std::optional<KeyBackend> wanted,
                                  const std::string& uinputPath = "/dev/uinput");

}  // namespace clickvane::input
