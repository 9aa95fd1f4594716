/*
 * Pairs browsers with the daemon and recognises them on later requests. PairingCodes hands out
 * numeric codes and keeps just their digest and expiry; pair_browser redeems one, stores a session
 * under the hash of a fresh random token and returns the token itself. Later requests pass through
 * bearer_token and session_for_token, which asks SessionCache before the store. Both pair_browser
 * and heartbeat write sessions and then empty the cache, whose generation number stops a lookup
 * already under way from putting an old session back. PairingCodes and SessionCache each guard
 * their state with their own mutex.
 */
#include "tamsel/api/sessions.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <cstddef>

#include "tamsel/api/flow.hpp"
#include "tamsel/api/responders.hpp"
#include "tamsel/core/ascii.hpp"
#include "tamsel/core/escape.hpp"
#include "tamsel/core/words.hpp"
#include "tamsel/decision/bodies.hpp"
#include "tamsel/domain/media.hpp"
#include "tamsel/observe/events.hpp"
#include "tamsel/protocol/digest.hpp"

namespace tamsel::api {

namespace {

using protocol::ApiError;
using protocol::ApiErrorCode;

constexpr std::size_t k_max_choice_chars = 64;
constexpr std::size_t k_max_token_bytes = 256;
// Draws at or above this are redrawn, so that every code is equally likely.
constexpr std::uint32_t k_unbiased_bound = 4'294'000'000u;
constexpr std::string_view k_unchosen = "unchosen";

ApiError error_of(ApiErrorCode code) { return ApiError::of(code); }

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

// Trimmed of Unicode-agnostic white space and cut to 64 characters (code points, not bytes).
std::string choice_text(std::string_view text) {
    const auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    std::size_t chars = 0;
    std::size_t end = 0;
    while (end < text.size()) {
        // UTF-8 continuation bytes look like 10xxxxxx and are not counted, so the loop can stop
        // only in front of a byte that starts a character. For "é" (C3 A9), C3 counts one and A9
        // passes; 64 of them keep all 128 bytes.
        if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80) {
            if (chars == k_max_choice_chars) break;
            ++chars;
        }
        ++end;
    }
    return std::string(text.substr(0, end));
}

observe::Cause pairing_cause(std::string_view code) {
    return observe::Cause{"pairing", code, std::nullopt, std::nullopt};
}

// CRYPTO_memcmp takes the same time wherever the first difference lies, so timing does not show
// how much of a digest matched. The size check must come first, because the comparison reads
// a.size() bytes from both.
bool same_digest(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

// A blank id gives no choice, while a blank label falls back to the id in its lowered form: " Work
// Laptop " with an empty label gives "work laptop" for both.
std::optional<BrowserChoice> make_browser_choice(std::string_view id, std::string_view label) {
    std::string chosen = choice_text(id);
    if (chosen.empty()) return std::nullopt;
    core::lower_ascii_in_place(chosen);
    std::string shown = choice_text(label);
    if (shown.empty()) shown = chosen;
    return BrowserChoice{std::move(chosen), std::move(shown)};
}

PairingCodes::PairingCodes(std::shared_ptr<platform::Clock> clock,
                           std::shared_ptr<platform::RandomSource> random)
    : m_clock(std::move(clock)), m_random(std::move(random)) {}

std::uint64_t PairingCodes::now_s() const {
    // A clock at or before the epoch counts as 0, which keeps the cast from turning a negative
    // time into a huge one.
    const std::int64_t ms = m_clock->unix_ms();
    return ms > 0 ? static_cast<std::uint64_t>(ms) / 1000 : 0;
}

// The caller must hold m_mutex. The end is exclusive: an entry with expires_at 700 still works at
// 699 and is gone at 700.
void PairingCodes::drop_expired(std::uint64_t now) {
    std::erase_if(m_entries, [now](const Entry& entry) { return entry.expires_at <= now; });
}

Result<protocol::PairingCode, ApiError> PairingCodes::issue(std::optional<BrowserChoice> choice) {
    if (choice) {
        observe::emit_pair_code_issued(scrub_token(choice->label));
    } else {
        observe::emit_pair_code_issued_any();
    }
    std::uint32_t drawn = 0;
    do {
        std::array<std::byte, 4> bytes{};
        if (!m_random->fill(bytes)) {
            observe::emit_pair_failed(choice ? scrub_token(choice->label) : std::string(k_unchosen),
                                      pairing_cause("RANDOM_UNAVAILABLE"));
            return fail(error_of(ApiErrorCode::Internal));
        }
        drawn = (std::to_integer<std::uint32_t>(bytes[0]) << 24) |
                (std::to_integer<std::uint32_t>(bytes[1]) << 16) |
                (std::to_integer<std::uint32_t>(bytes[2]) << 8) | std::to_integer<std::uint32_t>(bytes[3]);
    } while (drawn >= k_unbiased_bound);

    std::string digits(protocol::PairingCode::k_length, '0');
    // The accepted range holds exactly 4294 full runs of 1'000'000, so the remainder favours no
    // code. The loop fills digits from the right and leaves leading zeros: 4'000'042 becomes 42,
    // written with zeros in front.
    std::uint32_t value = drawn % 1'000'000;
    for (std::size_t i = digits.size(); i-- > 0; value /= 10) digits[i] = static_cast<char>('0' + value % 10);
    auto code = protocol::PairingCode::parse(digits);
    std::string digest = protocol::protocol_sha256_hex(digits);

    const std::uint64_t now = now_s();
    // The sum is held at the largest value instead of wrapping, since a wrapped expiry would lie
    // in the past and drop the code at once.
    const std::uint64_t expires =
        now > UINT64_MAX - k_pairing_code_life_seconds ? UINT64_MAX : now + k_pairing_code_life_seconds;
    std::lock_guard lock(m_mutex);
    drop_expired(now);
    // Entries are appended, so the first one is the oldest; a new code pushes it out when the list
    // is full.
    if (m_entries.size() >= k_max_pending_codes) m_entries.erase(m_entries.begin());
    m_entries.push_back(Entry{std::move(digest), std::move(choice), expires});
    m_failures = 0;
    return *code;
}

// A code works once: a match removes its entry and hands back the browser choice stored when it
// was issued. If two entries held the same digits, the later one is taken and the other stays.
std::optional<PairingCodes::Redeemed> PairingCodes::redeem(std::string_view code) {
    const std::string digest = protocol::protocol_sha256_hex(code);
    const std::uint64_t now = now_s();
    std::lock_guard lock(m_mutex);
    drop_expired(now);
    std::optional<std::size_t> matched;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        // Every entry is compared, whatever matched before.
        const bool same = same_digest(m_entries[i].code_sha256, digest);
        if (same) matched = i;
    }
    if (!matched) {
        // Failures are counted across all codes, as a wrong guess belongs to none of them. The
        // count may reach k_max_failed_redemptions; the next failure drops every pending code. A
        // success or a newly issued code sets the count back to 0.
        if (++m_failures > k_max_failed_redemptions) {
            m_entries.clear();
            m_failures = 0;
        }
        return std::nullopt;
    }
    Redeemed redeemed{std::move(m_entries[*matched].choice)};
    m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(*matched));
    m_failures = 0;
    return redeemed;
}

