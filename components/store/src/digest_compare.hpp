#pragma once
// Comparing secrets' digests without letting the time taken tell how much of them matched.

#include <openssl/crypto.h>

#include <string_view>

namespace tamsel::store {

// Whether the two texts are equal; for texts of the same length the time taken does not depend on
// where they differ.
inline bool equal_in_constant_time(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace tamsel::store
