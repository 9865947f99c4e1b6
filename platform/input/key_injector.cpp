/*
 * Maps keys, key pairs and backends to their names and back through constant tables, and picks the
 * backend that will press keys. VirtualKeyName doubles as the test for a mapped key: the recording
 * and print injectors refuse a key whose name comes back empty. ChooseKeyBackend runs the wanted
 * backend, or the candidates of AutomaticKeyBackends in turn, through the opener it is given, and
 * turns the reasons of those that refused into one report.
 */
#include "platform/input/key_injector.h"

#include <cstdlib>

#include "platform/input/key_messages.h"

namespace clickvane::input {

std::string_view VirtualKeyName(int virtualKey) {
    switch (virtualKey) {
        case kVirtualKeyPageUp:
            return "PageUp";
        case kVirtualKeyPageDown:
            return "PageDown";
        case kVirtualKeyLeft:
            return "Left";
        case kVirtualKeyUp:
            return "Up";
        case kVirtualKeyRight:
            return "Right";
        case kVirtualKeyDown:
            return "Down";
        case kVirtualKeyB:
            return "B";
        case kVirtualKeyF5:
            return "F5";
        case kVirtualKeyEscape:
            return "Escape";
        default:
            // A new key needs a case above, or the injectors here that check the name go on
            // refusing it.
            return {};
    }
}

namespace {

struct KeyPairRow {
    KeyPair pair;
    std::string_view name;
    KeyPairKeys keys;
};

// The default pair first: a value outside the enumeration reads as it.
constexpr KeyPairRow kKeyPairRows[] = {
    {KeyPair::UpDown, "up-down", {kVirtualKeyUp, kVirtualKeyDown}},
    {KeyPair::LeftRight, "left-right", {kVirtualKeyLeft, kVirtualKeyRight}},
    {KeyPair::PageUpPageDown, "pageup-pagedown", {kVirtualKeyPageUp, kVirtualKeyPageDown}},
};
// RowOf falls back on row 0, so the build must stop if a reordered table or a new default puts
// another pair there.
static_assert(kKeyPairRows[0].pair == kDefaultKeyPair);

const KeyPairRow& RowOf(KeyPair pair) {
    for (const KeyPairRow& row : kKeyPairRows) {
        if (row.pair == pair)
            return row;
    }
    return kKeyPairRows[0];
}

struct KeyBackendRow {
    KeyBackend backend;
    std::string_view name;
};

// Holds the backends of both platforms, so KeyBackendName can also name one that ParseKeyBackend
// rejects on this platform.
constexpr KeyBackendRow kKeyBackendRows[] = {
    {KeyBackend::Portal, "portal"},       {KeyBackend::XTest, "xtest"},
    {KeyBackend::Uinput, "uinput"},       {KeyBackend::Print, "print"},
    {KeyBackend::SendInput, "sendinput"},
};

}  // namespace

KeyPairKeys KeysOf(KeyPair pair) {
    return RowOf(pair).keys;
}

std::string_view KeyPairName(KeyPair pair) {
    return RowOf(pair).name;
}

// The match is exact and has no fallback, unlike RowOf: "Up-Down" gives nullopt, not the default
// pair.
std::optional<KeyPair> ParseKeyPair(std::string_view name) {
    for (const KeyPairRow& row : kKeyPairRows) {
        if (row.name == name)
            return row.pair;
    }
    return std::nullopt;
}

// Written out by hand, so a new row in kKeyPairRows must be added here too.
std::string_view KeyPairNames() {
    return "up-down, left-right or pageup-pagedown";
}

std::string_view KeyBackendName(KeyBackend backend) {
    for (const KeyBackendRow& row : kKeyBackendRows) {
        if (row.backend == backend)
            return row.name;
    }
    return "?";
}

// Searches the platform's list rather than the table: on Linux "sendinput" has a row but still
// gives nullopt.
std::optional<KeyBackend> ParseKeyBackend(std::string_view name) {
    for (KeyBackend backend : PlatformKeyBackends()) {
        if (KeyBackendName(backend) == name)
            return backend;
    }
    return std::nullopt;
}

bool RecordingKeyInjector::PressKey(int virtualKey) {
    if (VirtualKeyName(virtualKey).empty())
        return false;
    std::lock_guard<std::mutex> guard(lock_);
    presses_.push_back(virtualKey);
    return true;
}

// Returns a copy made under the lock, so the caller can walk it while another thread goes on
// pressing.
std::vector<int> RecordingKeyInjector::Presses() const {
    std::lock_guard<std::mutex> guard(lock_);
    return presses_;
}

void RecordingKeyInjector::Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    presses_.clear();
}

