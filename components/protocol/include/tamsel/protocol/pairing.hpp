#pragma once
// Pairing and heartbeat: the two documents an add-on sends to join the service and to report itself,
// the pairing code, and the priority taken from the `x-tamsel-priority` request header.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/core/result.hpp"
#include "tamsel/domain/pairing_code.hpp"
#include "tamsel/protocol/decode.hpp"
#include "tamsel/protocol/validation.hpp"
#include "tamsel/protocol/words.hpp"

namespace tamsel::protocol {

// The body of POST /v1/extension/pair; every member is required.
struct PairRequest {
    std::uint32_t protocol_version = 0;
    std::string pairing_code{};
    std::string installation_id{};
    std::string extension_version{};
    BrowserFamily browser_family = BrowserFamily::Firefox;
    std::string browser_name{};
    std::vector<Capability> capabilities{};  // order and repeats as sent

    friend bool operator==(const PairRequest&, const PairRequest&) = default;
};

// The body of POST /v1/extension/heartbeat. The sender is known from its bearer token.
struct HeartbeatRequest {
    std::uint32_t protocol_version = 0;
    std::string extension_version{};
    BrowserFamily browser_family = BrowserFamily::Firefox;
    std::string browser_name{};
    std::vector<Capability> capabilities{};
    bool enforcing = false;
    std::optional<std::uint64_t> sites_revision{};  // absent and null both mean none

    friend bool operator==(const HeartbeatRequest&, const HeartbeatRequest&) = default;
};

[[nodiscard]] Result<PairRequest, DecodeError> pair_request_from_json(std::string_view bytes);
[[nodiscard]] Result<HeartbeatRequest, DecodeError> heartbeat_request_from_json(std::string_view bytes);

// Version 1, a six-digit code, an installation id of 32 lowercase hexadecimal characters.
[[nodiscard]] Validated validate_pair_request(const PairRequest& request) noexcept;

// The pairing code is the shared vocabulary's.
using domain::pairing_code_placeholder;
using domain::PairingCode;

// Lower is more urgent; 15 is the least urgent and the default.
using Priority = std::uint8_t;
inline constexpr Priority k_least_urgent_priority = 15;

// The priority of an `x-tamsel-priority` header value (none when the header is absent).
[[nodiscard]] Priority parse_priority(std::optional<std::string_view> header) noexcept;
[[nodiscard]] Priority clamp_priority(std::uint8_t value) noexcept;

}  // namespace tamsel::protocol
