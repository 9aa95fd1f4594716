#pragma once
// Digests for tests' tables of cases, written as the 64 hexadecimal digits a row or a document
// holds.

#include <cstdlib>
#include <string>
#include <string_view>

#include "tamsel/domain/media.hpp"

namespace tamsel::domain::testing {

// The digest of its hexadecimal text (either case); a test's own constant that is not one aborts.
inline Sha256Digest hex_digest(std::string_view hex) {
    auto digest = sha256_from_hex(hex);
    if (!digest) std::abort();
    return *digest;
}

// The digest whose 64 hexadecimal digits are all `digit`.
inline Sha256Digest repeated_digest(char digit) { return hex_digest(std::string(64, digit)); }

}  // namespace tamsel::domain::testing
