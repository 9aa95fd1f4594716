/*
 * Turns text into a lower-case Hostname or reports the first rule it breaks, and tells whether
 * text is an IPv4 or IPv6 address. parse_hostname copies its input for parse_hostname_owned, which
 * drops one final dot, folds ASCII capitals, rejects addresses and then walks the labels. The
 * address tests run a Cursor over borrowed text: its methods advance one shared position, and an
 * address is accepted only if that position reaches the end.
 */
#include "tamsel/protocol/hostname.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <optional>

namespace tamsel::protocol {
namespace {

// Measured after one final dot is removed, so 254 bytes that end in a dot still fit.
constexpr std::size_t k_max_hostname_bytes = 253;
constexpr std::size_t k_max_label_bytes = 63;

// A small cursor over the text, for the address grammar.
class Cursor {
public:
    explicit Cursor(std::string_view text) : m_text(text) {}

    [[nodiscard]] bool at_end() const { return m_pos == m_text.size(); }
    [[nodiscard]] std::size_t pos() const { return m_pos; }
    void reset(std::size_t pos) { m_pos = pos; }

    bool take(char c) {
        if (m_pos < m_text.size() && m_text[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }

    // A decimal number of 1 to 3 digits up to 255, without a leading zero unless it is "0".
    std::optional<std::uint8_t> ipv4_part() {
        const std::size_t start = m_pos;
        unsigned value = 0;
        std::size_t digits = 0;
        // The stop after three digits keeps value at 999 or less. A fourth digit stays unread and
        // fails the next step: of "1921.0.0.1" the part takes 192, and ipv4 then finds '1' where
        // it needs a dot.
        while (m_pos < m_text.size() && digits < 3 && m_text[m_pos] >= '0' && m_text[m_pos] <= '9') {
            value = value * 10 + static_cast<unsigned>(m_text[m_pos] - '0');
            ++m_pos;
            ++digits;
        }
        if (digits == 0 || value > 255 || (digits > 1 && m_text[start] == '0')) {
            m_pos = start;
            return std::nullopt;
        }
        return static_cast<std::uint8_t>(value);
    }

    // All or nothing: on failure the position returns to where it began, because groups tries the
    // same characters again as a hexadecimal group.
    bool ipv4() {
        const std::size_t start = m_pos;
        for (int i = 0; i < 4; ++i) {
            if ((i > 0 && !take('.')) || !ipv4_part()) {
                m_pos = start;
                return false;
            }
        }
        return true;
    }

    // Takes at most four digits and leaves a fifth unread, so that the caller's next step fails on
    // it. Without a digit the position has not moved.
    bool hex_group() {
        std::size_t digits = 0;
        while (m_pos < m_text.size() && digits < 4) {
            const char c = m_text[m_pos];
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) break;
            ++m_pos;
            ++digits;
        }
        return digits > 0;
    }

    // Up to `limit` groups separated by single colons; a dotted IPv4 tail counts as two groups and
    // may stand only where two groups are left. Returns the number of groups and whether it ended
    // in an IPv4 tail. A separator not followed by a group is left unread.
    std::pair<std::size_t, bool> groups(std::size_t limit) {
        std::size_t count = 0;
        while (count < limit) {
            const std::size_t before = m_pos;
            if (count > 0 && !take(':')) break;
            if (limit - count >= 2 && ipv4()) return {count + 2, true};
            if (!hex_group()) {
                // Gives back the colon just taken. In "1::2" the first call thus stops right after
                // "1", and is_ipv6 still finds both colons.
                m_pos = before;
                break;
            }
            ++count;
        }
        return {count, false};
    }

private:
    std::string_view m_text;
    std::size_t m_pos = 0;
};

bool is_ipv4(std::string_view text) {
    Cursor cursor(text);
    return cursor.ipv4() && cursor.at_end();
}

bool is_ipv6(std::string_view text) {
    Cursor cursor(text);
    const auto [head, head_ipv4] = cursor.groups(8);
    if (head == 8) return cursor.at_end();
    if (head_ipv4) return false;  // an IPv4 part only at the very end
    // Fewer than eight groups are valid only with "::". In "1:2::3" head is 2, so at most 5 groups
    // may follow; with seven groups in front none may. Anything beyond the limit stays unread and
    // fails at_end.
    if (!cursor.take(':') || !cursor.take(':')) return false;
    // "::" stands for at least one group of zeros.
    cursor.groups(8 - (head + 1));
    return cursor.at_end();
}

bool is_label_byte(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

}  // namespace

bool is_standard_ip_address(std::string_view text) noexcept { return is_ipv4(text) || is_ipv6(text); }

std::string to_string(const HostnameError& error) {
    switch (error.kind) {
        case HostnameErrorKind::BadLength:
            return "hostname length must be 1..=253 bytes";
        case HostnameErrorKind::BadLabel:
            return fmt::format("invalid label `{}`", error.label);
        case HostnameErrorKind::BadCharacter:
            return fmt::format("invalid character in label `{}`", error.label);
        case HostnameErrorKind::TooFewLabels:
            return "hostname must have at least two labels";
        case HostnameErrorKind::IpLiteral:
            return "IP address literals are not hostnames";
    }
    return "invalid hostname";
}

Result<Hostname, HostnameError> parse_hostname(std::string_view text) {
    return parse_hostname_owned(std::string(text));
}

Result<Hostname, HostnameError> parse_hostname_owned(std::string&& text) {
    std::string name = std::move(text);
    if (name.empty()) return fail(HostnameError{HostnameErrorKind::BadLength, {}});
    if (name.back() == '.') name.pop_back();
    if (name.empty() || name.size() > k_max_hostname_bytes) {
        return fail(HostnameError{HostnameErrorKind::BadLength, {}});
    }
    // Has to precede the label walk, since is_label_byte accepts lower-case letters only.
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (is_standard_ip_address(name)) return fail(HostnameError{HostnameErrorKind::IpLiteral, {}});

    std::size_t labels = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = name.find('.', start);
        const std::string_view label =
            std::string_view(name).substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        ++labels;
        // Only one final dot was dropped, so "a.b.." still ends in an empty label and fails here.
        // For that label start equals the size, for which substr gives an empty view and does not
        // throw.
        if (label.empty() || label.size() > k_max_label_bytes || label.front() == '-' ||
            label.back() == '-') {
            return fail(HostnameError{HostnameErrorKind::BadLabel, std::string(label)});
        }
        for (const char c : label) {
            if (!is_label_byte(c))
                return fail(HostnameError{HostnameErrorKind::BadCharacter, std::string(label)});
        }
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    if (labels < 2) return fail(HostnameError{HostnameErrorKind::TooFewLabels, {}});
    return Hostname(std::move(name));
}

}  // namespace tamsel::protocol
