/*
 * Builds and reads DNS wire messages for address lookups and converts addresses to and from text.
 * encode_query turns an absolute name into a query with one question, and decode_response accepts
 * a reply only if it repeats that id, name and type. It walks the reply with Reader, a
 * bounds-checked cursor whose errors end the decoding. Nothing is kept between calls, so the
 * caller must hold on to the id, name and type.
 */
#include "tamsel/dns-filter/dns_message.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>

#include "tamsel/core/ascii.hpp"

namespace tamsel::dns_filter {
namespace {

constexpr std::size_t k_header_bytes = 12;
constexpr std::uint16_t k_class_in = 1;
constexpr std::uint16_t k_flag_response = 0x8000;
constexpr std::uint16_t k_flag_truncated = 0x0200;
constexpr std::uint16_t k_flag_recursion_desired = 0x0100;
constexpr std::uint16_t k_opcode_mask = 0x7800;
// The top two bits of a length octet: both set mark a pointer, both clear a label of up to 63
// bytes, and one alone is rejected.
constexpr std::uint8_t k_pointer_tag = 0xC0;

Unexpected<MessageError> malformed(std::string message) {
    return fail(MessageError{MessageErrorCode::Malformed, std::move(message)});
}

void put16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8U));
    out.push_back(static_cast<std::uint8_t>(value & 0xFFU));
}

bool same_name(std::string_view a, std::string_view b) { return core::equals_ignoring_ascii_case(a, b); }

// Keeps m_at at or below the message size, so size minus m_at cannot wrap around in the length
// checks. It views the bytes without owning them, and the spans from take() point into the same
// message.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

    [[nodiscard]] std::size_t offset() const { return m_at; }
    [[nodiscard]] bool at_end() const { return m_at == m_bytes.size(); }

    Result<std::uint16_t, MessageError> u16() {
        if (m_bytes.size() - m_at < 2) return malformed("message ends inside a field");
        const auto value = static_cast<std::uint16_t>((m_bytes[m_at] << 8U) | m_bytes[m_at + 1]);
        m_at += 2;
        return value;
    }
    Result<std::uint32_t, MessageError> u32() {
        const std::uint32_t high = TAMSEL_TRY(u16());
        const std::uint32_t low = TAMSEL_TRY(u16());
        return (high << 16U) | low;
    }
    Result<std::span<const std::uint8_t>, MessageError> take(std::size_t count) {
        if (m_bytes.size() - m_at < count) return malformed("record data runs past the message");
        const auto part = m_bytes.subspan(m_at, count);
        m_at += count;
        return part;
    }

    // A name in dotted form with a trailing "."; the root reads as ".". Every pointer must point
    // before the start of the labels that hold it, so each jump goes strictly backwards.
    Result<std::string, MessageError> name() {
        std::string text;
        // Counts the expanded name, not the pointers: "a.example." comes to 1 + 2 + 8 = 11. The
        // limit thus bounds the text that chained pointers can build.
        std::size_t wire_bytes = 1;  // the final zero octet
        std::size_t at = m_at;
        std::size_t floor = m_at;  // pointers must go below this
        bool jumped = false;
        for (;;) {
            if (at >= m_bytes.size()) return malformed("name runs past the message");
            const std::uint8_t length = m_bytes[at];
            if ((length & k_pointer_tag) == k_pointer_tag) {
                if (at + 1 >= m_bytes.size()) return malformed("name pointer runs past the message");
                // The low six bits and the next octet form the offset: 0xC0 0x0C gives 12, the
                // first byte after the header, where the question's name begins.
                const std::size_t target = ((length & 0x3FU) << 8U) | m_bytes[at + 1];
                if (target >= floor) return malformed("name pointer does not point backwards");
                // Reading resumes after the first pointer, wherever the jumps lead, so later
                // pointers must not move the cursor.
                if (!jumped) m_at = at + 2;
                jumped = true;
                at = target;
                // Lowering the floor makes loops end: if the labels at 12 run up to the pointer
                // that led to 12, its target is no longer below the floor and the name is refused.
                floor = target;
                continue;
            }
            if ((length & k_pointer_tag) != 0) return malformed("unknown label type");
            if (length == 0) {
                if (!jumped) m_at = at + 1;
                break;
            }
            wire_bytes += length + 1U;
            if (wire_bytes > k_max_name_wire_bytes) return malformed("name longer than 255 bytes");
            if (m_bytes.size() - at - 1 < length) return malformed("label runs past the message");
            for (std::size_t i = 1; i <= length; ++i) text.push_back(static_cast<char>(m_bytes[at + i]));
            text.push_back('.');
            at += 1U + length;
        }
        if (text.empty()) text.push_back('.');
        return text;
    }

private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_at = 0;
};

}  // namespace

IpAddress ipv4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    IpAddress address{.family = AddressFamily::V4};
    address.bytes[0] = a;
    address.bytes[1] = b;
    address.bytes[2] = c;
    address.bytes[3] = d;
    return address;
}

std::optional<IpAddress> parse_ip_address(std::string_view text) {
    // inet_pton needs a terminated string, which a string_view does not promise.
    const std::string owned(text);
    IpAddress address{};
    if (::inet_pton(AF_INET, owned.c_str(), address.bytes.data()) == 1) return address;
    address.family = AddressFamily::V6;
    if (::inet_pton(AF_INET6, owned.c_str(), address.bytes.data()) == 1) return address;
    return std::nullopt;
}

