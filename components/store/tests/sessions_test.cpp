/*
 * Pairs extension sessions, refreshes them by heartbeat, lists them and looks them up by token
 * digest, then checks what each call returned and what it left in the table. Each test gets its
 * own ScratchStore, whose clock starts at 1'700'000'000 and moves only when the test sets it, so
 * the expected times are exact. Calls under test go through the store, while a second raw
 * connection revokes sessions, plants odd values and counts rows. Revoking is done in SQL, by
 * setting revoked_at, and has to happen before the call whose answer depends on it.
 */
#include "tamsel/store/sessions.hpp"

#include <gtest/gtest.h>

#include <string>

#include "scratch_store.hpp"
#include "store_sql.hpp"
#include "tamsel/store/schema_names.hpp"

namespace tamsel::store {
namespace {

using testing::count_of;
using testing::exec_raw;
using testing::ScratchStore;

// Builds a request that differs between tests only in installation and token, and leaves the rest
// for a test to overwrite. Only the hex digest of the token goes into the request. The
// capabilities are listed with Feedback first, which is not the order they are stored in, so the
// pairing test can tell a sorted set from one kept as given.
NewExtensionSession pairing(std::string installation, std::string token) {
    NewExtensionSession s;
    s.installation_id = std::move(installation);
    s.token_sha256 = sha256_hex_of_token(token);
    s.browser_family = BrowserFamily::Firefox;
    s.browser_name = "Firefox";
    s.browser_id = "zen";
    s.extension_version = "1.4.0";
    s.protocol_version = 1;
    s.capabilities = {Capability::Feedback, Capability::ImageFiltering};
    s.enforcing = true;
    return s;
}

// A failed pairing is recorded as a test failure, yet the test runs on with a default session, so
// the checks after it may fail as well; the first message is the one to read.
ExtensionSession pair_ok(const Store& store, const NewExtensionSession& s) {
    auto paired = pair_extension_session(store, s);
    EXPECT_TRUE(paired.has_value()) << (paired.has_value() ? "" : to_string(paired.error()));
    return paired.has_value() ? *paired : ExtensionSession{};
}

// Counts without a filter, so revoked sessions are included. The raw connection is opened for this
// one call and closed on return.
std::int64_t session_rows(const ScratchStore& s) {
    auto c = s.raw();
    return count_of(*c, Select::count().from(db::ExtensionSessions::table).build());
}

// One pairing into an empty table, with each field checked against the request. Both times equal
// the starting clock value, and revoked_at is unset.
TEST(ExtensionSessions, PairingStoresTheSessionWithBothTimesAtNow) {
    ScratchStore s;
    NewExtensionSession request = pairing("install-a", "token-a");
    ExtensionSession paired = pair_ok(s.store(), request);

    EXPECT_EQ(paired.session_id.size(), 32u);
    EXPECT_EQ(paired.token_sha256, request.token_sha256);
    EXPECT_EQ(paired.installation_id, "install-a");
    EXPECT_EQ(paired.browser_family, BrowserFamily::Firefox);
    EXPECT_EQ(paired.browser_name, "Firefox");
    EXPECT_EQ(paired.browser_id, std::optional<std::string>("zen"));
    EXPECT_EQ(paired.extension_version, "1.4.0");
    EXPECT_EQ(paired.protocol_version, 1u);
    EXPECT_EQ(paired.capabilities, (CapabilitySet{Capability::ImageFiltering, Capability::Feedback}));
    EXPECT_EQ(paired.paired_at, 1'700'000'000u);
    EXPECT_EQ(paired.last_heartbeat_at, paired.paired_at);
    EXPECT_TRUE(paired.enforcing);
    EXPECT_FALSE(paired.revoked_at.has_value());

    // The capability set is stored in its declared order.
    auto c = s.raw();
    // Reads the column's text directly, since comparing two CapabilitySet values would not show
    // the order they were written in. The request named feedback first, and the text still begins
    // with image_filtering.
    auto stored = c->first<std::string>(
        Select({db::ExtensionSessions::capabilities_json}).from(db::ExtensionSessions::table).build(),
        [](const Row& row) { return row.text(0); });
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->value_or(""), R"(["image_filtering","feedback"])");
}

// The installation id decides which row a pairing belongs to: a second pairing from the same
// installation keeps the session id and replaces the token, the times and the described browser.
TEST(ExtensionSessions, RepairingRenewsTheRowInPlaceAndRetiresTheOldToken) {
    ScratchStore s;
    ExtensionSession first = pair_ok(s.store(), pairing("install-a", "old-token"));
    // A revoked session comes back to life by pairing again.
    auto c = s.raw();
    // The update needs no WHERE because the table holds a single row. The pairing below must clear
    // this mark again.
    ASSERT_EQ(exec_raw(*c, "UPDATE extension_sessions SET revoked_at = 5"), "");

    s.clock().set_unix_time(std::chrono::seconds(1'700'000'500));
    // The second request leaves out the browser id and all capabilities, so values kept from the
    // first pairing would show up as leftovers in the renewed session.
    NewExtensionSession again = pairing("install-a", "new-token");
    again.browser_id.reset();
    again.browser_name = "Firefox Nightly";
    again.capabilities = {};
    ExtensionSession renewed = pair_ok(s.store(), again);

    EXPECT_EQ(renewed.session_id, first.session_id);
    EXPECT_EQ(renewed.token_sha256, sha256_hex_of_token("new-token"));
    EXPECT_EQ(renewed.browser_name, "Firefox Nightly");
    EXPECT_FALSE(renewed.browser_id.has_value());
    EXPECT_TRUE(renewed.capabilities.empty());
    EXPECT_EQ(renewed.paired_at, 1'700'000'500u);
    EXPECT_EQ(renewed.last_heartbeat_at, 1'700'000'500u);
    EXPECT_FALSE(renewed.revoked_at.has_value());
    EXPECT_EQ(session_rows(s), 1);

    // The lookup takes the digest of the token, not the token. Its result has two layers: the
    // outer one says whether the query ran, the inner one whether a session matched, so a retired
    // token is a successful read that found nothing.
    auto old = session_for_token_digest(s.store(), domain::sha256_of(std::string_view("old-token")));
    ASSERT_TRUE(old.has_value());
    EXPECT_FALSE(old->has_value());
    auto current = session_for_token_digest(s.store(), domain::sha256_of(std::string_view("new-token")));
    ASSERT_TRUE(current.has_value());
    ASSERT_TRUE(current->has_value());
    EXPECT_EQ((*current)->session_id, first.session_id);
}

// A token digest may belong to one installation at a time. A second installation that brings the
// same token is refused with a conflict, and the holder's row stays as it was.
TEST(ExtensionSessions, AnotherInstallationsTokenIsAConflictAndTouchesNothing) {
    ScratchStore s;
    ExtensionSession a = pair_ok(s.store(), pairing("install-a", "shared-token"));

    // The clock moves on first, so a refused pairing that still renewed the holder's row would
    // change its times and fail the whole-session comparison below.
    s.clock().set_unix_time(std::chrono::seconds(1'700'000'900));
    auto b = pair_extension_session(s.store(), pairing("install-b", "shared-token"));
    ASSERT_FALSE(b.has_value());
    EXPECT_EQ(b.error(), StoreError::conflict("that session token is already in use"));

    auto listed = list_extension_sessions(s.store());
    ASSERT_TRUE(listed.has_value());
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->front(), a);

    // The same installation may pair again with the digest it already holds.
    ExtensionSession again = pair_ok(s.store(), pairing("install-a", "shared-token"));
    EXPECT_EQ(again.session_id, a.session_id);
    EXPECT_EQ(again.paired_at, 1'700'000'900u);
}

// The limit counts bytes, not characters: 43 euro signs of 3 bytes each make 129 bytes and are
// refused, although 43 characters would be far below 128.
TEST(ExtensionSessions, InstallationIdIsOneTo128BytesCheckedBeforeAnythingRuns) {
    struct Case {
        const char* name;
        std::string installation_id;
        bool accepted;
    };
    std::string three_byte_chars;
    for (int i = 0; i < 43; ++i) three_byte_chars += "\xE2\x82\xAC";  // 43 characters, 129 bytes
    const Case cases[] = {
        {"empty", "", false},
        {"one byte", "x", true},
        {"128 bytes", std::string(128, 'i'), true},
        {"129 bytes", std::string(129, 'i'), false},
        {"43 characters of 3 bytes", three_byte_chars, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // A new store for each case, so the row count at the end is exactly 1 after an accepted id
        // and 0 after a refused one.
        ScratchStore s;
        auto paired = pair_extension_session(s.store(), pairing(row.installation_id, "token"));
        EXPECT_EQ(paired.has_value(), row.accepted);
        if (!row.accepted) {
            EXPECT_EQ(paired.error(), StoreError::invalid("an installation id is 1 to 128 bytes"));
        }
        EXPECT_EQ(session_rows(s), row.accepted ? 1 : 0);
    }
}

// These two values are not caught by the check on the installation id, so the refusal comes from
// the database: a digest of 3 characters and a browser id of 65. Only the error code is compared,
// not its message. The second request also shows that the store still takes calls after the first
// failure.
TEST(ExtensionSessions, ValuesTheTableRefusesFailAsQueryAndLeaveNoRow) {
    ScratchStore s;
    NewExtensionSession short_digest = pairing("install-a", "t");
    short_digest.token_sha256 = "abc";
    NewExtensionSession long_browser = pairing("install-b", "u");
    long_browser.browser_id = std::string(65, 'b');
    for (const NewExtensionSession& request : {short_digest, long_browser}) {
        auto paired = pair_extension_session(s.store(), request);
        ASSERT_FALSE(paired.has_value());
        EXPECT_EQ(paired.error().code, StoreErrorCode::Query);
    }
    EXPECT_EQ(session_rows(s), 0);
}

// A heartbeat changes a session only while it exists and is not revoked. The answer is true when a
// row was refreshed and false when none matched; neither case is an error.
TEST(ExtensionSessions, HeartbeatRefreshesAUsableSessionOnly) {
    ScratchStore s;
    ExtensionSession paired = pair_ok(s.store(), pairing("install-a", "token-a"));

    s.clock().set_unix_time(std::chrono::seconds(1'700'000'100));
    // Every value here differs from what pairing stored, including enforcing, which goes from true
    // to false, so a field the heartbeat failed to write would be noticed.
    SessionHeartbeat beat{"1.5.0", 2, BrowserFamily::Chromium, {Capability::ContextExtraction}, false};
    auto refreshed = record_heartbeat(s.store(), paired.session_id, beat);
    ASSERT_TRUE(refreshed.has_value());
    EXPECT_TRUE(*refreshed);

    auto listed = list_extension_sessions(s.store());
    ASSERT_TRUE(listed.has_value());
    ASSERT_EQ(listed->size(), 1u);
    ExtensionSession after = listed->front();
    EXPECT_EQ(after.extension_version, "1.5.0");
    EXPECT_EQ(after.protocol_version, 2u);
    EXPECT_EQ(after.browser_family, BrowserFamily::Chromium);
    EXPECT_EQ(after.capabilities, CapabilitySet{Capability::ContextExtraction});
    EXPECT_FALSE(after.enforcing);
    EXPECT_EQ(after.last_heartbeat_at, 1'700'000'100u);
    // What only pairing sets stays.
    EXPECT_EQ(after.browser_name, "Firefox");
    EXPECT_EQ(after.browser_id, paired.browser_id);
    EXPECT_EQ(after.paired_at, paired.paired_at);
    EXPECT_EQ(after.token_sha256, paired.token_sha256);

    // An id that was never handed out, in the 32-character form of a real one. The call succeeds
    // and reports false.
    auto unknown = record_heartbeat(s.store(), "ffffffffffffffffffffffffffffffff", beat);
    ASSERT_TRUE(unknown.has_value());
    EXPECT_FALSE(*unknown);

    auto c = s.raw();
    // Revoked at second 200, between the accepted beat at 100 and the next one at 300. If the
    // later beat got through, last_heartbeat_at would read 1'700'000'300 and the version 9.9.9.
    ASSERT_EQ(exec_raw(*c, "UPDATE extension_sessions SET revoked_at = 1700000200"), "");
    s.clock().set_unix_time(std::chrono::seconds(1'700'000'300));
    auto revoked = record_heartbeat(s.store(), paired.session_id,
                                    SessionHeartbeat{"9.9.9", 3, BrowserFamily::Safari, {}, true});
    ASSERT_TRUE(revoked.has_value());
    EXPECT_FALSE(*revoked);
    listed = list_extension_sessions(s.store());
    ASSERT_TRUE(listed.has_value());
    EXPECT_EQ(listed->front().last_heartbeat_at, 1'700'000'100u);
    EXPECT_EQ(listed->front().extension_version, "1.5.0");
    EXPECT_EQ(listed->front().revoked_at, std::optional<std::uint64_t>(1'700'000'200));
}

// The clock runs backwards here: the first session is paired at 200 and the next two at 100, so
// listing in insertion order would put "late" first. The two sessions of second 100 are then told
// apart by session id.
TEST(ExtensionSessions, ListingOrdersByPairingTimeThenSessionId) {
    ScratchStore s;
    s.clock().set_unix_time(std::chrono::seconds(200));
    pair_ok(s.store(), pairing("late", "t1"));
    s.clock().set_unix_time(std::chrono::seconds(100));
    pair_ok(s.store(), pairing("early-1", "t2"));
    pair_ok(s.store(), pairing("early-2", "t3"));
    // Session ids count up, so ids of the same second come out in text order; flip them to show it.
    auto c = s.raw();
    // The prefixes turn the tie around: early-1, paired before early-2, now has an id starting
    // with b, and early-2 one starting with a. The third update revokes "late", which must still
    // be listed, since the listing does not filter on revocation.
    ASSERT_EQ(
        exec_raw(
            *c,
            "UPDATE extension_sessions SET session_id = 'b' || session_id WHERE installation_id = 'early-1';"
            "UPDATE extension_sessions SET session_id = 'a' || session_id WHERE installation_id = 'early-2';"
            "UPDATE extension_sessions SET revoked_at = 300 WHERE installation_id = 'late';"),
        "");

    auto listed = list_extension_sessions(s.store());
    ASSERT_TRUE(listed.has_value());
    ASSERT_EQ(listed->size(), 3u);
    EXPECT_EQ((*listed)[0].installation_id, "early-2");
    EXPECT_EQ((*listed)[1].installation_id, "early-1");
    EXPECT_EQ((*listed)[2].installation_id, "late");
    EXPECT_TRUE((*listed)[2].revoked_at.has_value());
}

// A digest lookup must not return a revoked session, even though its row and digest are still in
// the table. To the caller this looks the same as an unknown token.
TEST(ExtensionSessions, BearerCheckFindsOnlyUsableSessionsByDigest) {
    ScratchStore s;
    ExtensionSession a = pair_ok(s.store(), pairing("install-a", "token-a"));
    pair_ok(s.store(), pairing("install-b", "token-b"));
    auto c = s.raw();
    // Revoked at second 1, long before the clock's time; the mark counts as soon as it is set.
    ASSERT_EQ(
        exec_raw(*c, "UPDATE extension_sessions SET revoked_at = 1 WHERE installation_id = 'install-b'"), "");

    struct Case {
        const char* name;
        std::string_view token;
        bool found;
    };
    const Case cases[] = {
        {"usable session", "token-a", true},
        {"revoked session", "token-b", false},
        {"unknown token", "token-c", false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        auto found = session_for_token_digest(s.store(), domain::sha256_of(row.token));
        ASSERT_TRUE(found.has_value()) << to_string(found.error());
        ASSERT_EQ(found->has_value(), row.found);
        if (row.found) {
            EXPECT_EQ(**found, a);
        }
    }
}

// Values that pairing would not write are still read without an error: negative times become 0, an
// upper-case digest comes back in lower case, and capability text may hold extra spaces and an
// object entry.
TEST(ExtensionSessions, StoredValuesReadLenientlyWhereTheyMay) {
    ScratchStore s;
    pair_ok(s.store(), pairing("install-a", "token-a"));
    auto c = s.raw();
    ASSERT_EQ(
        exec_raw(*c,
                 "UPDATE extension_sessions SET paired_at = -5, last_heartbeat_at = -1, revoked_at = -2,"
                 " enforcing = 1, token_sha256 = upper(token_sha256),"
                 " capabilities_json = ' [ \"feedback\" , {\"feedback\":null}, \"image_filtering\" ] '"),
        "");
    auto listed = list_extension_sessions(s.store());
    ASSERT_TRUE(listed.has_value()) << to_string(listed.error());
    ASSERT_EQ(listed->size(), 1u);
    const ExtensionSession& read = listed->front();
    EXPECT_EQ(read.paired_at, 0u);
    EXPECT_EQ(read.last_heartbeat_at, 0u);
    // The stored -2 becomes 0 but remains present. Reading it as unset would make a revoked
    // session look usable.
    EXPECT_EQ(read.revoked_at, std::optional<std::uint64_t>(0));
    EXPECT_EQ(read.token_sha256, sha256_hex_of_token("token-a"));
    EXPECT_EQ(read.capabilities, (CapabilitySet{Capability::ImageFiltering, Capability::Feedback}));
}

}  // namespace
}  // namespace tamsel::store
