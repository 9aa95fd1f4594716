#pragma once
// A validated, normalised DNS host name: 1 to 253 bytes of lowercase ASCII letters, digits, `-` and
// `.`, at least two labels of 1 to 63 bytes that neither start nor end with `-`, never an IP address
// literal, no trailing dot. Made only by `parse_hostname`.

#include <cstdint>
#include <string>
#include <string_view>

#include "tamsel/core/result.hpp"

namespace tamsel::domain {

struct HostnameError;

class Hostname {
public:
    [[nodiscard]] const std::string& text() const noexcept { return m_text; }
    [[nodiscard]] std::string_view view() const noexcept { return m_text; }

    friend bool operator==(const Hostname&, const Hostname&) = default;
    friend auto operator<=>(const Hostname&, const Hostname&) = default;

private:
    friend Result<Hostname, HostnameError> parse_hostname_owned(std::string&& text);
    explicit Hostname(std::string text) : m_text(std::move(text)) {}

    std::string m_text;
};

// One kind per broken rule, in the order the rules are checked.
enum class HostnameErrorKind : std::uint8_t {
    BadLength = 0,
    BadLabel = 1,
    BadCharacter = 2,
    TooFewLabels = 3,
    IpLiteral = 4,
};

struct HostnameError {
    HostnameErrorKind kind = HostnameErrorKind::BadLength;
    std::string label{};  // the offending label after lowercasing (BadLabel, BadCharacter only)

    friend bool operator==(const HostnameError&, const HostnameError&) = default;
};

// "hostname length must be 1..=253 bytes", "invalid label `{}`", "invalid character in label `{}`",
// "hostname must have at least two labels", "IP address literals are not hostnames".
[[nodiscard]] std::string to_string(const HostnameError& error);

// One trailing dot is dropped and ASCII capitals are lowercased before the rules are checked.
[[nodiscard]] Result<Hostname, HostnameError> parse_hostname(std::string_view text);
[[nodiscard]] Result<Hostname, HostnameError> parse_hostname_owned(std::string&& text);

// True when the whole text is an IPv4 address in dotted-decimal form (no leading zeros) or an IPv6
// address in one of its standard text forms, without brackets.
[[nodiscard]] bool is_standard_ip_address(std::string_view text) noexcept;

}  // namespace tamsel::domain
