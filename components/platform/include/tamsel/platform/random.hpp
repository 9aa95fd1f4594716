#pragma once
// Cryptographically strong random bytes from the OS.

#include <cstddef>
#include <memory>
#include <span>

#include "tamsel/core/result.hpp"
#include "tamsel/platform/error.hpp"

namespace tamsel::platform {

// Fills `out` with random bytes from the OS (getrandom); blocks only until the OS pool is first ready.
Result<void, Error> random_bytes(std::span<std::byte> out);

// A source of random bytes; the system one may be used from any thread.
class RandomSource {
public:
    virtual ~RandomSource() = default;

    // Fills all of `out`, or fails and leaves its content unspecified.
    virtual Result<void, Error> fill(std::span<std::byte> out) = 0;
};

std::shared_ptr<RandomSource> system_random();

}  // namespace tamsel::platform
