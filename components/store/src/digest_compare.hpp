#pragma once
// Comparing secrets' digests without letting the time taken tell how much of them matched.

#include <cstddef>
#include <string_view>

namespace tamsel::store {

// Whether the two texts are equal; for texts of the same length the time taken does not depend on
// where they differ.
inline bool equal_in_constant_time(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        difference |=
            static_cast<unsigned char>(static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]));
    }
    // Keeps the compiler from turning the loop into an early-exit comparison.
    volatile unsigned char result = difference;
    return result == 0;
}

}  // namespace tamsel::store
