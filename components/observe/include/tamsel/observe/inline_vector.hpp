#pragma once
// A vector that keeps up to N elements inside itself and moves them all to the heap only when an
// N+1st arrives. Records and pending events hold their fields in one, so that an event of the usual
// few fields is raised and recorded without allocating for them.

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace tamsel::observe {

template <class T, std::size_t N>
class InlineVector {
    static_assert(N > 0);

public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    // User-provided, so that value-initialisation (`InlineVector v{}`) leaves the storage alone
    // instead of zeroing it.
    InlineVector() noexcept {}
    InlineVector(std::initializer_list<T> items) {
        reserve(items.size());
        for (const T& item : items) push_back(item);
    }
    InlineVector(const InlineVector& other) {
        reserve(other.size());
        for (const T& item : other) push_back(item);
    }
    InlineVector(InlineVector&& other) noexcept { take(std::move(other)); }
    InlineVector& operator=(const InlineVector& other) {
        if (this != &other) {
            clear();
            reserve(other.size());
            for (const T& item : other) push_back(item);
        }
        return *this;
    }
    InlineVector& operator=(InlineVector&& other) noexcept {
        if (this != &other) {
            clear();
            take(std::move(other));
        }
        return *this;
    }
    ~InlineVector() { clear(); }

    [[nodiscard]] std::size_t size() const noexcept { return spilled() ? m_heap.size() : m_size; }
    [[nodiscard]] bool empty() const noexcept { return size() == 0; }
    [[nodiscard]] T* data() noexcept { return spilled() ? m_heap.data() : inline_data(); }
    [[nodiscard]] const T* data() const noexcept { return spilled() ? m_heap.data() : inline_data(); }
    [[nodiscard]] T* begin() noexcept { return data(); }
    [[nodiscard]] T* end() noexcept { return data() + size(); }
    [[nodiscard]] const T* begin() const noexcept { return data(); }
    [[nodiscard]] const T* end() const noexcept { return data() + size(); }
    // Precondition: index < size().
    [[nodiscard]] T& operator[](std::size_t index) noexcept { return data()[index]; }
    [[nodiscard]] const T& operator[](std::size_t index) const noexcept { return data()[index]; }
    [[nodiscard]] T& back() noexcept { return data()[size() - 1]; }

    // Moves to the heap at once when `count` will not fit inside, so that filling up to it
    // allocates once.
    void reserve(std::size_t count) {
        if (count > N && !spilled()) spill(count);
        if (spilled()) m_heap.reserve(count);
    }

    // Inline in every caller while there is room inside; the move to the heap is out of line.
    template <class... Args>
    [[gnu::always_inline]] T& emplace_back(Args&&... args) {
        if (!spilled() && m_size < N) {
            T* slot = construct(inline_data() + m_size, std::forward<Args>(args)...);
            ++m_size;
            return *slot;
        }
        return emplace_back_outside(std::forward<Args>(args)...);
    }
    void push_back(const T& item) { emplace_back(item); }
    void push_back(T&& item) { emplace_back(std::move(item)); }

    // The heap block, once there is one, is kept for reuse.
    void clear() noexcept {
        std::destroy_n(inline_data(), m_size);
        m_size = 0;
        m_heap.clear();
        m_spilled = false;
    }

    friend bool operator==(const InlineVector& a, const InlineVector& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    template <class... Args>
    [[gnu::noinline]] T& emplace_back_outside(Args&&... args) {
        // Built before spilling, since an argument may refer to an element.
        T item = make(std::forward<Args>(args)...);
        if (!spilled()) spill(2 * N);
        return m_heap.emplace_back(std::move(item));
    }

    // An aggregate is built from a list of its members' values with braces, also by a compiler that
    // does not yet build aggregates from parentheses.
    template <class... Args>
    static T make(Args&&... args) {
        if constexpr (std::is_constructible_v<T, Args&&...>) {
            return T(std::forward<Args>(args)...);
        } else {
            return T{std::forward<Args>(args)...};
        }
    }
    template <class... Args>
    static T* construct(T* at, Args&&... args) {
        if constexpr (std::is_constructible_v<T, Args&&...>) {
            return std::construct_at(at, std::forward<Args>(args)...);
        } else {
            return ::new (static_cast<void*>(at)) T{std::forward<Args>(args)...};
        }
    }

    [[nodiscard]] bool spilled() const noexcept { return m_spilled; }
    [[nodiscard]] T* inline_data() noexcept { return std::launder(reinterpret_cast<T*>(m_storage)); }
    [[nodiscard]] const T* inline_data() const noexcept {
        return std::launder(reinterpret_cast<const T*>(m_storage));
    }

    void spill(std::size_t capacity) {
        m_heap.reserve(std::max(capacity, m_size));
        for (std::size_t i = 0; i < m_size; ++i) m_heap.push_back(std::move(inline_data()[i]));
        std::destroy_n(inline_data(), m_size);
        m_size = 0;
        m_spilled = true;
    }

    // Precondition: this vector is empty.
    void take(InlineVector&& other) noexcept {
        if (other.spilled()) {
            m_heap = std::move(other.m_heap);
            m_spilled = true;
        } else {
            for (std::size_t i = 0; i < other.m_size; ++i)
                std::construct_at(inline_data() + i, std::move(other.inline_data()[i]));
            m_size = other.m_size;
        }
        other.clear();
    }

    alignas(T) std::byte m_storage[N * sizeof(T)];
    std::size_t m_size = 0;  // elements inside; 0 once spilled
    bool m_spilled = false;  // every element lives in m_heap
    std::vector<T> m_heap;
};

}  // namespace tamsel::observe