std::size_t PairingCodes::pending() {
    std::lock_guard lock(m_mutex);
    drop_expired(now_s());
    return m_entries.size();
}

// The request is validated before the code is redeemed, so a malformed one does not use the code
// up. After redemption the code is spent, and a failure in the random source or the store means
// that pairing needs a new one.
Result<protocol::PairResponse, ApiError> pair_browser(const SessionServices& services,
                                                      const protocol::PairRequest& request) {
    // The add-on names itself in free text; records carry the token made of it, as the session's ids do.
    const std::string reported = scrub_token(request.browser_name);
    if (!protocol::validate_pair_request(request)) {
        observe::emit_pair_failed(reported, pairing_cause("INVALID_REQUEST"));
        return fail(ApiError{ApiErrorCode::InvalidRequest, false});
    }
    auto redeemed = services.codes->redeem(request.pairing_code);
    if (!redeemed) {
        observe::emit_pair_failed(reported, pairing_cause("CODE_REJECTED"));
        return fail(ApiError{ApiErrorCode::Unauthorized, false});
    }
    const std::optional<BrowserChoice>& choice = redeemed->choice;
    observe::emit_pair_redeemed(choice ? scrub_token(choice->id) : std::string(k_unchosen), reported,
                                core::word(request.browser_family));

    // Looked up before the write, because pairing may replace this record. It serves only the
    // replacement events below, so a failed read is reported and pairing goes on.
    std::optional<store::ExtensionSession> earlier;
    if (auto sessions = list_extension_sessions(*services.store)) {
        const auto found = std::find_if(sessions->begin(), sessions->end(), [&](const auto& session) {
            return session.installation_id == request.installation_id;
        });
        if (found != sessions->end()) earlier = *found;
    } else {
        auto cause = store::store_error_cause(sessions.error());
        cause.kind = "SESSIONS_READ_FAILED";
        observe::emit_db_read_failed(services.faults->store(), cause);
    }

    std::array<std::byte, k_session_token_bytes> random{};
    if (!services.random->fill(random)) {
        observe::emit_pair_failed(reported, pairing_cause("RANDOM_UNAVAILABLE"));
        return fail(error_of(ApiErrorCode::Internal));
    }
    std::string token = core::hex_encoded(random);

    store::NewExtensionSession fresh;
    fresh.installation_id = request.installation_id;
    // Only the hash goes to the store; the plain token leaves in the response and cannot be read
    // back later.
    fresh.token_sha256 = store::sha256_hex_of_token(token);
    fresh.browser_family = request.browser_family;
    // A choice made when the code was issued outranks the name the browser reports for itself.
    fresh.browser_name = choice ? choice->label : request.browser_name;
    if (choice) fresh.browser_id = choice->id;
    fresh.extension_version = request.extension_version;
    fresh.protocol_version = request.protocol_version;
    fresh.capabilities = store::CapabilitySet(request.capabilities.begin(), request.capabilities.end());
    fresh.enforcing = false;
    auto written = store::pair_extension_session(*services.store, fresh);
    // A pairing again replaces the installation's earlier token.
    services.cache->forget_all();
    // Checked after the cache was emptied, so even a failed write leaves no cached session behind.
    if (!written) {
        auto cause = store::store_error_cause(written.error());
        cause.kind = "SESSION_WRITE_FAILED";
        cause.domain = "database";
        observe::emit_db_write_failed(services.faults->store(), cause);
        observe::emit_pair_failed(reported, pairing_cause("STORE_FAILED"));
        return fail(error_of(ApiErrorCode::Internal));
    }

    const store::ExtensionSession& session = *written;
    {
        const observe::Scope scope = session_scope_for(session);
        const observe::Scope::Entered entered = scope.enter();
        // Pairing again with the same id reports nothing. A different or now absent id reports the
        // earlier one, and going from no id to some id reports "unchosen" as what was replaced.
        if (earlier) {
            if (earlier->browser_id && earlier->browser_id != session.browser_id) {
                observe::emit_pair_replaced(scrub_token(*earlier->browser_id));
            } else if (!earlier->browser_id && session.browser_id) {
                observe::emit_pair_replaced(k_unchosen);
            }
        }
        observe::emit_pair_ok(session_token(session.session_id), scrub_token(session.browser_name),
                              k_heartbeat_interval_seconds);
    }
    return protocol::PairResponse{std::move(token), session.session_id, k_heartbeat_interval_seconds};
}

