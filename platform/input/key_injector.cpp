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
            return {};
    }
}

KeyPairKeys KeysOf(KeyPair pair) {
    switch (pair) {
        case KeyPair::LeftRight:
            return {kVirtualKeyLeft, kVirtualKeyRight};
        case KeyPair::PageUpPageDown:
            return {kVirtualKeyPageUp, kVirtualKeyPageDown};
        case KeyPair::UpDown:
            break;
    }
    return {kVirtualKeyUp, kVirtualKeyDown};
}

std::string_view KeyPairName(KeyPair pair) {
    switch (pair) {
        case KeyPair::LeftRight:
            return "left-right";
        case KeyPair::PageUpPageDown:
            return "pageup-pagedown";
        case KeyPair::UpDown:
            break;
    }
    return "up-down";
}

std::optional<KeyPair> ParseKeyPair(std::string_view name) {
    for (KeyPair pair : kAllKeyPairs)
        if (name == KeyPairName(pair))
            return pair;
    return std::nullopt;
}

std::string_view KeyPairNames() {
    return "up-down, left-right or pageup-pagedown";
}

std::string_view KeyBackendName(KeyBackend backend) {
    switch (backend) {
        case KeyBackend::Portal:
            return "portal";
        case KeyBackend::XTest:
            return "xtest";
        case KeyBackend::Uinput:
            return "uinput";
        case KeyBackend::Print:
            return "print";
        case KeyBackend::SendInput:
            return "sendinput";
    }
    return "?";
}

bool RecordingKeyInjector::PressKey(int virtualKey) {
    if (VirtualKeyName(virtualKey).empty())
        return false;
    std::lock_guard<std::mutex> guard(lock_);
    presses_.push_back(virtualKey);
    return true;
}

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
        return std::fflush(out_) == 0 && ok;
    }

  private:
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
    bool waylandSession = wayland != nullptr && wayland[0] != '\0';
    for (KeyBackend backend : AutomaticKeyBackends(waylandSession)) {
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
        if (waylandSession && choice.injector->Name() == "xtest")
            choice.report += Messages().xtestOnWayland;
    } else {
        choice.report = ComposeMessage(Messages().noBackend, {JoinRefusals(choice.refusals)});
    }
    return choice;
}

}  // namespace clickvane::input
