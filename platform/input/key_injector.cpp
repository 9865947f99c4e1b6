#include "platform/input/key_injector.h"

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

}  // namespace clickvane::input