// The returned view points into the header text, so the caller must keep that text alive while
// using the token. Each refusal gives the same error, whatever the reason.
Result<std::string_view, ApiError> bearer_token(std::optional<std::string_view> authorization) {
    constexpr std::string_view prefix = "Bearer ";
    const ApiError refused{ApiErrorCode::Unauthorized, false};
    if (!authorization || authorization->empty()) return fail(refused);
    for (const char c : *authorization) {
        const auto byte = static_cast<unsigned char>(c);
        // Only tab and printable ASCII pass; the unsigned cast makes bytes from 0x80 up compare as
        // large values, not negative ones.
        if (byte != '\t' && (byte < 0x20 || byte > 0x7E)) return fail(refused);
    }
    if (!authorization->starts_with(prefix)) return fail(refused);
    // Extra blanks around the token are dropped before its length is checked: "Bearer   abc "
    // gives "abc".
    const std::string_view token = trim_blanks(authorization->substr(prefix.size()));
    if (token.empty() || token.size() > k_max_token_bytes) return fail(refused);
    return token;
}

std::optional<store::ExtensionSession> SessionCache::find(std::string_view token_sha256) const {
    const std::lock_guard lock(m_mutex);
    const auto found = m_sessions.find(std::string(token_sha256));
    if (found == m_sessions.end() || !same_digest(found->first, token_sha256)) return std::nullopt;
    return found->second;
}

