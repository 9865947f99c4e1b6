#include <windows.h>

#include <string>

#include "app/services/instance_lock.h"

namespace clickvane {

namespace {

std::wstring Wide(const std::string& text) {
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) {
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    }
    return wide;
}

}  // namespace

bool InstanceLock::Acquire(const std::string& folder) {
    Release();
    const std::wstring path = Wide(folder + "\\" + kInstanceLockName);
    // No sharing: a second open fails while this handle lives, and the file
    // goes when the handle is closed, also when the process ends.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    handle_ = reinterpret_cast<std::intptr_t>(file);
    folder_ = folder;
    return true;
}

void InstanceLock::Release() {
    if (handle_ == kNone)
        return;
    CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = kNone;
    folder_.clear();
}

}  // namespace clickvane
