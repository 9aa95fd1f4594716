#pragma once
// The signed release manifest: an envelope naming the signing key, the payload as base64 and an
// Ed25519 signature over the payload's bytes. Nothing of the payload is read before the signature
// verifies with one of the trusted keys.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/core/result.hpp"
#include "tamsel/core/words.hpp"

namespace tamsel::update {

enum class RejectReason : std::uint8_t {
    NoKeys = 0,
    Malformed = 1,
    BadSignature = 2,
    UnknownSchema = 3,
    Replay = 4,
    Expired = 5,
    WrongHost = 6,
    Downgrade = 7,
    Blocked = 8,
    Hash = 9,
    Size = 10,
};
constexpr auto enum_words(core::WordsOf<RejectReason>) {
    return core::word_table<RejectReason>("no_keys", "malformed", "bad_signature", "unknown_schema", "replay",
                                          "expired", "wrong_host", "downgrade", "blocked", "hash", "size");
}

// The document as fetched.
struct Envelope {
    std::string key_id;
    std::string payload;
    std::string signature;
};

struct PlatformEntry {
    std::string version;
    std::string url;
    std::string sha256;
    std::uint64_t size = 0;
    std::optional<std::string> minimum_supported;
    std::optional<std::string> notes;

    friend bool operator==(const PlatformEntry&, const PlatformEntry&) = default;
};

struct Platforms {
    std::optional<PlatformEntry> windows_x64;
    std::optional<PlatformEntry> macos_arm64;

    friend bool operator==(const Platforms&, const Platforms&) = default;
};

struct Payload {
    std::uint32_t schema = 0;
    std::uint64_t sequence = 0;
    std::int64_t issued_at = 0;
    std::int64_t expires_at = 0;
    bool halt = false;
    std::vector<std::string> blocked_versions;
    std::uint8_t rollout_percent = 0;
    Platforms platforms;

    friend bool operator==(const Payload&, const Payload&) = default;
};

struct TrustedKey {
    std::string key_id;                         // 16 lowercase hex digits
    std::array<std::uint8_t, 32> public_key{};  // a valid Ed25519 point
};

// A key text (44 characters of standard base64, Unicode white space around it allowed), or none.
[[nodiscard]] std::optional<TrustedKey> parse_trusted_key(std::string_view text);

// The first 8 bytes of the key's SHA-256 in lowercase hex.
[[nodiscard]] std::string key_id_for(std::span<const std::uint8_t, 32> key);

// Strict standard base64: the padding the standard prescribes, no white space, no stray bits,
// and the whole text consumed.
[[nodiscard]] std::optional<std::string> decode_base64(std::string_view text);
[[nodiscard]] std::string encode_base64(std::string_view bytes);

// The payload of a manifest signed by one of `keys`, or why it is refused. Reads nothing else.
[[nodiscard]] Result<Payload, RejectReason> verify_envelope(std::string_view document,
                                                            std::span<const TrustedKey> keys);

}  // namespace tamsel::update