std::uint64_t SessionCache::generation() const {
    const std::lock_guard lock(m_mutex);
    return m_generation;
}

// The generation must be read before the store is. If a lookup reads 7, and a pairing then calls
// forget_all and makes it 8, keep(7, ...) discards the session, which may predate the change.
void SessionCache::keep(std::uint64_t generation, const store::ExtensionSession& session) {
    const std::lock_guard lock(m_mutex);
    if (generation != m_generation) return;
    // A full cache is emptied as a whole; this costs only fresh store reads.
    if (m_sessions.size() >= k_capacity) m_sessions.clear();
    m_sessions.insert_or_assign(session.token_sha256, session);
}

// The count and the map change under one lock, so keep sees either both changes or neither.
void SessionCache::forget_all() {
    const std::lock_guard lock(m_mutex);
    ++m_generation;
    m_sessions.clear();
}

Result<store::ExtensionSession, ApiError> session_for_token(const SessionServices& services,
                                                            std::string_view token) {
    const domain::Sha256Digest digest = domain::sha256_of(token);
    if (auto cached = services.cache->find(domain::sha256_to_hex(digest))) return std::move(*cached);
    // Read ahead of the store query; taken afterwards, it could match although the session changed
    // in between.
    const std::uint64_t generation = services.cache->generation();
    auto found = store::session_for_token_digest(*services.store, digest);
    services.faults->pass_read(found);
    // A failed read is an internal error, while a read that finds no session means the token is
    // refused. Neither outcome is cached.
    if (!found) return fail(error_of(ApiErrorCode::Internal));
    if (!*found) return fail(ApiError{ApiErrorCode::Unauthorized, false});
    services.cache->keep(generation, **found);
    return std::move(**found);
}

// Looks in the cache alone and does not touch the store, so an empty result does not prove the
// token invalid.
std::optional<store::ExtensionSession> cached_session_for_token(const SessionServices& services,
                                                                std::string_view token) {
    return services.cache->find(store::sha256_hex_of_token(token));
}

// A failed store read gives an empty list, which the caller cannot tell from having no
// connections.
std::vector<Connection> connections(const SessionServices& services) {
    auto sessions = list_extension_sessions(*services.store);
    services.faults->pass_read(sessions);
    if (!sessions) return {};
    const std::int64_t now_ms = services.clock->unix_ms();
    const std::uint64_t now = now_ms > 0 ? static_cast<std::uint64_t>(now_ms) / 1000 : 0;
    std::vector<Connection> out;
    for (store::ExtensionSession& session : *sessions) {
        if (session.revoked_at) continue;
        Connection connection;
        connection.session_id = std::move(session.session_id);
        connection.installation_id = std::move(session.installation_id);
        connection.browser_family = session.browser_family;
        connection.browser_name = std::move(session.browser_name);
        connection.browser_id = std::move(session.browser_id);
        connection.extension_version = std::move(session.extension_version);
        // A heartbeat stamped later than the current clock gets age 0, as the unsigned subtraction
        // would otherwise wrap.
        connection.heartbeat_age_s = now > session.last_heartbeat_at ? now - session.last_heartbeat_at : 0;
        // The stored flag is only the last report, so it stops counting once the browser has been
        // silent for longer than k_live_heartbeat_seconds.
        connection.enforcing = session.enforcing && connection.heartbeat_age_s <= k_live_heartbeat_seconds;
        out.push_back(std::move(connection));
    }
    return out;
}

