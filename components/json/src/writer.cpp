/*
 * Appends JSON text piece by piece to one string and places the commas itself. Each value and key
 * first calls separate, which writes a comma if m_need_comma is set. One flag serves any depth:
 * opening a container clears it, and closing one sets it, since the closed container is itself an
 * item of its parent. Calls must come in document order, with key before each member's value; the
 * order is not checked.
 */
#include "tamsel/json/writer.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

#include "tamsel/core/escape.hpp"

namespace tamsel::json {
namespace {

// Lays out the shortest round-trip digits of `v` the way readers of these documents expect:
// plain decimal with ".0" for whole values while the number stays short, otherwise d.ddde±x.
// `max_plain` is the largest decimal exponent written plainly, `min_plain` the smallest.
template <class F>
void append_shortest(std::string& out, F v, int max_plain, int min_plain) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    (void)ec;
    const char* p = buf;
    if (*p == '-') {
        out.push_back('-');
        ++p;
    }
    char digits[32];
    int length = 0;
    const char* e = static_cast<const char*>(std::memchr(p, 'e', static_cast<std::size_t>(end - p)));
    for (const char* q = p; q < e; ++q)
        if (*q != '.') digits[length++] = *q;
    int exp10 = 0;
    // from_chars takes no plus sign, so it is stepped over; a minus sign is left in place.
    std::from_chars(e + 1 + (e[1] == '+' ? 1 : 0), end, exp10);
    // The sign is already out, so negative zero becomes `-0.0`.
    if (length == 1 && digits[0] == '0') {
        out.append("0.0");
        return;
    }
    const int kk = exp10 + 1;  // 10^(kk-1) <= |v| < 10^kk
    // 125 arrives as digits 125 with exp10 2: kk is 3 and k is 0, giving `125.0`. 1.5 has kk 1 and
    // k -1, giving `1.5`; 0.0025 has kk -2, giving `0.`, two zeros and 25.
    const int k = kk - length;
    if (k >= 0 && kk <= max_plain) {
        out.append(digits, static_cast<std::size_t>(length));
        out.append(static_cast<std::size_t>(k), '0');
        out.append(".0");
    } else if (kk > 0 && kk <= max_plain) {
        out.append(digits, static_cast<std::size_t>(kk));
        out.push_back('.');
        out.append(digits + kk, static_cast<std::size_t>(length - kk));
    } else if (kk > min_plain && kk <= 0) {
        out.append("0.");
        out.append(static_cast<std::size_t>(-kk), '0');
        out.append(digits, static_cast<std::size_t>(length));
    } else {
        out.push_back(digits[0]);
        if (length > 1) {
            out.push_back('.');
            out.append(digits + 1, static_cast<std::size_t>(length - 1));
        }
        out.push_back('e');
        char exp_buf[8];
        auto r = std::to_chars(exp_buf, exp_buf + sizeof exp_buf, kk - 1);
        out.append(exp_buf, r.ptr);
    }
}

}  // namespace

void append_f32(std::string& out, float v) { append_shortest(out, v, 13, -6); }
// By these limits 1e15 (kk 16) is written in full and 1e16 as `1e16`; 0.00001 (kk -4) stays plain
// and 0.000001 (kk -5) becomes `1e-6`.
void append_f64(std::string& out, double v) { append_shortest(out, v, 16, -5); }

void Writer::separate() {
    if (m_need_comma) m_out.push_back(',');
    m_need_comma = true;
}

void Writer::begin_object() {
    separate();
    m_out.push_back('{');
    m_need_comma = false;
}

void Writer::end_object() {
    m_out.push_back('}');
    m_need_comma = true;
}

void Writer::begin_array() {
    separate();
    m_out.push_back('[');
    m_need_comma = false;
}

void Writer::end_array() {
    m_out.push_back(']');
    m_need_comma = true;
}

void Writer::key(std::string_view name) {
    separate();
    core::append_json_quoted(m_out, name);
    m_out.push_back(':');
    // Keeps the member's value from putting a comma after the colon; the value's own call to
    // separate sets the flag again.
    m_need_comma = false;
}

void Writer::null() {
    separate();
    m_out.append("null");
}

void Writer::boolean(bool b) {
    separate();
    m_out.append(b ? "true" : "false");
}

void Writer::string(std::string_view s) {
    separate();
    core::append_json_quoted(m_out, s);
}

void Writer::u64(std::uint64_t v) {
    separate();
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    m_out.append(buf, r.ptr);
}

void Writer::i64(std::int64_t v) {
    separate();
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    m_out.append(buf, r.ptr);
}

void Writer::f32(float v) {
    separate();
    // JSON has no infinity or NaN, so both become null, here and in f64.
    if (std::isfinite(v)) append_f32(m_out, v);
    else m_out.append("null");
}

void Writer::f64(double v) {
    separate();
    if (std::isfinite(v)) append_f64(m_out, v);
    else m_out.append("null");
}

void Writer::raw(std::string_view json) {
    separate();
    m_out.append(json);
}

}  // namespace tamsel::json
