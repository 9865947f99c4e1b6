// The foreground window on Windows: the window that SendInput's key presses
// reach, its title, and whether this process owns it.
#include "platform/os/focus.h"

#include <windows.h>

#include <mutex>
#include <vector>

namespace clickvane::os {

// Asks the system anew on each Read for the foreground window and reports its UTF-8 title and
// whether this process owns it. Nothing is kept between calls, so State is empty and both
// constructors do the same.
struct KeyTargetReader::State {};

KeyTargetReader::KeyTargetReader() : state_(std::make_unique<State>()) {}

KeyTargetReader::KeyTargetReader(const std::string&) : state_(std::make_unique<State>()) {}

KeyTargetReader::~KeyTargetReader() = default;

std::optional<KeyTarget> KeyTargetReader::Read() {
    HWND window = GetForegroundWindow();
    // There can be no foreground window for a moment, for example while activation passes from one
    // window to another.
    if (window == nullptr)
        return std::nullopt;
    KeyTarget target;
    int length = GetWindowTextLengthW(window);
    if (length > 0) {
        // The extra element is for the terminating null, which got leaves out, so the title ends
        // with its last real character.
        std::vector<wchar_t> wide(static_cast<std::size_t>(length) + 1);
        int got = GetWindowTextW(window, wide.data(), length + 1);
        if (got > 0) {
            int bytes =
                WideCharToMultiByte(CP_UTF8, 0, wide.data(), got, nullptr, 0, nullptr, nullptr);
            if (bytes > 0) {
                target.title.resize(static_cast<std::size_t>(bytes));
                WideCharToMultiByte(CP_UTF8, 0, wide.data(), got, target.title.data(), bytes,
                                    nullptr, nullptr);
            }
        }
    }
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    target.own = process == GetCurrentProcessId();
    return target;
}

}  // namespace clickvane::os
