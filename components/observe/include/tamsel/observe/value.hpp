#pragma once
// The value of one record field: a boolean, an unsigned 64-bit integer or an owned UTF-8 text.
// Named constructors keep a string literal from silently becoming a boolean.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace tamsel::observe {

class Value {
public:
    enum class Kind : std::uint8_t { boolean = 0, integer = 1, text = 2 };

    Value() = default;
    [[nodiscard]] static Value of_bool(bool b) { return Value(b); }
    [[nodiscard]] static Value of_int(std::uint64_t n) { return Value(n); }
    [[nodiscard]] static Value of_text(std::string text) { return Value(std::move(text)); }
    [[nodiscard]] static Value of_text(std::string_view text) { return Value(std::string(text)); }
    [[nodiscard]] static Value of_text(const char* text) { return Value(std::string(text)); }

    [[nodiscard]] Kind kind() const noexcept { return static_cast<Kind>(m_value.index()); }
    [[nodiscard]] bool is_bool() const noexcept { return kind() == Kind::boolean; }
    [[nodiscard]] bool is_int() const noexcept { return kind() == Kind::integer; }
    [[nodiscard]] bool is_text() const noexcept { return kind() == Kind::text; }

    // Precondition: the value is of that kind.
    [[nodiscard]] bool as_bool() const { return std::get<bool>(m_value); }
    [[nodiscard]] std::uint64_t as_int() const { return std::get<std::uint64_t>(m_value); }
    [[nodiscard]] const std::string& as_text() const { return std::get<std::string>(m_value); }
    [[nodiscard]] std::string& as_text() { return std::get<std::string>(m_value); }

    bool operator==(const Value&) const = default;

private:
    explicit Value(bool b) : m_value(b) {}
    explicit Value(std::uint64_t n) : m_value(n) {}
    explicit Value(std::string text) : m_value(std::move(text)) {}

    std::variant<bool, std::uint64_t, std::string> m_value{false};
};

}  // namespace tamsel::observe
