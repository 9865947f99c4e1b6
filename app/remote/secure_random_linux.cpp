/*
 * Loops over getrandom until the buffer is full, as one call may return fewer bytes than asked.
 */
#include <sys/random.h>

#include <cerrno>

#include "app/remote/secure_random.h"

namespace clickvane {

bool SecureRandomBytes(std::uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = getrandom(data + done, size - done, 0);
        if (n < 0) {
            // A signal interrupted the wait before any byte came, so ask again.
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace clickvane
