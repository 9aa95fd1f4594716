#pragma once
// Paired add-ons: the pairing codes the desktop hands out, the pairing that turns a code into a
// stored session with a bearer token, the bearer check every add-on route passes, the heartbeat an
// add-on sends every 15 s, and the connections the desktop shows. Codes live only in memory, as
// their digests; a token exists only in the pairing answer, the store keeps its digest.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tamsel/api/daemon.hpp"
#include "tamsel/api/flow.hpp"
#include "tamsel/core/result.hpp"
#include "tamsel/platform/clock.hpp"
#include "tamsel/platform/random.hpp"
#include "tamsel/protocol/api_error.hpp"
#include "tamsel/protocol/pairing.hpp"
#include "tamsel/protocol/responses.hpp"
#include "tamsel/store/sessions.hpp"

namespace tamsel::api {

inline constexpr std::uint32_t k_heartbeat_interval_seconds = 15;
inline constexpr std::string_view k_minimum_extension_version = "0.1.0";
// A connection whose last heartbeat is at most this old still counts as enforcing.
inline constexpr std::uint64_t k_live_heartbeat_seconds = 45;
inline constexpr std::uint64_t k_pairing_code_life_seconds = 300;
inline constexpr std::size_t k_max_pending_codes = 4;
// Failed redemptions in a row that drop every pending code.
inline constexpr std::uint32_t k_max_failed_redemptions = 4;
inline constexpr std::size_t k_session_token_bytes = 32;

// The browser the user chose in the desktop program for a code.
struct BrowserChoice {
    std::string id{};     // trimmed, lower-cased, at most 64 characters, never empty
    std::string label{};  // trimmed, at most 64 characters; the id when none was given

    friend bool operator==(const BrowserChoice&, const BrowserChoice&) = default;
};
// None when the trimmed id is empty.
[[nodiscard]] std::optional<BrowserChoice> make_browser_choice(std::string_view id, std::string_view label);

// The pending pairing codes, under one mutex; any thread may call.
class PairingCodes {
public:
    PairingCodes(std::shared_ptr<platform::Clock> clock, std::shared_ptr<platform::RandomSource> random);

    // A new code, equally likely among all six-digit codes, pending for 300 s. Emits
    // pair.code_issued (with a choice) or pair.code_issued_any first. A random source that fails
    // gives internal (retryable) after pair.failed; nothing is stored then.
    [[nodiscard]] Result<protocol::PairingCode, protocol::ApiError> issue(
        std::optional<BrowserChoice> choice);

    struct Redeemed {
        std::optional<BrowserChoice> choice{};
    };
    // The pending entry of the code, taken out; none when no live entry matches. The fifth failure
    // in a row drops every pending code.
    [[nodiscard]] std::optional<Redeemed> redeem(std::string_view code);

    [[nodiscard]] std::size_t pending();

private:
    struct Entry {
        std::string code_sha256;
        std::optional<BrowserChoice> choice;
        std::uint64_t expires_at = 0;  // Unix seconds
    };
    std::uint64_t now_s() const;
    void drop_expired(std::uint64_t now);  // under m_mutex

    std::shared_ptr<platform::Clock> m_clock;
    std::shared_ptr<platform::RandomSource> m_random;
    std::mutex m_mutex;
    std::vector<Entry> m_entries;  // issue order
    std::uint32_t m_failures = 0;
};

// The sessions that bearer checks found in the store lately, by token digest, so that a check of a
// known token needs no store read. The store stays the truth: this service is the only writer of
// sessions, and each of its writes (a pairing, a heartbeat) empties the cache once it is done; a
// session read before such a write is not kept. Any thread may call.
class SessionCache {
public:
    static constexpr std::size_t k_capacity = 64;  // full: emptied before the next one is kept

