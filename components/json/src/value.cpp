#include "tamsel/json/value.hpp"

#include <cassert>

#include "tamsel/json/writer.hpp"

namespace tamsel::json {

Value Value::boolean(bool b) { Value v; v.m_kind = Kind::Bool; v.m_bool = b; return v; }
Value Value::number(Number n) { Value v; v.m_kind = Kind::Number; v.m_number = n; return v; }
Value Value::string(std::string s) { Value v; v.m_kind = Kind::String; v.m_string = std::move(s); return v; }
Value Value::array(std::vector<Value> items) { Value v; v.m_kind = Kind::Array; v.m_items = std::move(items); return v; }
Value Value::object(std::vector<Member> members) { Value v; v.m_kind = Kind::Object; v.m_members = std::move(members); return v; }
bool Value::as_bool() const { assert(m_kind == Kind::Bool); return m_bool; }
const Number& Value::as_number() const { assert(m_kind == Kind::Number); return m_number; }
const std::string& Value::as_string() const { assert(m_kind == Kind::String); return m_string; }
const std::vector<Value>& Value::items() const { return m_items; }
std::vector<Value>& Value::items() { return m_items; }
const std::vector<Member>& Value::members() const { return m_members; }
std::vector<Member>& Value::members() { return m_members; }
const Value* Value::find(std::string_view name) const {
    for (const Member& m : m_members) if (m.name == name) return &m.value;
    return nullptr;
}
bool Value::take(std::string_view, Value&) { return false; }
bool Value::operator==(const Value& other) const {
    return m_kind == other.m_kind && m_bool == other.m_bool && m_number == other.m_number &&
           m_string == other.m_string && m_items == other.m_items && m_members == other.m_members;
}
Result<Value, Error> parse_value(std::string_view text) {
    Reader r(text);
    Value v = TAMSEL_TRY(r.read_value());
    TAMSEL_TRY(r.finish());
    return v;
}
Result<Tagged, Error> read_tagged(Reader& reader, std::string_view, std::string_view expecting) {
    return fail(reader.invalid_type(expecting));
}
void write_value(Writer& writer, const Value& value) { (void)value; writer.null(); }

}  // namespace tamsel::json
