/*
 * Turns text into a Hostname of at least two dot-separated labels, lowercased and without the
 * final dot, and recognises standard IP addresses. Both parse functions share one path: the
 * borrowing one copies its text and calls the owning one. The checks run in a fixed order and the
 * first that fails picks the error, which to_string puts into words.
 */
#include "tamsel/domain/hostname.hpp"
#include "tamsel/core/ascii.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace tamsel::domain {
namespace {

constexpr std::size_t k_max_hostname_bytes = 253;
constexpr std::size_t k_max_label_bytes = 63;

// Capitals are missing because the name is lowercased before its labels are checked. Non-ASCII
// bytes fail, so international names must arrive in their ASCII form.
bool is_label_byte(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

}  // namespace

bool is_standard_ip_address(std::string_view text) noexcept {
    // inet_pton reads a terminated string: a NUL inside would let a prefix pass for the whole text.
    std::array<char, INET6_ADDRSTRLEN> terminated{};
    // A text as long as the array would leave no room for the terminator, which comes from the
    // zero-filled array. INET6_ADDRSTRLEN covers the longest standard address, so nothing longer
    // can be one.
    if (text.size() >= terminated.size() || text.find('\0') != std::string_view::npos) return false;
    std::copy(text.begin(), text.end(), terminated.begin());
    std::array<unsigned char, sizeof(in6_addr)> address{};
    return inet_pton(AF_INET, terminated.data(), address.data()) == 1 ||
           inet_pton(AF_INET6, terminated.data(), address.data()) == 1;
}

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
    // One final dot only marks the DNS root, so "a.b." equals "a.b". It goes before the length
    // check and does not count towards the 253 bytes. A lone "." becomes empty and is refused for
    // its length; "a.b.." keeps an empty last label and fails below.
    if (name.back() == '.') name.pop_back();
    if (name.empty() || name.size() > k_max_hostname_bytes) {
        return fail(HostnameError{HostnameErrorKind::BadLength, {}});
    }
    core::lower_ascii_in_place(name);
    if (is_standard_ip_address(name)) return fail(HostnameError{HostnameErrorKind::IpLiteral, {}});

    std::size_t labels = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = name.find('.', start);
        const std::string_view label =
            std::string_view(name).substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        ++labels;
        // Two dots in a row give an empty label, refused here; this test also makes front() and
        // back() valid to call.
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

}  // namespace tamsel::domain
