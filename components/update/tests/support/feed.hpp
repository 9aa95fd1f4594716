#pragma once
// Release-side helpers for the tests, the benchmark and the feed tool: Ed25519 key pairs made at
// run time, signed manifest envelopes, and a payload builder. The loopback HTTPS release host is
// the scripted server of the download tests.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "artifact_server.hpp"
#include "tamsel/update/manifest.hpp"

namespace tamsel::update::testing {

using Feed = inference::testing::ArtifactServer;
using inference::testing::Reply;
using inference::testing::reply_of;
using inference::testing::Request;

class Signer {
public:
    // A fresh key pair.
    Signer();
    // The key pair of a 32-byte seed.
    explicit Signer(std::span<const std::uint8_t, 32> seed);

    [[nodiscard]] std::string public_key_text() const;  // 44 characters of base64
    [[nodiscard]] TrustedKey trusted_key() const;
    [[nodiscard]] std::string key_id() const;
    // The 64-byte detached signature.
    [[nodiscard]] std::string sign(std::string_view bytes) const;
    // {"key_id":...,"payload":...,"signature":...} over the payload's bytes.
    [[nodiscard]] std::string envelope(std::string_view payload) const;

private:
    std::array<std::uint8_t, 32> m_public{};
    std::array<std::uint8_t, 64> m_secret{};
};

// A payload with one windows_x64 entry; every member can be changed before `text()`.
struct PayloadSpec {
    std::uint64_t sequence = 5;
    std::int64_t issued_at = 1'000;
    std::int64_t expires_at = 2'000'000'000;
    std::optional<bool> halt;
    std::string blocked = "";  // the inside of the blocked_versions array, empty: member left out
    int rollout_percent = 100;
    std::string base_url;  // the entry's url is base_url + "/release/tamsel-{version}-x64.msi"
    std::string version = "0.2.0";
    std::string sha256 = std::string(64, 'a');
    std::uint64_t size = 1000;
    std::optional<std::string> minimum_supported;
    bool with_entry = true;

    [[nodiscard]] std::string url() const;
    [[nodiscard]] std::string text() const;
};

// The lowercase hex SHA-256 of the bytes.
[[nodiscard]] std::string sha256_hex(std::string_view bytes);

}  // namespace tamsel::update::testing
