#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "app/services/instance_lock.h"

namespace clickvane {

bool InstanceLock::Acquire(const std::string& folder) {
    Release();
    const std::string path = folder + "/" + kInstanceLockName;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    handle_ = fd;
    folder_ = folder;
    return true;
}

void InstanceLock::Release() {
    if (handle_ == kNone)
        return;
    // Unlinked while still held, so that no other instance can lock this file
    // after the folder has been given up.
    ::unlink((folder_ + "/" + kInstanceLockName).c_str());
    ::close(static_cast<int>(handle_));
    handle_ = kNone;
    folder_.clear();
}

}  // namespace clickvane
