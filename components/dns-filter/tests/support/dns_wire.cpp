/*
 * Parses the id, name and type out of a DNS query and builds a whole response message for them.
 * The result of `read_question` goes into `write_answer`, so a response carries the id and
 * question it answers. Numbers are written high byte first.
 */
#include "dns_wire.hpp"

namespace tamsel::dns_filter::testing {
namespace {

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8U));
    out.push_back(static_cast<std::uint8_t>(v & 0xFFU));
}

// Puts a length byte before each label and a zero byte at the end: "a.bc." becomes 1 a 2 b c 0,
// and "" or "." just the zero.
void put_name(std::vector<std::uint8_t>& out, std::string_view name) {
    std::string_view rest = name;
    if (rest.ends_with('.')) rest.remove_suffix(1);
    while (!rest.empty()) {
        const auto dot = rest.find('.');
        const std::string_view label = rest.substr(0, dot);
        out.push_back(static_cast<std::uint8_t>(label.size()));
        out.insert(out.end(), label.begin(), label.end());
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
    }
    out.push_back(0);
}

}  // namespace

std::optional<Question> read_question(std::span<const std::uint8_t> query) {
    // 12 header bytes, a root name of one byte, and two bytes each for type and class make 17.
    if (query.size() < 17) return std::nullopt;
    Question q{.id = static_cast<std::uint16_t>((query[0] << 8U) | query[1])};
    std::size_t at = 12;
    while (at < query.size() && query[at] != 0) {
        const std::size_t length = query[at];
        // A length above 63 is no plain label, so compression pointers are refused too; the second
        // test leaves a byte for the next length or the terminator.
        if (length > 63 || at + 1 + length >= query.size()) return std::nullopt;
        q.name.append(reinterpret_cast<const char*>(query.data() + at + 1), length);
        q.name.push_back('.');
        at += 1 + length;
    }
    if (at + 5 > query.size()) return std::nullopt;
    q.type = static_cast<std::uint16_t>((query[at + 1] << 8U) | query[at + 2]);
    return q;
}

std::vector<std::uint8_t> write_answer(const Question& question, const AnswerSpec& spec) {
    std::vector<std::uint8_t> out;
    put16(out, question.id);
    // 0x8180 is a response with recursion desired and available, 0x0200 the truncation bit; rcode
    // 3 alone gives 0x8183.
    put16(out, static_cast<std::uint16_t>(0x8180U | (spec.truncated ? 0x0200U : 0U) | spec.rcode));
    put16(out, 1);
    put16(out, static_cast<std::uint16_t>(spec.addresses.size()));
    put16(out, 0);
    put16(out, 0);
    put_name(out, question.name);
    put16(out, question.type);
    put16(out, 1);
    for (const IpAddress& address : spec.addresses) {
        if (spec.compress) {
            // A pointer to offset 12, where the question's name starts after the header.
            out.push_back(0xC0);
            out.push_back(12);
        } else {
            put_name(out, question.name);
        }
        const bool v4 = address.family == AddressFamily::V4;
        put16(out, v4 ? 1 : 28);
        put16(out, 1);
        put16(out, 0);
        put16(out, 300);
        put16(out, v4 ? 4 : 16);
        out.insert(out.end(), address.bytes.begin(), address.bytes.begin() + (v4 ? 4 : 16));
    }
    return out;
}

}  // namespace tamsel::dns_filter::testing
