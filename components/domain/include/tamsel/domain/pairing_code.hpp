#pragma once
// The pairing code an add-on is joined with: the service hands it out, the person types it into the
// add-on, the add-on sends it back.

#include <cstddef>
#include <optional>
#include <string_view>

namespace tamsel::domain {

// Exactly six ASCII digits; leading zeros count.
class PairingCode {
public:
    // The text exactly as sent, without trimming; none unless it is six ASCII digits.
    [[nodiscard]] static std::optional<PairingCode> parse(std::string_view text);

    [[nodiscard]] std::string_view text() const noexcept { return {m_digits, k_length}; }

    friend bool operator==(const PairingCode& a, const PairingCode& b) { return a.text() == b.text(); }

    static constexpr std::size_t k_length = 6;

private:
    friend PairingCode pairing_code_placeholder() noexcept;
    PairingCode() noexcept = default;

    char m_digits[k_length] = {'0', '0', '0', '0', '0', '0'};
};

// "000000": handed out when no random code could be drawn; nothing is registered for it.
[[nodiscard]] PairingCode pairing_code_placeholder() noexcept;

// Six ASCII digits and nothing else.
[[nodiscard]] bool is_pairing_code_text(std::string_view text) noexcept;

}  // namespace tamsel::domain
