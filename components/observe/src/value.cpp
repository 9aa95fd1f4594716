/*
 * Compares tagged values and replaces a value's content with text, held inline up to k_inline_text
 * bytes and in an owned heap buffer above that.
 */
#include "tamsel/observe/value.hpp"

#include <cstring>

namespace tamsel::observe {

bool operator==(const Value& a, const Value& b) noexcept {
    // Only the storage member that matches the kind may be read, so the text "1" and the integer 1
    // are unequal.
    if (a.m_kind != b.m_kind) return false;
    switch (a.m_kind) {
        case Value::Kind::boolean: return a.m_storage.boolean == b.m_storage.boolean;
        case Value::Kind::integer: return a.m_storage.integer == b.m_storage.integer;
        case Value::Kind::text: return a.text_view() == b.text_view();
    }
    return false;
}

void Value::set_text(std::string_view text) {
    m_word = false;
    // `text` may lie inside this value, so it is copied out before the old text is released.
    if (text.size() > k_inline_text) {
        char* heap = new char[text.size()];
        std::memcpy(heap, text.data(), text.size());
        release();
        m_storage.heap = HeapText{heap, text.size()};
        m_on_heap = true;
    } else {
        char copy[k_inline_text];
        // An empty view may have a null data pointer, which memcpy must not receive even for zero
        // bytes.
        if (!text.empty()) std::memcpy(copy, text.data(), text.size());
        release();
        if (!text.empty()) std::memcpy(m_storage.small, copy, text.size());
        m_small_size = static_cast<std::uint8_t>(text.size());
    }
    m_kind = Kind::text;
}

// Call only while m_on_heap is true; otherwise the storage holds no heap pointer to delete.
void Value::free_heap() noexcept {
    delete[] m_storage.heap.data;
    m_on_heap = false;
}

}  // namespace tamsel::observe
