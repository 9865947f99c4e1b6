// uinput backend: a virtual keyboard made by the kernel, seen by every
// compositor and console alike, for sessions where XTest cannot reach.
#include "platform/input/key_injector.h"

#include <fcntl.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <utility>

namespace clickvane::input {

namespace {

// The kernel's key codes of the keys this layer maps, by virtual key.
constexpr std::pair<int, int> kKeyCodes[] = {
    {kVirtualKeyPageUp, KEY_PAGEUP}, {kVirtualKeyPageDown, KEY_PAGEDOWN},
    {kVirtualKeyLeft, KEY_LEFT},     {kVirtualKeyUp, KEY_UP},
    {kVirtualKeyRight, KEY_RIGHT},   {kVirtualKeyDown, KEY_DOWN},
    {kVirtualKeyB, KEY_B},           {kVirtualKeyF5, KEY_F5},
    {kVirtualKeyEscape, KEY_ESC},
};

constexpr int KeyCodeOf(int virtualKey) {
    for (auto [virtualCode, keyCode] : kKeyCodes)
        if (virtualCode == virtualKey)
            return keyCode;
    // Negative, so it cannot be mistaken for a key code.
    return -1;
}

// The loop finds mapped keys without a code; comparing the sizes also catches a table entry for a
// key that is not mapped, as long as the mapped keys are distinct.
constexpr bool EveryMappedKeyHasACode() {
    for (int virtualKey : kMappedVirtualKeys)
        if (KeyCodeOf(virtualKey) < 0)
            return false;
    return std::size(kKeyCodes) == std::size(kMappedVirtualKeys);
}
// The kernel drops events for keys a device has not declared, and OpenUinput declares exactly the
// codes in this table.
static_assert(EveryMappedKeyHasACode(), "the virtual keyboard declares every key it presses");

// Owns a descriptor on which UI_DEV_CREATE has succeeded; the keyboard exists as long as this
// object does.
class UinputKeyInjector : public KeyInjector {
  public:
    explicit UinputKeyInjector(int fd) : fd_(fd) {}
    ~UinputKeyInjector() override {
        // Needs the descriptor, so it comes before close.
        ioctl(fd_, UI_DEV_DESTROY);
        close(fd_);
    }
    std::string_view Name() const override { return "uinput"; }
    bool PressKey(int virtualKey) override {
        int code = KeyCodeOf(virtualKey);
        if (code < 0)
            return false;
        // Value 1 is press and 0 is release. Each gets its own SYN_REPORT, which ends a group of
        // events, so readers see two separate changes.
        return Emit(EV_KEY, code, 1) && Emit(EV_SYN, SYN_REPORT, 0) && Emit(EV_KEY, code, 0) &&
               Emit(EV_SYN, SYN_REPORT, 0);
    }

  private:
    bool Emit(int type, int code, int value) {
        input_event event{};
        event.type = static_cast<__u16>(type);
        event.code = static_cast<__u16>(code);
        event.value = value;
        ssize_t n;
        // A signal can interrupt the write before anything is taken; the same event is then sent
        // again.
        do n = write(fd_, &event, sizeof event);
        while (n < 0 && errno == EINTR);
        // An error (-1) and a short write both count as failure.
        return n == static_cast<ssize_t>(sizeof event);
    }

    int fd_;
};

// Reads errno, so call it right after the failing call, before anything that may overwrite it.
std::string Failure(std::string_view pattern, const std::string& path) {
    return ComposeMessage(pattern, {path, std::strerror(errno)});
}

}  // namespace

std::unique_ptr<KeyInjector> OpenUinput(std::string& whyNot, const std::string& devicePath) {
    int fd = open(devicePath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        whyNot = Failure(Messages().cannotOpenDevice, devicePath);
        return nullptr;
    }
    uinput_setup setup{};
    setup.id.bustype = BUS_VIRTUAL;
    setup.id.vendor = 0x1d6b;  // Linux Foundation, as for other virtual devices
    setup.id.product = 0x0104;
    // The copy stops one byte short of the zeroed array, so the name stays terminated.
    std::strncpy(setup.name, "Clickvane remote", UINPUT_MAX_NAME_SIZE - 1);
    bool ok = ioctl(fd, UI_SET_EVBIT, EV_KEY) >= 0;
    // Once a call fails the rest are skipped, which leaves errno from the failing ioctl for
    // Failure.
    for (const auto& key : kKeyCodes) ok = ok && ioctl(fd, UI_SET_KEYBIT, key.second) >= 0;
    // Key bits and setup must be in place before UI_DEV_CREATE, which fixes what the device can
    // send.
    if (!ok || ioctl(fd, UI_DEV_SETUP, &setup) < 0 || ioctl(fd, UI_DEV_CREATE) < 0) {
        // Composed before close, which could change errno.
        whyNot = Failure(Messages().cannotCreateKeyboard, devicePath);
        close(fd);
        return nullptr;
    }
    // From here the injector closes the descriptor.
    return std::make_unique<UinputKeyInjector>(fd);
}

}  // namespace clickvane::input
