// The checks of the pairing request, the pairing code and the priority header.

#include <algorithm>

#include "tamsel/protocol/pairing.hpp"
#include "text.hpp"

namespace tamsel::protocol {
namespace {

constexpr std::size_t k_installation_id_length = 32;

}  // namespace

// The version is judged first, so the pairing code and installation id are looked at only in a
// request of the supported version.
Validated validate_pair_request(const PairRequest& request) noexcept {
    if (request.protocol_version != k_protocol_version) {
        return fail(ValidationError::unsupported_version(request.protocol_version));
    }
    if (!domain::is_pairing_code_text(request.pairing_code))
        return fail(ValidationError::of(ValidationKind::BadPairingCode));
    if (!detail::is_lower_hex(request.installation_id, k_installation_id_length)) {
        return fail(ValidationError::not_hex("installation_id", k_installation_id_length));
    }
    return {};
}

// Smaller numbers are more urgent; anything beyond the least urgent level is brought back to it.
Priority clamp_priority(std::uint8_t value) noexcept {
    return value < k_least_urgent_priority ? value : k_least_urgent_priority;
}

// Never fails: a missing or unreadable header gives the least urgent level. " +3 " is read as 3
// before clamping, while "-1", "++3" and "+" fall back.
Priority parse_priority(std::optional<std::string_view> header) noexcept {
    if (!header) return k_least_urgent_priority;
    std::string_view value = *header;
    // Looks at the whole header before trimming, so a control or non-ASCII byte at any place
    // spoils it; only the tab is let through.
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte != '\t' && (byte < 0x20 || byte > 0x7E)) return k_least_urgent_priority;
    }
    const auto is_space = [](char c) { return c == ' ' || c == '\t'; };
    while (!value.empty() && is_space(value.front())) value.remove_prefix(1);
    while (!value.empty() && is_space(value.back())) value.remove_suffix(1);
    if (!value.empty() && value.front() == '+') value.remove_prefix(1);
    if (value.empty()) return k_least_urgent_priority;
    unsigned number = 0;
    for (const char c : value) {
        if (!detail::is_ascii_digit(c)) return k_least_urgent_priority;
        number = number * 10 + static_cast<unsigned>(c - '0');
        // Tested after each digit, so number cannot overflow however long the text is. Without it
        // 256 would become 0 in the cast below, the smallest number of all.
        if (number > 255) return k_least_urgent_priority;
    }
    return clamp_priority(static_cast<std::uint8_t>(number));
}

}  // namespace tamsel::protocol