std::string to_string(const IpAddress& address) {
    char buffer[INET6_ADDRSTRLEN] = {};
    const int family = address.family == AddressFamily::V4 ? AF_INET : AF_INET6;
    if (::inet_ntop(family, address.bytes.data(), buffer, sizeof buffer) == nullptr) return {};
    return buffer;
}

// Writes the header, one question and no records. Names under two characters fail, so the root
// cannot be asked for, and that length test also keeps back() off an empty view.
Result<std::vector<std::uint8_t>, MessageError> encode_query(std::uint16_t id, std::string_view name,
                                                             RecordType type) {
    const auto bad_name = [&](std::string_view why) {
        return fail(MessageError{MessageErrorCode::BadName, fmt::format("query name {}", why)});
    };
    if (name.size() < 2 || name.back() != '.') return bad_name("must end in a dot");
    // Each dot gives way to a length octet and a zero octet is added, so "a.example." with its 10
    // characters takes 11 on the wire.
    if (name.size() + 1 > k_max_name_wire_bytes) return bad_name("is longer than 255 bytes");
    std::vector<std::uint8_t> out;
    out.reserve(k_header_bytes + name.size() + 5);
    put16(out, id);
    put16(out, k_flag_recursion_desired);
    put16(out, 1);
    put16(out, 0);
    put16(out, 0);
    put16(out, 0);
    std::string_view rest = name.substr(0, name.size() - 1);
    while (true) {
        const auto dot = rest.find('.');
        const std::string_view label = rest.substr(0, dot);
        // A zero length would end the name early, and a length above 63 would set the pointer
        // bits.
        if (label.empty() || label.size() > k_max_label_bytes) return bad_name("has an empty or long label");
        out.push_back(static_cast<std::uint8_t>(label.size()));
        out.insert(out.end(), label.begin(), label.end());
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
    }
    out.push_back(0);
    put16(out, static_cast<std::uint16_t>(type));
    put16(out, k_class_in);
    return out;
}

// Header and question are checked before any record is read, each mismatch with its own error
// code. The response code is passed on and not treated as an error, so a name-not-found reply
// decodes successfully with rcode 3.
Result<DnsResponse, MessageError> decode_response(std::span<const std::uint8_t> message, std::uint16_t id,
                                                  std::string_view name, RecordType type) {
    Reader reader(message);
    if (message.size() < k_header_bytes) return malformed("message shorter than its header");
    const std::uint16_t got_id = TAMSEL_TRY(reader.u16());
    const std::uint16_t flags = TAMSEL_TRY(reader.u16());
    const std::uint16_t questions = TAMSEL_TRY(reader.u16());
    const std::uint16_t answers = TAMSEL_TRY(reader.u16());
    const std::uint16_t authorities = TAMSEL_TRY(reader.u16());
    const std::uint16_t additionals = TAMSEL_TRY(reader.u16());
    if ((flags & k_flag_response) == 0 || (flags & k_opcode_mask) != 0)
        return fail(MessageError{MessageErrorCode::NotResponse, "not a standard query response"});
    if (got_id != id)
        return fail(
            MessageError{MessageErrorCode::IdMismatch, fmt::format("answer id {} for query {}", got_id, id)});
    if ((flags & k_flag_truncated) != 0)
        return fail(MessageError{MessageErrorCode::Truncated, "truncated answer"});
    if (questions != 1)
        return fail(MessageError{MessageErrorCode::QuestionMismatch,
                                 fmt::format("{} questions in the answer", questions)});
    const std::string asked = TAMSEL_TRY(reader.name());
    const std::uint16_t asked_type = TAMSEL_TRY(reader.u16());
    const std::uint16_t asked_class = TAMSEL_TRY(reader.u16());
    if (!same_name(asked, name) || asked_type != static_cast<std::uint16_t>(type) ||
        asked_class != k_class_in)
        return fail(MessageError{MessageErrorCode::QuestionMismatch, "the answer is for another question"});

    DnsResponse response{.rcode = static_cast<std::uint16_t>(flags & 0x000FU)};
    const std::size_t records = std::size_t{answers} + authorities + additionals;
    // Records of all three sections are parsed, though only answers yield addresses, because the
    // end check below needs the cursor past the last one. The owner name is read just to move on
    // and is not compared, so addresses listed under an alias's target count too.
    for (std::size_t i = 0; i < records; ++i) {
        TAMSEL_TRY(reader.name());
        const std::uint16_t record_type = TAMSEL_TRY(reader.u16());
        const std::uint16_t record_class = TAMSEL_TRY(reader.u16());
        TAMSEL_TRY(reader.u32());  // time to live
        const std::uint16_t length = TAMSEL_TRY(reader.u16());
        const std::span<const std::uint8_t> data = TAMSEL_TRY(reader.take(length));
        if (i >= answers || record_class != k_class_in) continue;
        if (record_type == static_cast<std::uint16_t>(RecordType::A)) {
            // Checked before data[0] to data[3] are read, since take() has only proved that the
            // stated length is present.
            if (length != 4) return malformed("A record of the wrong length");
            response.addresses.push_back(ipv4(data[0], data[1], data[2], data[3]));
        } else if (record_type == static_cast<std::uint16_t>(RecordType::Aaaa)) {
            if (length != 16) return malformed("AAAA record of the wrong length");
            IpAddress address{.family = AddressFamily::V6};
            std::copy(data.begin(), data.end(), address.bytes.begin());
            response.addresses.push_back(address);
        }
    }
    // The header's counts must account for the whole message, so leftover bytes void the addresses
    // already gathered.
    if (!reader.at_end()) return malformed("bytes after the last record");
    return response;
}

}  // namespace tamsel::dns_filter
