#include "platform/input/key_injector.h"

#include <cstdlib>

namespace clickvane::input {

std::string_view VirtualKeyName(int virtualKey) {
    switch (virtualKey) {
        case kVirtualKeyUp: return "Up";
        case kVirtualKeyDown: return "Down";
        default: return {};
    }
}

bool RecordingKeyInjector::PressKey(int virtualKey) {
    if (VirtualKeyName(virtualKey).empty()) return false;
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

std::optional<KeyBackend> ParseKeyBackend(std::string_view name) {
    if (name == "xtest") return KeyBackend::XTest;
    if (name == "uinput") return KeyBackend::Uinput;
    if (name == "print") return KeyBackend::Print;
    return std::nullopt;
}

namespace {

class PrintKeyInjector : public KeyInjector {
public:
    explicit PrintKeyInjector(std::FILE* out) : out_(out) {}
    std::string_view Name() const override { return "print"; }
    bool PressKey(int virtualKey) override {
        std::string_view name = VirtualKeyName(virtualKey);
        if (name.empty() || out_ == nullptr) return false;
        std::string line = "key " + std::string(name) + "\n";
        bool ok = std::fwrite(line.data(), 1, line.size(), out_) == line.size();
        return std::fflush(out_) == 0 && ok;
    }

private:
    std::FILE* out_;
};

}  // namespace

std::unique_ptr<KeyInjector> OpenPrint(std::FILE* out) {
    return std::make_unique<PrintKeyInjector>(out);
}

KeyBackendChoice ChooseKeyBackend(std::optional<KeyBackend> wanted, const std::string& uinputPath) {
    KeyBackendChoice choice;
    std::string why;
    if (wanted) {
        switch (*wanted) {
            case KeyBackend::XTest: choice.injector = OpenXTest(why); break;
            case KeyBackend::Uinput: choice.injector = OpenUinput(why, uinputPath); break;
            case KeyBackend::Print: choice.injector = OpenPrint(stdout); break;
        }
        choice.report = choice.injector
                            ? "keys: " + std::string(choice.injector->Name()) + " (as asked)"
                            : "keys: the asked backend is not available: " + why;
        return choice;
    }

    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    bool waylandSession = wayland != nullptr && wayland[0] != '\0';
    std::string xtestWhy, uinputWhy;
    auto tryXTest = [&] { return choice.injector ? nullptr : OpenXTest(xtestWhy); };
    auto tryUinput = [&] { return choice.injector ? nullptr : OpenUinput(uinputWhy, uinputPath); };
    if (waylandSession) {
        // XTest under Xwayland reaches only X clients, not the compositor's own windows.
        choice.injector = tryUinput();
        if (!choice.injector) choice.injector = tryXTest();
    } else {
        choice.injector = tryXTest();
        if (!choice.injector) choice.injector = tryUinput();
    }
    if (choice.injector && choice.injector->Name() == "xtest") {
        choice.report = "keys: xtest";
        if (waylandSession) choice.report += " (uinput not available: " + uinputWhy + ")";
    } else if (choice.injector) {
        choice.report = "keys: uinput";
        if (!waylandSession) choice.report += " (xtest not available: " + xtestWhy + ")";
    } else {
        choice.injector = OpenPrint(stdout);
        choice.report = "keys: print, key presses are written to standard output (xtest not available: " +
                        xtestWhy + "; uinput not available: " + uinputWhy + ")";
    }
    return choice;
}

}  // namespace clickvane::input