namespace {

class PrintKeyInjector : public KeyInjector {
  public:
    explicit PrintKeyInjector(std::FILE* out) : out_(out) {}
    std::string_view Name() const override { return "print"; }
    bool PressKey(int virtualKey) override {
        std::string_view name = VirtualKeyName(virtualKey);
        if (name.empty() || out_ == nullptr)
            return false;
        std::string line = "key " + std::string(name) + "\n";
        bool ok = std::fwrite(line.data(), 1, line.size(), out_) == line.size();
        // The flush stands first so that it runs even after a short write; the press counts only
        // if both succeeded.
        return std::fflush(out_) == 0 && ok;
    }

  private:
    // Not owned and never closed here, so it must outlive the injector; when null, every press
    // fails.
    std::FILE* out_;
};

class NoKeyInjector : public KeyInjector {
  public:
    std::string_view Name() const override { return "none"; }
    bool PressKey(int) override { return false; }
};

std::string JoinRefusals(const std::vector<std::string>& refusals) {
    std::string text;
    for (const std::string& refusal : refusals) {
        if (!text.empty())
            text += Messages().refusalSeparator;
        text += refusal;
    }
    return text;
}

}  // namespace

std::unique_ptr<KeyInjector> OpenPrint(std::FILE* out) {
    return std::make_unique<PrintKeyInjector>(out);
}

std::unique_ptr<KeyInjector> OpenNone() {
    return std::make_unique<NoKeyInjector>();
}

KeyBackendChoice ChooseKeyBackend(std::optional<KeyBackend> wanted, const KeyBackendPlaces& places,
                                  KeyBackendOpener open) {
    KeyBackendChoice choice;
    std::string why;
    // An explicit wish has no fallback: if that backend refuses, the injector stays null and no
    // other is tried.
    if (wanted) {
        choice.injector = open(*wanted, places, why);
        if (choice.injector) {
            choice.report = ComposeMessage(Messages().chosenAsAsked, {choice.injector->Name()});
        } else {
            choice.refusals.push_back(std::string(KeyBackendName(*wanted)) + ": " + why);
            choice.report = ComposeMessage(Messages().askedUnavailable, {why});
        }
        return choice;
    }

    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // A variable that is set but empty counts as no Wayland session.
    bool waylandSession = wayland != nullptr && wayland[0] != '\0';
    for (KeyBackend backend : AutomaticKeyBackends(waylandSession)) {
        // Keeps the previous backend's reason from being reported for one that refuses without
        // giving its own.
        why.clear();
        choice.injector = open(backend, places, why);
        if (choice.injector)
            break;
        choice.refusals.push_back(std::string(KeyBackendName(backend)) + ": " + why);
    }
    if (choice.injector) {
        choice.report =
            choice.refusals.empty()
                ? ComposeMessage(Messages().chosen, {choice.injector->Name()})
                : ComposeMessage(Messages().chosenAfterRefusals,
                                 {choice.injector->Name(), JoinRefusals(choice.refusals)});
        // For example, when portal and uinput refuse on Wayland and xtest opens, the report names
        // xtest, joins the two refusals and ends with this notice.
        if (waylandSession && choice.injector->Name() == "xtest")
            choice.report += Messages().xtestOnWayland;
    } else {
        choice.report = ComposeMessage(Messages().noBackend, {JoinRefusals(choice.refusals)});
    }
    return choice;
}

}  // namespace clickvane::input
