// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include "app/remote/secure_random.h"

namespace clickvane {

bool SecureRandomBytes(std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        // The call takes its length as a ULONG, so a larger size_t goes in pieces: 100000 bytes as
        // 65536, then 34464.
        const ULONG n = size > 0x10000 ? 0x10000 : static_cast<ULONG>(size);
        if (BCryptGenRandom(nullptr, data, n, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

}  // namespace clickvane
