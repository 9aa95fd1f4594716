/*
 * Keeps fields in a vector sorted by name, with each name held once. Lookups and insertions all go
 * through lower_bound, and insert_at puts a new entry in its place. An insertion may reallocate or
 * shift entries, so earlier iterators and references must not be kept across one.
 */
#include "tamsel/observe/field_map.hpp"

#include <algorithm>
#include <stdexcept>
#include <tuple>

namespace tamsel::observe {

// Entries may come in any order; for a repeated name the last value wins.
FieldMap::FieldMap(std::initializer_list<value_type> entries) {
    m_entries.reserve(entries.size());
    for (const value_type& entry : entries) insert_or_assign(entry.first, entry.second);
}

FieldMap::iterator FieldMap::find(std::string_view name) noexcept {
    const iterator at = lower_bound(name);
    return at != end() && name_equal(at->first, name) ? at : end();
}

FieldMap::const_iterator FieldMap::find(std::string_view name) const noexcept {
    // The cast is sound because the non-const find changes nothing.
    return const_cast<FieldMap*>(this)->find(name);
}

Value& FieldMap::at(std::string_view name) {
    const iterator found = find(name);
    if (found == end()) throw std::out_of_range("FieldMap::at: no field of that name");
    return found->second;
}

const Value& FieldMap::at(std::string_view name) const { return const_cast<FieldMap*>(this)->at(name); }

// A missing name is inserted with a default Value; an existing value is left as it is.
Value& FieldMap::operator[](std::string_view name) { return emplace(name, Value{}).first->second; }

FieldMap::iterator FieldMap::lower_bound(std::string_view name) noexcept {
    // Records are filled in name order: most insertions belong at the end.
    if (empty() || name_less(m_entries.back().first, name)) return end();
    return std::lower_bound(begin(), end(), name,
                            [](const value_type& entry, std::string_view key) { return name_less(entry.first, key); });
}

FieldMap::iterator FieldMap::insert_at(iterator at, FieldName&& name, Value&& value) {
    // Taken as an index first, since emplace_back may reallocate and invalidate `at`.
    const auto index = static_cast<std::size_t>(at - begin());
    m_entries.emplace_back(std::piecewise_construct, std::forward_as_tuple(std::move(name)),
                           std::forward_as_tuple(std::move(value)));
    // Records are filled in name order, so the new entry is usually where it belongs already.
    if (index + 1 < m_entries.size()) std::rotate(begin() + index, end() - 1, end());
    return begin() + index;
}

std::pair<FieldMap::iterator, bool> FieldMap::emplace(FieldName name, Value value) {
    const iterator at = lower_bound(name);
    // An existing entry keeps its value and the new one is discarded, unlike in insert_or_assign.
    if (at != end() && name_equal(at->first, name)) return {at, false};
    return {insert_at(at, std::move(name), std::move(value)), true};
}

std::pair<FieldMap::iterator, bool> FieldMap::insert_or_assign(FieldName name, Value value) {
    const iterator at = lower_bound(name);
    if (at != end() && name_equal(at->first, name)) {
        at->second = std::move(value);
        return {at, false};
    }
    return {insert_at(at, std::move(name), std::move(value)), true};
}

}  // namespace tamsel::observe
