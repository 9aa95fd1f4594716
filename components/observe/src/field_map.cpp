#include "tamsel/observe/field_map.hpp"

#include <algorithm>
#include <stdexcept>

namespace tamsel::observe {

FieldMap::FieldMap(std::initializer_list<value_type> entries) {
    m_entries.reserve(entries.size());
    for (const value_type& entry : entries) insert_or_assign(entry.first, entry.second);
}

FieldMap::iterator FieldMap::find(std::string_view name) noexcept {
    const iterator at = lower_bound(name);
    return at != end() && at->first == name ? at : end();
}

FieldMap::const_iterator FieldMap::find(std::string_view name) const noexcept {
    return const_cast<FieldMap*>(this)->find(name);
}

Value& FieldMap::at(std::string_view name) {
    const iterator found = find(name);
    if (found == end()) throw std::out_of_range("FieldMap::at: no field of that name");
    return found->second;
}

const Value& FieldMap::at(std::string_view name) const { return const_cast<FieldMap*>(this)->at(name); }

Value& FieldMap::operator[](std::string_view name) { return emplace(name, Value{}).first->second; }

// string_view compares through char_traits<char>::compare: byte by byte as unsigned char.
FieldMap::iterator FieldMap::lower_bound(std::string_view name) noexcept {
    // Records are filled in name order: most insertions belong at the end.
    if (empty() || std::string_view(m_entries.back().first) < name) return end();
    return std::lower_bound(begin(), end(), name,
                            [](const value_type& entry, std::string_view key) { return std::string_view(entry.first) < key; });
}

FieldMap::iterator FieldMap::insert_at(iterator at, std::string_view name, Value&& value) {
    if (at == end()) return &m_entries.emplace_back(std::string(name), std::move(value));
    return m_entries.insert(at, value_type(std::string(name), std::move(value)));
}

std::pair<FieldMap::iterator, bool> FieldMap::emplace(std::string_view name, Value value) {
    const iterator at = lower_bound(name);
    if (at != end() && at->first == name) return {at, false};
    return {insert_at(at, name, std::move(value)), true};
}

std::pair<FieldMap::iterator, bool> FieldMap::insert_or_assign(std::string_view name, Value value) {
    const iterator at = lower_bound(name);
    if (at != end() && at->first == name) {
        at->second = std::move(value);
        return {at, false};
    }
    return {insert_at(at, name, std::move(value)), true};
}

}  // namespace tamsel::observe
