#pragma once
// An ordered set of borrowed keys with a fixed capacity, kept on the stack: the checks find repeated
// ids or site keys with it without copying or allocating. The callers bound the number of entries
// before they walk them.

#include <algorithm>
#include <array>
#include <cstddef>

namespace tamsel::protocol::detail {

template <class Key, std::size_t Capacity>
class BoundedViewSet {
public:
    // Inserts the key; false when it was already present or the set is full.
    bool insert(const Key& key) {
        auto* const first = m_keys.data();
        auto* const last = first + m_size;
        auto* const at = std::lower_bound(first, last, key);
        if (at != last && !(key < *at)) return false;
        if (m_size == Capacity) return false;
        std::move_backward(at, last, last + 1);
        *at = key;
        ++m_size;
        return true;
    }

private:
    std::array<Key, Capacity> m_keys{};
    std::size_t m_size = 0;
};

}  // namespace tamsel::protocol::detail
