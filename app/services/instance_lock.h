// Tells whether a running instance of the program already uses a folder: each
// instance holds a lock file open in the folder it writes its pictures to, and
// the system drops the lock when the process ends, however it ends.
#pragma once

#include <cstdint>
#include <string>

namespace clickvane {

inline constexpr const char* kInstanceLockName = ".clickvane.lock";

class InstanceLock {
  public:
    InstanceLock() = default;
    ~InstanceLock() { Release(); }
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Takes the lock of `folder` (an existing directory), giving up one held
    // before. False when another holder has it or the lock file cannot be made.
    bool Acquire(const std::string& folder);
    // Removes the lock file and lets the lock go; nothing when none is held.
    void Release();
    bool held() const { return handle_ != kNone; }
    const std::string& folder() const { return folder_; }

  private:
    static constexpr std::intptr_t kNone = -1;
    std::intptr_t handle_ = kNone;
    std::string folder_;
};

}  // namespace clickvane
