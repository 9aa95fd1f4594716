#pragma once
// A copy of a few bytes without a call into the C library: field values, names, timestamps and
// the pieces of a message are mostly under 32 bytes, and a call to memcpy costs more than the copy.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tamsel::observe::detail {

// The first and the last W bytes of `size` (W <= size <= 2 W), both read before either is written.
template <std::size_t W>
[[gnu::always_inline]] inline void copy_ends(char* to, const char* from, std::size_t size) noexcept {
    struct Block {
        unsigned char bytes[W];
    };
    Block head;
    Block tail;
    std::memcpy(&head, from, W);
    std::memcpy(&tail, from + size - W, W);
    std::memcpy(to, &head, W);
    std::memcpy(to + size - W, &tail, W);
}

// Copies `size` bytes. Every byte is read before any is written, so the two ranges may overlap.
[[gnu::always_inline]] inline void copy_short(char* to, const char* from, std::size_t size) noexcept {
    if (size > 32) {
        std::memmove(to, from, size);
    } else if (size >= 16) {
        copy_ends<16>(to, from, size);
    } else if (size >= 8) {
        copy_ends<8>(to, from, size);
    } else if (size >= 4) {
        copy_ends<4>(to, from, size);
    } else if (size > 0) {
        const char first = from[0];
        const char middle = from[size / 2];
        const char last = from[size - 1];
        to[0] = first;
        to[size / 2] = middle;
        to[size - 1] = last;
    }
}

}  // namespace tamsel::observe::detail