    [[nodiscard]] std::optional<store::ExtensionSession> find(std::string_view token_sha256) const;
    // Taken before the store read whose session `keep` may then keep.
    [[nodiscard]] std::uint64_t generation() const;
    // Keeps the session unless a write emptied the cache since `generation`.
    void keep(std::uint64_t generation, const store::ExtensionSession& session);
    void forget_all();

private:
    mutable std::mutex m_mutex;
    std::uint64_t m_generation = 0;
    std::unordered_map<std::string, store::ExtensionSession> m_sessions;  // by token digest
};

// What pairing, the bearer check, the heartbeat and the connections share.
struct SessionServices {
    std::shared_ptr<store::Store> store;
    std::shared_ptr<decision::StoreFaults> faults;
    std::shared_ptr<platform::Clock> clock;
    std::shared_ptr<platform::RandomSource> random;
    std::shared_ptr<PairingCodes> codes;
    std::shared_ptr<SessionCache> cache = std::make_shared<SessionCache>();
};

// The pairing operation that the pair route runs on the blocking pool.
[[nodiscard]] Result<protocol::PairResponse, protocol::ApiError> pair_browser(
    const SessionServices& services, const protocol::PairRequest& request);

// The bearer check's lookup: the usable session whose token has this digest. No match is
// unauthorized; a store that cannot be read is internal (retryable), noted with the store faults.
[[nodiscard]] Result<store::ExtensionSession, protocol::ApiError> session_for_token(
    const SessionServices& services, std::string_view token);
// The same lookup answered from the cache alone, without blocking; none when the cache does not
// know the token (the store then has to be asked).
[[nodiscard]] std::optional<store::ExtensionSession> cached_session_for_token(const SessionServices& services,
                                                                              std::string_view token);

// The token of an Authorization value: printable bytes, the exact "Bearer " prefix, then 1 to 256
// bytes once tabs and spaces are trimmed from both ends. Unauthorized otherwise.
[[nodiscard]] Result<std::string_view, protocol::ApiError> bearer_token(
    std::optional<std::string_view> authorization);

// One usable session as the desktop shows it.
struct Connection {
    std::string session_id{};
    std::string installation_id{};
    store::BrowserFamily browser_family = store::BrowserFamily::Chromium;
    std::string browser_name{};
    std::optional<std::string> browser_id{};
    std::string extension_version{};
    std::uint64_t heartbeat_age_s = 0;
    bool enforcing = false;  // as reported, while the last heartbeat is at most 45 s old

    friend bool operator==(const Connection&, const Connection&) = default;
};
// In the store's session order; empty when the sessions cannot be read (noted with the store faults).
[[nodiscard]] std::vector<Connection> connections(const SessionServices& services);

// What a heartbeat needs from the rest of the service. Called on blocking-pool threads, several at once.
class HeartbeatPorts {
public:
    virtual ~HeartbeatPorts() = default;
    virtual void note_activity() = 0;
    // The protection state as the control status computes it now.
    virtual protocol::ProtectionState control_status() = 0;
    virtual void note_heartbeat(std::string_view session_id, bool enforcing, protocol::ProtectionState state,
                                std::uint64_t now_s) = 0;
    virtual bool is_paused() = 0;
    virtual bool show_undecided_images() = 0;
    // None when the epoch cannot be read (the port reports that itself).
    virtual std::optional<protocol::Epoch> read_epoch_or_none() = 0;
    // Adds the installation to those that take part in site switches and answers its site state.
    virtual Result<protocol::SitesResponse, protocol::ApiError> join_sites(
        std::string_view installation_id) = 0;
};

// compatible, outdated or incompatible against the minimum extension version.
[[nodiscard]] protocol::Compatibility heartbeat_compatibility(std::uint32_t protocol_version,
                                                              std::string_view extension_version);

// Stores the report of the authenticated session and answers it.
[[nodiscard]] Result<protocol::HeartbeatResponse, protocol::ApiError> heartbeat(
    const SessionServices& services, HeartbeatPorts& ports, const store::ExtensionSession& session,
    const protocol::HeartbeatRequest& request);

// The heartbeat as the service bodies run it (their heartbeat hook): the sender is the session that
// the bearer check put into the request's context.
[[nodiscard]] std::function<ApiAnswer(const protocol::HeartbeatRequest&, const BodyContext&)> heartbeat_hook(
    std::shared_ptr<SessionServices> services, std::shared_ptr<HeartbeatPorts> ports);

}  // namespace tamsel::api
