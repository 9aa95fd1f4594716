#pragma once
// A record's field values by name, kept flat and sorted byte by byte (as unsigned char), which is
// the order of the record's JSON form. Up to k_inline entries live inside the map itself; the
// interface is the part of std::map's that records use.

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "tamsel/observe/inline_vector.hpp"
#include "tamsel/observe/value.hpp"

namespace tamsel::observe {

class FieldMap {
public:
    // Enough for all but the widest few catalogue events.
    static constexpr std::size_t k_inline = 6;

    using value_type = std::pair<std::string, Value>;
    using iterator = value_type*;
    using const_iterator = const value_type*;

    // The map's order: byte by byte as unsigned char, a prefix first. Inline, since field names are
    // a few bytes and a call to memcmp costs more than comparing them.
    [[nodiscard]] static constexpr bool name_less(std::string_view a, std::string_view b) noexcept {
        const std::size_t common = a.size() < b.size() ? a.size() : b.size();
        for (std::size_t i = 0; i < common; ++i) {
            const auto x = static_cast<unsigned char>(a[i]);
            const auto y = static_cast<unsigned char>(b[i]);
            if (x != y) return x < y;
        }
        return a.size() < b.size();
    }
    [[nodiscard]] static constexpr bool name_equal(std::string_view a, std::string_view b) noexcept {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (a[i] != b[i]) return false;
        }
        return true;
    }

    // User-provided, so that value-initialising a map (as a record's `fields{}` does) leaves the
    // inline storage alone instead of zeroing it.
    FieldMap() noexcept {}
    // A later entry replaces an earlier one of the same name.
    FieldMap(std::initializer_list<value_type> entries);

    [[nodiscard]] std::size_t size() const noexcept { return m_entries.size(); }
    [[nodiscard]] bool empty() const noexcept { return m_entries.empty(); }
    [[nodiscard]] iterator begin() noexcept { return m_entries.begin(); }
    [[nodiscard]] iterator end() noexcept { return m_entries.end(); }
    [[nodiscard]] const_iterator begin() const noexcept { return m_entries.begin(); }
    [[nodiscard]] const_iterator end() const noexcept { return m_entries.end(); }

    [[nodiscard]] iterator find(std::string_view name) noexcept;
    [[nodiscard]] const_iterator find(std::string_view name) const noexcept;
    [[nodiscard]] bool contains(std::string_view name) const noexcept { return find(name) != end(); }
    // Throws std::out_of_range when the name is absent, as std::map::at does.
    [[nodiscard]] Value& at(std::string_view name);
    [[nodiscard]] const Value& at(std::string_view name) const;
    // The value of that name, inserted as false when absent.
    Value& operator[](std::string_view name);

    // Inserts when the name is absent; the bool says whether it was.
    std::pair<iterator, bool> emplace(std::string_view name, Value value);
    // Inserts, or replaces the value of that name.
    std::pair<iterator, bool> insert_or_assign(std::string_view name, Value value);
    // Inserts or replaces, for a name that sorts at or after every name held (a record's fields
    // are filled in name order); any other name takes the general path.
    void append_in_order(std::string_view name, const Value& value) {
        if (!m_entries.empty()) {
            value_type& last = m_entries.back();
            if (name_equal(last.first, name)) {
                last.second = value;
                return;
            }
            if (!name_less(last.first, name)) {
                insert_or_assign(name, value);
                return;
            }
        }
        m_entries.emplace_back(std::piecewise_construct, std::forward_as_tuple(name),
                               std::forward_as_tuple(value));
    }
    // Room for `count` entries in one allocation, when they will not fit inside.
    void reserve(std::size_t count) { m_entries.reserve(count); }
    void clear() noexcept { m_entries.clear(); }

    friend bool operator==(const FieldMap&, const FieldMap&) = default;

private:
    [[nodiscard]] iterator lower_bound(std::string_view name) noexcept;
    iterator insert_at(iterator at, std::string_view name, Value&& value);

    InlineVector<value_type, k_inline> m_entries;
};

}  // namespace tamsel::observe
