// Bytes from the operating system's secure random source, for the pairing
// secret. No fall-back to a weaker generator: a failure is reported.
#pragma once

#include <cstddef>
#include <cstdint>

namespace clickvane {

// Fills size bytes at data; false when the system source could not give them all.
bool SecureRandomBytes(std::uint8_t* data, std::size_t size);

}  // namespace clickvane
