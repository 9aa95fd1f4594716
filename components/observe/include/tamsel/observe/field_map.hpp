#pragma once
// A record's field values by name, kept flat and sorted byte by byte (as unsigned char), which is
// the order of the record's JSON form. Up to k_inline entries live inside the map itself; the
// interface is the part of std::map's that records use. A name is either a copy owned by the map
// or, for the catalogue's field names that every assembled record uses, a view of the static text.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "tamsel/observe/inline_vector.hpp"
#include "tamsel/observe/value.hpp"

namespace tamsel::observe {

// A field name: a copy of any text, kept inside up to k_inline_name bytes, or a view of a static
// text (FieldName::of_static), which is what assembly gives every catalogue field (why it is not the
// record's InlineText: short_copy.hpp).
class FieldName {
public:
    static constexpr std::size_t k_inline_name = 22;

    FieldName() noexcept {}
    FieldName(std::string_view text) { copy_in(text); }
    FieldName(const char* text) { copy_in(std::string_view(text)); }
    FieldName(const std::string& text) { copy_in(text); }

    // A view of `text`. Precondition: `text` outlives every map the name is kept in (a catalogue
    // field name does).
    struct Static {};
    FieldName(Static, std::string_view text) noexcept
        : m_storage{.outside = Outside{text.data(), text.size()}}, m_mode(Mode::borrowed) {}
    [[nodiscard]] static FieldName of_static(std::string_view text) noexcept { return {Static{}, text}; }

    FieldName(const FieldName& other) {
        if (other.m_mode == Mode::heap) {
            copy_in(other.view());
            return;
        }
        m_storage = other.m_storage;
        m_small_size = other.m_small_size;
        m_mode = other.m_mode;
    }
    FieldName(FieldName&& other) noexcept { take(other); }
    FieldName& operator=(const FieldName& other) {
        if (this != &other) *this = FieldName(other);
        return *this;
    }
    FieldName& operator=(FieldName&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    ~FieldName() { release(); }

    [[nodiscard]] std::string_view view() const noexcept {
        return m_mode == Mode::small ? std::string_view(m_storage.small, m_small_size)
                                     : std::string_view(m_storage.outside.data, m_storage.outside.size);
    }
    operator std::string_view() const noexcept { return view(); }
    [[nodiscard]] std::size_t size() const noexcept { return view().size(); }
    [[nodiscard]] const char* data() const noexcept { return view().data(); }
    [[nodiscard]] bool empty() const noexcept { return view().empty(); }

    friend bool operator==(const FieldName& a, const FieldName& b) noexcept { return a.view() == b.view(); }
    friend bool operator==(const FieldName& a, std::string_view b) noexcept { return a.view() == b; }
    friend bool operator==(const FieldName& a, const char* b) noexcept { return a.view() == std::string_view(b); }
    friend bool operator==(const FieldName& a, const std::string& b) noexcept { return a.view() == b; }

private:
    enum class Mode : std::uint8_t { small = 0, borrowed = 1, heap = 2 };
    struct Outside {
        const char* data;
        std::size_t size;
    };
    union Storage {
        Outside outside;
        char small[k_inline_name];
    };

    // Precondition: this name holds no heap block.
    void copy_in(std::string_view text) {
        if (text.size() > k_inline_name) {
            char* heap = new char[text.size()];
            std::memcpy(heap, text.data(), text.size());
            m_storage.outside = Outside{heap, text.size()};
            m_mode = Mode::heap;
            return;
        }
        if (!text.empty()) std::memcpy(m_storage.small, text.data(), text.size());
        m_small_size = static_cast<std::uint8_t>(text.size());
        m_mode = Mode::small;
    }
    void take(FieldName& other) noexcept {
        m_storage = other.m_storage;
        m_small_size = other.m_small_size;
        m_mode = other.m_mode;
        other.m_mode = Mode::small;
        other.m_small_size = 0;
    }
    void release() noexcept {
        if (m_mode == Mode::heap) delete[] m_storage.outside.data;
    }

    Storage m_storage{.outside = Outside{nullptr, 0}};
    std::uint8_t m_small_size = 0;
    Mode m_mode = Mode::small;
};

class FieldMap {
public:
    // Enough for all but the widest few catalogue events.
    static constexpr std::size_t k_inline = 6;

    using value_type = std::pair<FieldName, Value>;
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
    std::pair<iterator, bool> emplace(FieldName name, Value value);
    // Inserts, or replaces the value of that name.
    std::pair<iterator, bool> insert_or_assign(FieldName name, Value value);
    // Inserts or replaces, for a name that sorts at or after every name held (a record's fields
    // are filled in name order); any other name takes the general path.
    void append_in_order(FieldName name, const Value& value) {
        if (!m_entries.empty()) {
            value_type& last = m_entries.back();
            if (name_equal(last.first, name)) {
                last.second = value;
                return;
            }
            if (!name_less(last.first, name)) {
                insert_or_assign(std::move(name), value);
                return;
            }
        }
        m_entries.emplace_back(std::piecewise_construct, std::forward_as_tuple(std::move(name)),
                               std::forward_as_tuple(value));
    }
    // Appends a view of a static name (as FieldName::of_static) without looking, built in place.
    // Precondition: `name` sorts after every name held.
    void append_static_last(std::string_view name, const Value& value) {
        m_entries.emplace_back(std::piecewise_construct, std::forward_as_tuple(FieldName::Static{}, name),
                               std::forward_as_tuple(value));
    }
    // Room for `count` entries in one allocation, when they will not fit inside.
    void reserve(std::size_t count) { m_entries.reserve(count); }
    void clear() noexcept { m_entries.clear(); }

    friend bool operator==(const FieldMap&, const FieldMap&) = default;

private:
    [[nodiscard]] iterator lower_bound(std::string_view name) noexcept;
    iterator insert_at(iterator at, FieldName&& name, Value&& value);

    InlineVector<value_type, k_inline> m_entries;
};

}  // namespace tamsel::observe
