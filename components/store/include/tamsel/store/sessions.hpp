#pragma once
// Paired browser add-ons: one session row per installation of the add-on, holding the SHA-256 of the
// bearer token it presents on every request (never the token itself), what browser it runs in, what
// it can do and when it last reported in. Pairing again from the same installation renews the same
// row in place; a token is checked by its digest through the table's unique index.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/core/result.hpp"
#include "tamsel/domain/media.hpp"
#include "tamsel/store/engine.hpp"
#include "tamsel/store/error.hpp"
#include "tamsel/store/store.hpp"
#include "tamsel/store/stored_words.hpp"

namespace tamsel::store {

inline constexpr std::size_t k_max_installation_id_bytes = 128;

// What a pairing is given.
struct NewExtensionSession {
    std::string installation_id;  // 1 to 128 bytes
    std::string token_sha256;     // 64 lowercase hexadecimal characters, made with sha256_hex_of_token
    BrowserFamily browser_family = BrowserFamily::Chromium;
    std::string browser_name;
    std::optional<std::string> browser_id;  // the browser chosen in the desktop program, 1 to 64 characters
    std::string extension_version;
    std::uint32_t protocol_version = 0;
    CapabilitySet capabilities;
    bool enforcing = false;

    bool operator==(const NewExtensionSession&) const = default;
};

// What a heartbeat reports.
struct SessionHeartbeat {
    std::string extension_version;
    std::uint32_t protocol_version = 0;
    BrowserFamily browser_family = BrowserFamily::Chromium;
    CapabilitySet capabilities;
    bool enforcing = false;

    bool operator==(const SessionHeartbeat&) const = default;
};

// A stored session. Times are Unix seconds; a negative stored time reads as 0.
struct ExtensionSession {
    std::string session_id;    // 32 lowercase hexadecimal characters, kept for the installation's life
    std::string token_sha256;  // lowercase
    std::string installation_id;
    BrowserFamily browser_family = BrowserFamily::Chromium;
    std::string browser_name;
    std::string extension_version;
    std::uint32_t protocol_version = 0;
    CapabilitySet capabilities;
    std::uint64_t paired_at = 0;
    std::uint64_t last_heartbeat_at = 0;
    bool enforcing = false;
    std::optional<std::uint64_t> revoked_at;  // absent while the session is usable
    std::optional<std::string> browser_id;

    bool operator==(const ExtensionSession&) const = default;
};

// The digest under which a bearer token is stored and looked up: 64 lowercase hexadecimal characters.
std::string sha256_hex_of_token(std::string_view token);

// Creates the installation's session, or renews it in place (same session id, new token digest and
// details, both times set to now, revocation cleared). INVALID for an installation id outside 1 to 128
// bytes (before anything runs); CONFLICT "that session token is already in use" when another
// installation holds the digest.
Result<ExtensionSession, StoreError> pair_extension_session(const Store& store,
                                                            const NewExtensionSession& session);

// Every session, revoked ones included, oldest pairing first, then by session id.
Result<std::vector<ExtensionSession>, StoreError> list_extension_sessions(const Store& store);

// Refreshes a usable session's reported state and heartbeat time; false when the id names no session or
// a revoked one (nothing changes then).
Result<bool, StoreError> record_heartbeat(const Store& store, std::string_view session_id,
                                          const SessionHeartbeat& heartbeat);

// The session with that id, read on a connection the caller holds (inside its transaction).
Result<std::optional<ExtensionSession>, StoreError> extension_session_by_id(Connection& connection,
                                                                            std::string_view session_id);

// The bearer check: the usable (not revoked) session whose token digest equals the given one, found
// through the unique digest index and confirmed by a constant-time comparison.
Result<std::optional<ExtensionSession>, StoreError> session_for_token_digest(
    const Store& store, const domain::Sha256Digest& token_sha256);

}  // namespace tamsel::store
