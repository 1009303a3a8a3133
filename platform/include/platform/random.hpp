// Cryptographically secure random bytes from the operating system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/result.hpp"

namespace platform {

// Fills `out` completely from the kernel's generator (getrandom), falling
// back to /dev/urandom where the call is missing. Fails rather than return
// fewer bytes.
Status secure_random(std::span<std::uint8_t> out);

}  // namespace platform
