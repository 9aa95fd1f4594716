#pragma once
// The value of one record field: a boolean, an unsigned 64-bit integer or an owned UTF-8 text.
// Named constructors keep a string literal from silently becoming a boolean. A text of up to
// k_inline_text bytes is kept inside the value, so that the usual short field costs no allocation
// (why it is not the record's InlineText: short_copy.hpp).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "tamsel/observe/short_copy.hpp"

namespace tamsel::observe {

class Value {
public:
    enum class Kind : std::uint8_t { boolean = 0, integer = 1, text = 2 };

    static constexpr std::size_t k_inline_text = 40;

    Value() noexcept = default;
    [[nodiscard]] static Value of_bool(bool b) noexcept {
        Value value;
        value.m_storage.boolean = b;
        return value;
    }
    [[nodiscard]] static Value of_int(std::uint64_t n) noexcept {
        Value value;
        value.m_kind = Kind::integer;
        value.m_storage.integer = n;
        return value;
    }
    [[nodiscard]] static Value of_text(std::string_view text) {
        Value value;
        value.assign_text(text);
        return value;
    }

    // A text its pusher has checked to be a word that a message shows as it is: non-empty
    // printable ASCII without a space, double quote, equals sign or backslash. Only the message
    // renderer reads the mark; values compare and serialise as any text.
    [[nodiscard]] static Value of_word(std::string_view text) {
        Value value;
        value.assign_text(text, true);
        return value;
    }
    // Make this value a boolean or an integer in place. Pushes fill their field this way: a value
    // built beside it and copied in would be read back right after its bytes were written.
    void assign_bool(bool b) noexcept {
        release();
        m_storage.boolean = b;
        m_on_heap = false;
        m_kind = Kind::boolean;
        m_word = false;
    }
    void assign_int(std::uint64_t n) noexcept {
        release();
        m_storage.integer = n;
        m_on_heap = false;
        m_kind = Kind::integer;
        m_word = false;
    }
    // Makes this value the text in place (which may lie inside this value); `word` as for of_word.
    void assign_text(std::string_view text, bool word = false) {
        if (text.size() > k_inline_text || m_on_heap) {
            set_text(text);
        } else {
            detail::copy_short(m_storage.small, text.data(), text.size());
            m_small_size = static_cast<std::uint8_t>(text.size());
            m_kind = Kind::text;
        }
        m_word = word;
    }
    [[nodiscard]] bool is_known_word() const noexcept { return m_word; }

    Value(const Value& other) { copy_from(other); }
    Value(Value&& other) noexcept { take(other); }
    Value& operator=(const Value& other) {
        if (this != &other) {
            release();
            copy_from(other);
        }
        return *this;
    }
    Value& operator=(Value&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    ~Value() { release(); }

    [[nodiscard]] Kind kind() const noexcept { return m_kind; }
    [[nodiscard]] bool is_bool() const noexcept { return m_kind == Kind::boolean; }
    [[nodiscard]] bool is_int() const noexcept { return m_kind == Kind::integer; }
    [[nodiscard]] bool is_text() const noexcept { return m_kind == Kind::text; }

    // Precondition: the value is of that kind.
    [[nodiscard]] bool as_bool() const noexcept { return m_storage.boolean; }
    [[nodiscard]] std::uint64_t as_int() const noexcept { return m_storage.integer; }
    // A view that lives as long as this value and its text do.
    [[nodiscard]] std::string_view text_view() const noexcept {
        return m_on_heap ? std::string_view(m_storage.heap.data, m_storage.heap.size)
                         : std::string_view(m_storage.small, m_small_size);
    }
    // An owned copy, safe to keep after the value is gone (the record was a temporary, say).
    [[nodiscard]] std::string as_text() const { return std::string(text_view()); }

    friend bool operator==(const Value& a, const Value& b) noexcept;

private:
    struct HeapText {
        char* data;
        std::size_t size;
    };
    // Plain members only, so that copying the union copies whichever one is in use.
    union Storage {
        bool boolean;
        std::uint64_t integer;
        HeapText heap;
        char small[k_inline_text];
    };

    // Precondition for both: this value holds no heap block.
    void copy_from(const Value& other) {
        if (other.m_on_heap) {
            set_text(other.text_view());
            return;
        }
        m_storage = other.m_storage;
        m_small_size = other.m_small_size;
        m_kind = other.m_kind;
        m_word = other.m_word;
    }
    void take(Value& other) noexcept {
        m_storage = other.m_storage;
        m_small_size = other.m_small_size;
        m_on_heap = other.m_on_heap;
        m_kind = other.m_kind;
        m_word = other.m_word;
        other.m_on_heap = false;
    }
    void set_text(std::string_view text);
    void release() noexcept {
        if (m_on_heap) free_heap();
    }
    void free_heap() noexcept;

    Storage m_storage{.boolean = false};
    std::uint8_t m_small_size = 0;
    bool m_on_heap = false;
    Kind m_kind = Kind::boolean;
    bool m_word = false;
};

}  // namespace tamsel::observe
