/*
 * Accepts a pairing code only when the text is exactly `k_length` ASCII digits, without trimming.
 * The check must precede the copy into `m_digits`, which has no bound of its own.
 */
#include "tamsel/domain/pairing_code.hpp"

#include <algorithm>

#include "tamsel/core/ascii.hpp"

namespace tamsel::domain {

bool is_pairing_code_text(std::string_view text) noexcept {
    return text.size() == PairingCode::k_length && std::all_of(text.begin(), text.end(), core::is_ascii_digit);
}

std::optional<PairingCode> PairingCode::parse(std::string_view text) {
    if (!is_pairing_code_text(text)) return std::nullopt;
    PairingCode code;
    std::copy(text.begin(), text.end(), code.m_digits);
    return code;
}

PairingCode pairing_code_placeholder() noexcept { return PairingCode(); }

}  // namespace tamsel::domain
