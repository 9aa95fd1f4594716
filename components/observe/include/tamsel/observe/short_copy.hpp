#pragma once
// A copy of a few bytes without a call into the C library: field values, names, timestamps and
// the pieces of a message are mostly under 32 bytes, and a call to memcpy costs more than the copy.
//
// The record keeps its short texts in three forms, which share this copy and differ in what they
// share their bytes with, each for the record's size on the emit path:
// - InlineText<N> (a record's timestamp, event id and run id): N bytes inside, a std::string beside
//   them for the rare longer text; a member of the record, so nothing else is packed with it.
// - Value's small text (a field's value): 40 bytes in one union with the value's boolean, integer and
//   heap block, sized by its kind and a word mark, 48 bytes in all; a separate text member would
//   add its own size and heap fallback to every integer and boolean field.
// - FieldName (a field's name in the record's flat map): 22 bytes inside or a borrowed view of the
//   catalogue's static name, which assembly gives every catalogue field; the map's entries stay small
//   enough to keep six of them inside the map.
// One type with all three modes would make every field and map entry as large as the largest.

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
