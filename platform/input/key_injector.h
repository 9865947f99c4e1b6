// platform/input: simulated key presses for the slide show in the foreground.
//
// What it does: one interface, KeyInjector, that presses a key given by its
// Windows-style virtual key number (key down, then key up at once), with
// backends chosen at run time: on Linux the desktop's RemoteDesktop portal on
// a Wayland session (over D-Bus), XTest on an X11 display and uinput where
// /dev/uinput is writable, on Windows SendInput into the system's input queue;
// everywhere "print" that writes a line per press on standard output (only when
// asked for), and an in-memory recorder for tests. ChooseKeyBackend says which
// backend it took and why each better one refused. The libraries a backend
// needs (libX11 and libXtst, libsystemd's sd-bus) are loaded only when that
// backend is opened, so a program that never opens it never maps them.
// What it does not: only the keys the remote needs are mapped (the arrows,
// Page Up and Page Down, and the slide show's B, F5 and Escape); no modifiers,
// no text typing, no key repeat.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/input/key_messages.h"

namespace clickvane::input {

inline constexpr int kVirtualKeyEscape = 27;  // ends the slide show
inline constexpr int kVirtualKeyPageUp = 33;
inline constexpr int kVirtualKeyPageDown = 34;
inline constexpr int kVirtualKeyLeft = 37;
inline constexpr int kVirtualKeyUp = 38;
inline constexpr int kVirtualKeyRight = 39;
inline constexpr int kVirtualKeyDown = 40;
inline constexpr int kVirtualKeyB = 66;    // blacks the screen out and back in
inline constexpr int kVirtualKeyF5 = 116;  // starts the slide show

// Every key this layer maps, for backends that must declare theirs up front.
inline constexpr int kMappedVirtualKeys[] = {
    kVirtualKeyPageUp, kVirtualKeyPageDown, kVirtualKeyLeft, kVirtualKeyUp,    kVirtualKeyRight,
    kVirtualKeyDown,   kVirtualKeyB,        kVirtualKeyF5,   kVirtualKeyEscape};

// "Up", "Down", "Left", "Right", "PageUp", "PageDown", "B", "F5", "Escape", or
// empty for a key this layer does not map.
std::string_view VirtualKeyName(int virtualKey);

// The two keys the remote presses: one for its up arrow (previous slide), one
// for its down arrow (next slide). Presentation programs differ in which pair
// turns a slide, so the user chooses.
enum class KeyPair { UpDown, LeftRight, PageUpPageDown };
inline constexpr KeyPair kDefaultKeyPair = KeyPair::UpDown;
inline constexpr KeyPair kAllKeyPairs[] = {KeyPair::UpDown, KeyPair::LeftRight,
                                           KeyPair::PageUpPageDown};

struct KeyPairKeys {
    int previous;  // virtual key of the up arrow's command
    int next;      // virtual key of the down arrow's command
};
KeyPairKeys KeysOf(KeyPair pair);
// "up-down", "left-right", "pageup-pagedown".
std::string_view KeyPairName(KeyPair pair);
// Exactly one of those names -> the pair; anything else -> nullopt.
std::optional<KeyPair> ParseKeyPair(std::string_view name);
// "up-down, left-right or pageup-pagedown", for usage and error messages.
std::string_view KeyPairNames();

// One way of pressing keys. Implemented by the portal, XTest and uinput
// backends on Linux, SendInput on Windows, and the print, none and recording
// injectors of key_injector.cpp and below.
class KeyInjector {
  public:
    virtual ~KeyInjector() = default;
    // Short backend name: "portal", "xtest", "uinput", "sendinput", "print",
    // "recording", "none".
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

enum class KeyBackend { Portal, XTest, Uinput, Print, SendInput };

// The backends this platform has: portal, XTest, uinput and print on Linux,
// SendInput and print on Windows.
std::vector<KeyBackend> PlatformKeyBackends();
// The names this platform's --keys takes -> the backend ("portal", "xtest",
// "uinput" and "print" on Linux, "sendinput" and "print" on Windows); anything
// else -> nullopt.
std::optional<KeyBackend> ParseKeyBackend(std::string_view name);
// The backend's --keys name.
std::string_view KeyBackendName(KeyBackend backend);
// Those names for a usage message: "portal, xtest, uinput or print".
std::string_view KeyBackendNames();
// What each of them does and which is the default, for --help: lines that
// continue "  --keys BACKEND    how key presses are made: ", each ending in a
// line feed and the ones after the first indented to the option texts.
std::string_view KeyBackendUsage();

// Each opener returns nullptr and puts the reason in whyNot when the backend
// cannot work here. The portal, XTest and uinput exist on Linux builds,
// SendInput on Windows builds.
//
// The portal asks the desktop (org.freedesktop.portal.RemoteDesktop on the
// session bus) for a keyboard session that persists until revoked, so the user
// approves once: the restore token of each approval is kept in tokenPath (none
// kept when it is empty) and offered the next time. It waits up to
// kPortalAnswerSeconds for the user's answer.
inline constexpr int kPortalAnswerSeconds = 120;
std::unique_ptr<KeyInjector> OpenPortal(
    std::string& whyNot, const std::string& tokenPath,
    const std::function<void(const std::string&)>& notice = nullptr);
std::unique_ptr<KeyInjector> OpenXTest(std::string& whyNot);
std::unique_ptr<KeyInjector> OpenUinput(std::string& whyNot,
                                        const std::string& devicePath = "/dev/uinput");
std::unique_ptr<KeyInjector> OpenSendInput(std::string& whyNot);
// Writes "key Up" / "key Down" (the key's name) and a line feed to `out` per
// press, flushed.
std::unique_ptr<KeyInjector> OpenPrint(std::FILE* out = stdout);
// Presses nothing and says so: for a program that goes on without keys.
std::unique_ptr<KeyInjector> OpenNone();

// Where the Linux backends find what they need.
struct KeyBackendPlaces {
    std::string uinputPath = "/dev/uinput";
    std::string portalTokenPath;  // empty: the portal keeps no restore token
    // Told (one line, no line end) just before the portal waits for the user,
    // who may be shown a dialog: the program says so rather than seem to hang.
    std::function<void(const std::string&)> notice;
};

struct KeyBackendChoice {
    std::unique_ptr<KeyInjector> injector;  // nullptr when no backend can press keys
    std::string report;                     // one line for standard error, no line end
    // One line per backend that was tried and refused: "xtest: DISPLAY is not set".
    std::vector<std::string> refusals;
};

// The order in which the automatic choice tries the backends of a session:
// on Linux the portal, uinput, then XTest (under Xwayland it reaches only X
// programs) on a Wayland session; XTest then uinput elsewhere. On Windows:
// SendInput.
std::vector<KeyBackend> AutomaticKeyBackends(bool waylandSession);

using KeyBackendOpener = std::unique_ptr<KeyInjector> (*)(KeyBackend backend,
                                                          const KeyBackendPlaces& places,
                                                          std::string& whyNot);
// Opens one backend with the real openers.
std::unique_ptr<KeyInjector> OpenKeyBackend(KeyBackend backend, const KeyBackendPlaces& places,
                                            std::string& whyNot);

// With a wanted backend: that one or nothing. Without: the first of
// AutomaticKeyBackends (the session told by a non-empty WAYLAND_DISPLAY) that
// opens; when none does, no injector and a report that says plainly that no
// key can be pressed, and why each refused. `print` is never chosen unasked.
KeyBackendChoice ChooseKeyBackend(std::optional<KeyBackend> wanted,
                                  const KeyBackendPlaces& places = {},
                                  KeyBackendOpener open = &OpenKeyBackend);

}  // namespace clickvane::input
