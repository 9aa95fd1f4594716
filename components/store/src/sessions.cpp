/*
 * Stores browser extension sessions: pairing, heartbeats, listing and lookup by id or token
 * digest. Pairing runs in one transaction that looks up the installation's row, checks who holds
 * the token digest, upserts and reads the row back. Full session reads share one column list and
 * one row converter, so those two must change together. A non-null revoked_at keeps a row out of
 * token lookup and heartbeats, while listing and lookup by id still return it; pairing again
 * clears it.
 */
#include "tamsel/store/sessions.hpp"
#include "stored_values.hpp"
#include "tamsel/core/ascii.hpp"

#include <utility>

#include "digest_compare.hpp"
#include "tamsel/store/context_json.hpp"
#include "store_sql.hpp"
#include "tamsel/store/fragments.hpp"
#include "tamsel/store/schema_names.hpp"
#include "tamsel/sql/transaction.hpp"
#include "tamsel/sql/values.hpp"

namespace tamsel::store {

namespace {

using S = db::ExtensionSessions;

// The session row in the order every session read selects it.
std::vector<Column> session_columns() {
    // session_from_row reads these columns by position, from 0 for session_id to 12 for
    // browser_id. Inserting or moving a column here shifts the numbers there, and two swapped text
    // columns would not be noticed by the compiler.
    return {S::session_id,   S::token_sha256,      S::installation_id,  S::browser_family,
            S::browser_name, S::extension_version, S::protocol_version, S::capabilities_json,
            S::paired_at,    S::last_heartbeat_at, S::enforcing,        S::revoked_at,
            S::browser_id};
}

// A stored digest, lowercased; anything but 64 hexadecimal digits is not a digest.
std::optional<std::string> stored_digest(std::string text) {
    // A SHA-256 digest is 32 bytes, hence 64 digits. The length is tested first, so a short, long
    // or empty text is refused before its characters are looked at.
    if (text.size() != 64) return std::nullopt;
    for (char& c : text) {
        if (!core::is_ascii_hex_digit(c)) return std::nullopt;
        // Lowercasing gives one spelling for a digest, so "AB..." and "ab..." compare equal
        // afterwards.
        c = core::ascii_lower(c);
    }
    return text;
}

// A row turned back into a session; the checks run in a fixed order and the first failure is the result.
Result<ExtensionSession, StoreError> session_from_row(const Row& row) {
    // Raw column values are fetched first and interpreted afterwards. A row with both an
    // unreadable heartbeat time and a malformed digest therefore reports the column error, not the
    // digest error.
    ExtensionSession session;
    session.session_id = TAMSEL_TRY(row.text(0));
    std::string token = TAMSEL_TRY(row.text(1));
    session.installation_id = TAMSEL_TRY(row.text(2));
    std::string family = TAMSEL_TRY(row.text(3));
    session.browser_name = TAMSEL_TRY(row.text(4));
    session.extension_version = TAMSEL_TRY(row.text(5));
    std::int64_t protocol_version = TAMSEL_TRY(row.int64(6));
    std::string capabilities = TAMSEL_TRY(row.text(7));
    std::int64_t paired_at = TAMSEL_TRY(row.int64(8));
    std::int64_t last_heartbeat_at = TAMSEL_TRY(row.int64(9));
    std::int64_t enforcing = TAMSEL_TRY(row.int64(10));
    // These two columns may be NULL, so they are read as optionals and an absent value is not a
    // failure. An empty revoked_at means the session is still active.
    std::optional<std::int64_t> revoked_at = row.optional_int64(11);
    session.browser_id = row.optional_text(12);

    auto digest = stored_digest(std::move(token));
    if (!digest) return fail(StoreError::corrupt("stored token hash is invalid"));
    session.token_sha256 = std::move(*digest);
    session.browser_family = TAMSEL_TRY(word_from_column<BrowserFamily>(family));
    session.protocol_version = TAMSEL_TRY(u32_from_column(protocol_version));
    // The parser has its own error type, so its text is wrapped in a corrupt-store error here
    // rather than passed on by TAMSEL_TRY.
    auto parsed = parse_capabilities_json(capabilities);
    if (!parsed.has_value()) {
        return fail(StoreError::corrupt("unreadable stored JSON: " + document_error_text(parsed.error())));
    }
    session.capabilities = std::move(parsed).value();
    session.paired_at = time_from_column(paired_at);
    session.last_heartbeat_at = time_from_column(last_heartbeat_at);
    if (revoked_at) session.revoked_at = time_from_column(*revoked_at);
    session.enforcing = flag_from_column(enforcing);
    return session;
}

// An empty optional means this installation has no session row yet, which makes pairing generate a
// new id. Revoked rows are found too, so pairing again after a revocation keeps the old session
// id.
Result<std::optional<std::string>, StoreError> session_id_of_installation(Connection& connection,
                                                                          std::string_view installation_id) {
    Statement x1 = Select({S::session_id})
                       .from(S::table)
                       .where(eq(S::installation_id, SqlValue::text(installation_id)))
                       .limit(1)
                       .build();
    return connection.first<std::string>(x1, [](const Row& row) { return row.text(0); });
}

// Returns the installation holding this digest, not the session. There is no filter on revoked_at,
// so a digest on a revoked row still counts as held.
Result<std::optional<std::string>, StoreError> holder_of_digest(Connection& connection,
                                                                std::string_view digest) {
    Statement x2 = Select({S::installation_id})
                       .from(S::table)
                       .where(eq(S::token_sha256, SqlValue::text(digest)))
                       .limit(1)
                       .build();
    return connection.first<std::string>(x2, [](const Row& row) { return row.text(0); });
}

// The pairing's upsert: a new installation's row, or the installation's row rewritten under its id
// (its `installation_id` stays, a missing browser id becomes NULL and a revocation is cleared).
Statement session_upsert(const NewExtensionSession& session, std::string_view session_id, std::int64_t now) {
    std::string family(core::word(session.browser_family));
    std::string capabilities = capabilities_json_text(session.capabilities);
    auto protocol = static_cast<std::int64_t>(session.protocol_version);
    std::int32_t enforcing = session.enforcing ? 1 : 0;

    // Both records are filled by position. The two adjacent now values are the pairing time and
    // the first heartbeat time, so a fresh session starts with a heartbeat equal to its pairing.
    ExtensionSessionInsert row{std::string(session_id),
                               session.token_sha256,
                               session.installation_id,
                               family,
                               session.browser_name,
                               session.browser_id,
                               session.extension_version,
                               protocol,
                               capabilities,
                               now,
                               now,
                               enforcing};
    // The final nullopt is what writes NULL to revoked_at and reactivates a revoked session. The
    // session id and installation id are left out, as the conflicting row already has them.
    ExtensionSessionUpdate renewal{session.token_sha256,
                                   family,
                                   session.browser_name,
                                   session.browser_id,
                                   session.extension_version,
                                   protocol,
                                   capabilities,
                                   now,
                                   now,
                                   enforcing,
                                   std::nullopt};
    // The conflict target is the session id, not the installation id. The update branch is reached
    // because pair_in_transaction passes the existing id for a known installation; a freshly
    // generated id takes the insert branch.
    return Insert(S::table)
        .values(insert_record(row))
        .on_conflict({S::session_id})
        .do_update(set_list(renewal))
        .build();
}

// Both lookups come before the write and run on the transaction's connection, so the decision to
// insert, rewrite or refuse rests on the same state the upsert then changes.
Result<ExtensionSession, StoreError> pair_in_transaction(Connection& connection, const Store& store,
                                                         const NewExtensionSession& session,
                                                         std::int64_t now) {
    std::optional<std::string> existing =
        TAMSEL_TRY(session_id_of_installation(connection, session.installation_id));
    std::optional<std::string> holder = TAMSEL_TRY(holder_of_digest(connection, session.token_sha256));
    // If installation A holds digest d, A may pair again with d and has its row rewritten, while B
    // pairing with d gets a conflict and nothing is written.
    if (holder && *holder != session.installation_id) {
        return fail(StoreError::conflict("that session token is already in use"));
    }
    std::string session_id = existing ? std::move(*existing) : store.next_id();
    TAMSEL_TRY(connection.execute(session_upsert(session, session_id, now)));
    // Reading the row back sends it through the checks of session_from_row, so the caller gets the
    // stored form of the session rather than an echo of the input.
    std::optional<ExtensionSession> stored = TAMSEL_TRY(extension_session_by_id(connection, session_id));
    if (!stored) return fail(StoreError::corrupt("session vanished after pairing"));
    return std::move(*stored);
}

}  // namespace

std::string sha256_hex_of_token(std::string_view token) { return sha256_hex(token); }

Result<ExtensionSession, StoreError> pair_extension_session(const Store& store,
                                                            const NewExtensionSession& session) {
    // size() counts bytes, so an id with non-ASCII characters reaches the limit with fewer
    // characters. The check comes before a connection is checked out.
    if (session.installation_id.empty() || session.installation_id.size() > k_max_installation_id_bytes) {
        return fail(StoreError::invalid("an installation id is 1 to 128 bytes"));
    }
    const std::int64_t now = store.now();
    PooledConnection connection = TAMSEL_TRY(store.checkout_connection());
    return immediate_transaction(*connection,
                                 [&](Connection& c) { return pair_in_transaction(c, store, session, now); });
}

Result<std::vector<ExtensionSession>, StoreError> list_extension_sessions(const Store& store) {
    PooledConnection connection = TAMSEL_TRY(store.checkout_connection());
    // Sessions paired at the same time are ordered by id, which keeps the listing stable between
    // calls.
    Statement x5 = Select(session_columns())
                       .from(S::table)
                       .order_by(S::paired_at, Order::Asc)
                       .order_by(S::session_id, Order::Asc)
                       .build();
    return connection->collect<ExtensionSession>(x5, session_from_row);
}

// Returns false, not an error, when the id is unknown or the session is revoked. The revocation
// test sits in the UPDATE itself, so there is no gap between checking and writing. The token,
// pairing time, browser name and browser id are left as pairing wrote them.
Result<bool, StoreError> record_heartbeat(const Store& store, std::string_view session_id,
                                          const SessionHeartbeat& heartbeat) {
    const std::int64_t now = store.now();
    SessionHeartbeatUpdate report{heartbeat.extension_version,
                                  static_cast<std::int64_t>(heartbeat.protocol_version),
                                  std::string(core::word(heartbeat.browser_family)),
                                  capabilities_json_text(heartbeat.capabilities),
                                  heartbeat.enforcing ? 1 : 0,
                                  now};
    Statement x6 = Update(S::table)
                       .set(set_list(report))
                       .where(eq(S::session_id, SqlValue::text(session_id)) && is_null(S::revoked_at))
                       .build();
    PooledConnection connection = TAMSEL_TRY(store.checkout_connection());
    std::int64_t changed = TAMSEL_TRY(connection->execute(x6));
    return changed == 1;
}

// Takes a connection rather than the store so that pairing can call it inside its open
// transaction. It does not filter on revoked_at; callers have to look at that field themselves.
Result<std::optional<ExtensionSession>, StoreError> extension_session_by_id(Connection& connection,
                                                                            std::string_view session_id) {
    Statement x4 = Select(session_columns())
                       .from(S::table)
                       .where(eq(S::session_id, SqlValue::text(session_id)))
                       .limit(1)
                       .build();
    return connection.first<ExtensionSession>(x4, session_from_row);
}

// An unknown digest and a revoked session give the same empty optional. A matching row that cannot
// be converted is an error instead.
Result<std::optional<ExtensionSession>, StoreError> session_for_token_digest(
    const Store& store, const domain::Sha256Digest& token_sha256) {
    // The column holds hexadecimal text, so the binary digest is converted once and the same
    // string serves both the query and the final comparison.
    const std::string digest = domain::sha256_to_hex(token_sha256);
    PooledConnection connection = TAMSEL_TRY(store.checkout_connection());
    Statement lookup = Select(session_columns())
                           .from(S::table)
                           .where(eq(S::token_sha256, SqlValue::text(digest)) && is_null(S::revoked_at))
                           .limit(1)
                           .build();
    std::optional<ExtensionSession> found =
        TAMSEL_TRY(connection->first<ExtensionSession>(lookup, session_from_row));
    // The index narrows the search; the digest itself is compared without an early exit.
    if (!found || !equal_in_constant_time(found->token_sha256, digest))
        return std::optional<ExtensionSession>{};
    return found;
}

}  // namespace tamsel::store