// The protocol is checked first, so a wrong one is Incompatible whatever the extension version. A
// version that does not parse is treated as Outdated, and one equal to the minimum is Compatible.
protocol::Compatibility heartbeat_compatibility(std::uint32_t protocol_version,
                                                std::string_view extension_version) {
    if (protocol_version != 1) return protocol::Compatibility::Incompatible;
    const auto minimum = decision::parse_version_triple(k_minimum_extension_version);
    const auto reported = decision::parse_version_triple(extension_version);
    if (!minimum || !reported || *reported < *minimum) return protocol::Compatibility::Outdated;
    return protocol::Compatibility::Compatible;
}

std::function<ApiAnswer(const protocol::HeartbeatRequest&, const BodyContext&)> heartbeat_hook(
    std::shared_ptr<SessionServices> services, std::shared_ptr<HeartbeatPorts> ports) {
    // The lambda shares ownership of services and ports, so both live as long as the hook does.
    return [services = std::move(services), ports = std::move(ports)](
               const protocol::HeartbeatRequest& request, const BodyContext& context) -> ApiAnswer {
        // The bearer check put the session there; a heartbeat without one has no sender.
        if (!context.request.session) return fail(ApiError{ApiErrorCode::Unauthorized, false});
        auto answer = heartbeat(*services, *ports, *context.request.session, request);
        if (!answer) return fail(answer.error());
        return protocol::ApiResponse(std::move(answer).value());
    };
}

Result<protocol::HeartbeatResponse, ApiError> heartbeat(const SessionServices& services,
                                                        HeartbeatPorts& ports,
                                                        const store::ExtensionSession& session,
                                                        const protocol::HeartbeatRequest& request) {
    store::SessionHeartbeat report;
    report.extension_version = request.extension_version;
    report.protocol_version = request.protocol_version;
    report.browser_family = request.browser_family;
    report.capabilities = store::CapabilitySet(request.capabilities.begin(), request.capabilities.end());
    report.enforcing = request.enforcing;
    auto recorded = store::record_heartbeat(*services.store, session.session_id, report);
    // Cached sessions still hold the values from before this report. They are dropped before the
    // result is checked, so a failed write clears them too.
    services.cache->forget_all();
    if (!recorded) {
        auto cause = store::store_error_cause(recorded.error());
        cause.domain = "database";
        cause.kind = "HEARTBEAT_WRITE_FAILED";
        observe::emit_db_write_failed(services.faults->store(), cause);
        return fail(error_of(ApiErrorCode::Internal));
    }
    // Revoked since its token was checked: nothing was stored for it.
    if (!*recorded) return fail(ApiError{ApiErrorCode::Unauthorized, false});

    ports.note_activity();
    // Read once, so that the recorded heartbeat and the answer carry the same protection state.
    const protocol::ProtectionState protection = ports.control_status();
    const std::int64_t now_ms = services.clock->unix_ms();
    ports.note_heartbeat(session.session_id, request.enforcing, protection,
                         now_ms > 0 ? static_cast<std::uint64_t>(now_ms) / 1000 : 0);

    protocol::HeartbeatResponse answer;
    answer.compatibility = heartbeat_compatibility(request.protocol_version, request.extension_version);
    answer.minimum_extension_version = std::string(k_minimum_extension_version);
    answer.heartbeat_interval_seconds = k_heartbeat_interval_seconds;
    answer.paused = ports.is_paused();
    answer.protection = protection;
    answer.dev_log = false;
    answer.show_undecided_images = ports.show_undecided_images();
    answer.epoch = ports.read_epoch_or_none();
    // Sites are joined only when the browser sent a revision. If the join fails, the whole answer
    // is an error although the heartbeat is already stored and noted.
    if (request.sites_revision) {
        auto sites = ports.join_sites(session.installation_id);
        if (!sites) return fail(sites.error());
        answer.sites = std::move(sites).value();
    }
    return answer;
}

}  // namespace tamsel::api
