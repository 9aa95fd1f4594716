#include "tamsel/json/reader.hpp"

#include "tamsel/json/value.hpp"

namespace tamsel::json {
namespace {
Error pending() { return Error{Code::Custom, "not yet readable", {}}; }
}  // namespace

std::string_view to_string(Kind kind) {
    switch (kind) {
        case Kind::Null: return "null";
        case Kind::Bool: return "bool";
        case Kind::Number: return "number";
        case Kind::String: return "string";
        case Kind::Array: return "array";
        case Kind::Object: return "object";
    }
    return "null";
}

double Number::as_f64() const {
    switch (form) {
        case Form::U64: return static_cast<double>(u);
        case Form::I64: return static_cast<double>(i);
        case Form::F64: return f;
    }
    return f;
}

Reader::Reader(std::string_view text, int depth_budget)
    : m_begin(text.data()), m_cur(text.data()), m_end(text.data() + text.size()), m_line_start(text.data()),
      m_depth_left(depth_budget) {}
Reader::Reader(const Value& held, Position at) : m_held(true), m_next(&held), m_at(at) {}
Result<Kind, Error> Reader::peek() { return fail(pending()); }
Result<void, Error> Reader::read_null() { return fail(pending()); }
Result<bool, Error> Reader::read_bool() { return fail(pending()); }
Result<std::string_view, Error> Reader::read_string() { return fail(pending()); }
Result<Number, Error> Reader::read_number() { return fail(pending()); }
Result<std::uint8_t, Error> Reader::read_u8() { return fail(pending()); }
Result<std::uint16_t, Error> Reader::read_u16() { return fail(pending()); }
Result<std::uint32_t, Error> Reader::read_u32() { return fail(pending()); }
Result<std::uint64_t, Error> Reader::read_u64() { return fail(pending()); }
Result<std::int64_t, Error> Reader::read_i64() { return fail(pending()); }
Result<float, Error> Reader::read_f32() { return fail(pending()); }
Result<double, Error> Reader::read_f64() { return fail(pending()); }
Result<void, Error> Reader::begin_array() { return fail(pending()); }
Result<bool, Error> Reader::next_item() { return fail(pending()); }
Result<void, Error> Reader::end_array() { return fail(pending()); }
Result<void, Error> Reader::begin_object() { return fail(pending()); }
Result<std::optional<std::string_view>, Error> Reader::next_member() { return fail(pending()); }
Result<void, Error> Reader::skip() { return fail(pending()); }
Result<Value, Error> Reader::read_value() { return fail(pending()); }
Result<void, Error> Reader::finish() { return fail(pending()); }
Position Reader::position() const { return m_at; }
std::size_t Reader::offset() const { return static_cast<std::size_t>(m_cur - m_begin); }
Error Reader::error(Code code, std::string message) const { return Error{code, std::move(message), position()}; }
Error Reader::invalid_type(std::string_view) { return pending(); }
Error Reader::invalid_value(std::string_view, std::string_view) const { return pending(); }

}  // namespace tamsel::json
