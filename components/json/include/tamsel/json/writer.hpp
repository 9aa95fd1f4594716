#pragma once
// The compact writer: no whitespace anywhere, members in the order the caller writes them,
// strings in UTF-8 as they are except that `"` and `\` get a backslash, 0x08 0x09 0x0A 0x0C 0x0D
// are written \b \t \n \f \r and every other byte below 0x20 as \u00 and two lower-case hex
// digits; nothing else is escaped. Integers are plain digits; f32 and f64 are each written in
// their own shortest text that reads back as the same value, a whole value keeping ".0"
// (1.0, 0.0, 1e16, 1.5e-7); a number that is not finite is written as null.
//
//     std::string out;
//     json::Writer w(out);
//     w.begin_object();
//     w.key("code"); w.string("queue_full");
//     w.key("retryable"); w.boolean(true);
//     w.end_object();   // {"code":"queue_full","retryable":true}
//
// Commas are placed by the writer. Writing cannot fail short of memory.

#include <cstdint>
#include <string>
#include <string_view>

namespace tamsel::json {

class Writer {
public:
    explicit Writer(std::string& out) : m_out(out) {}

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    void key(std::string_view name);

    void null();
    void boolean(bool b);
    void string(std::string_view s);
    void u64(std::uint64_t v);
    void i64(std::int64_t v);
    void f32(float v);
    void f64(double v);
    // Already-written JSON text, placed as one value.
    void raw(std::string_view json);

    std::string& out() { return m_out; }

private:
    void separate();

    std::string& m_out;
    bool m_need_comma = false;
};

// The shortest round-trip texts used by the writer (finite values only).
void append_f32(std::string& out, float v);
void append_f64(std::string& out, double v);

}  // namespace tamsel::json
