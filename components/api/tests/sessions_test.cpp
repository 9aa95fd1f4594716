/*
 * Follows a browser from pairing to its heartbeats: a short-lived code is redeemed for a bearer
 * token, the token leads back to a stored session through a cache or the store, and heartbeats
 * update that session. Writing a session makes the cache forget, so several tests look a token up
 * first to show that the old entry is gone. Time moves only when a test advances the fake clock,
 * and store failures are made by changing tables over a second connection. Many tests check the
 * recorded events beside the answer, as one error code can have several causes.
 */
#include "tamsel/api/sessions.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "session_fixture.hpp"
#include "tamsel/observe/testing.hpp"
#include "tamsel/protocol/digest.hpp"

namespace tamsel::api {
namespace {

using namespace std::chrono_literals;
using protocol::ApiError;
using protocol::ApiErrorCode;

const ApiError k_unauthorized{ApiErrorCode::Unauthorized, false};
const ApiError k_internal{ApiErrorCode::Internal, true};

// Uses EXPECT because ASSERT needs a function that returns void. After a failure the caller gets
// an empty string, not an access to a missing value.
std::string issued(PairingCodes& codes, std::optional<BrowserChoice> choice = std::nullopt) {
    auto code = codes.issue(std::move(choice));
    EXPECT_TRUE(code.has_value());
    return code ? std::string(code->text()) : std::string();
}

// A code other than every one given.
std::string wrong_code(std::initializer_list<std::string> codes) {
    // Needs no end condition: each given code can rule out one candidate at most, so {"100000"}
    // gives "100001". Candidates start at 100000 to have six digits, which makes them well formed
    // and wrong only by value.
    for (int n = 0;; ++n) {
        std::string candidate = std::to_string(100'000 + n);
        if (std::find(codes.begin(), codes.end(), candidate) == codes.end()) return candidate;
    }
}

// Valid as it stands, so a test can spoil one field and know what caused the refusal. The default
// installation id is 32 hex digits; "not-hex" is refused further down.
protocol::PairRequest pair_request(const std::string& code,
                                   const std::string& installation = std::string(32, 'a')) {
    protocol::PairRequest request;
    request.protocol_version = 1;
    request.pairing_code = code;
    request.installation_id = installation;
    request.extension_version = "0.2.0";
    request.browser_family = protocol::BrowserFamily::Chromium;
    request.browser_name = "Chrome";
    // Feedback is listed twice on purpose: three entries go in, and the stored session must hold a
    // set of two.
    request.capabilities = {protocol::Capability::Feedback, protocol::Capability::ImageFiltering,
                            protocol::Capability::Feedback};
    return request;
}

class Pairing : public ::testing::Test {
protected:
    testing::SessionFixture fixture;
    // Refers into the services the fixture owns, so it has to be declared after `fixture`.
    // GoogleTest builds a new object for each test, so no codes, failure counts or clock changes
    // carry over.
    PairingCodes& codes = *fixture.services->codes;
};

// A code is a 32-bit number modulo 1,000,000. The 4,294,967,296 possible numbers are no multiple
// of that, so without the bound the codes 000000 to 967295 would each come up once more often than
// the rest. Below 4,294,000,000 every code has exactly 4,294 numbers.
TEST_F(Pairing, CodesAreSixDigitsDrawnWithoutBias) {
    // 0xFFF13D80 is the bound (4,294,000,000) and is drawn again, as is anything above it; 0x000F4240
    // is 1,000,000 and gives 000000.
    fixture.random->script({{0xFF, 0xF1, 0x3D, 0x80},
                            {0xFF, 0xFF, 0xFF, 0xFF},
                            {0xFF, 0xF1, 0x3D, 0x7F},
                            {0x00, 0x0F, 0x42, 0x40},
                            {0x00, 0x00, 0x30, 0x39}});
    EXPECT_EQ(issued(codes), "999999");  // 4,293,999,999, the largest number kept
    // Two draws refused and one kept; the bound itself must be among the refused.
    EXPECT_EQ(fixture.random->draws(), 3);
    EXPECT_EQ(issued(codes), "000000");
    // 0x3039 is 12345. The leading zero belongs to the code, so codes are handled as text and not
    // as numbers.
    EXPECT_EQ(issued(codes), "012345");
    EXPECT_EQ(codes.pending(), 3u);
    EXPECT_TRUE(codes.redeem("000000").has_value());
}

TEST_F(Pairing, ARandomSourceThatFailsIsAnErrorAndStoresNothing) {
    observe::CaptureSink events;
    fixture.random->set_failing(true);
    const auto code = codes.issue(make_browser_choice("firefox", "Firefox Nightly"));
    ASSERT_FALSE(code.has_value());
    EXPECT_EQ(code.error(), k_internal);
    EXPECT_EQ(codes.pending(), 0u);
    // Four zero bytes would make the code 000000, so this also rules out a code made from a buffer
    // that was never filled.
    EXPECT_FALSE(codes.redeem("000000").has_value());
    ASSERT_TRUE(events.last("pair.failed").has_value());
    // The attempt is recorded under this name even though no code came of it; pair.failed is
    // recorded besides.
    EXPECT_EQ(events.count("pair.code_issued"), 1u);
}

TEST_F(Pairing, ACodeLivesFor300SecondsAndWorksOnce) {
    const std::string code = issued(codes);
    fixture.advance(299s);
    EXPECT_TRUE(codes.redeem(code).has_value());
    // Refused although 299 of the 300 seconds have passed and the code would still be in time:
    // redeeming removes it.
    EXPECT_FALSE(codes.redeem(code).has_value());

    const std::string late = issued(codes);
    // The limit is exclusive: at exactly 300 seconds the code is already dead.
    fixture.advance(300s);
    EXPECT_FALSE(codes.redeem(late).has_value());
}

TEST_F(Pairing, AFifthCodeDropsTheOldest) {
    std::vector<std::string> issued_codes;
    for (int i = 0; i < 5; ++i) issued_codes.push_back(issued(codes));
    EXPECT_EQ(codes.pending(), 4u);
    // This refusal counts as one wrong code. That is below the five that would drop the others, so
    // the four newer codes still work.
    EXPECT_FALSE(codes.redeem(issued_codes[0]).has_value());
    for (int i = 1; i < 5; ++i) EXPECT_TRUE(codes.redeem(issued_codes[i]).has_value()) << i;
}

// The third row has seven failures in all but never five in a row, since issuing a code sets the
// count back to zero after the first three.
TEST_F(Pairing, FiveWrongCodesInARowDropEveryPendingCode) {
    struct Row {
        const char* name;
        int wrong_before_issue;  // failures before the code is issued (issuing resets the count)
        int wrong_after_issue;
        bool accepted;
    };
    const Row rows[] = {
        {"four wrong, then the right one", 0, 4, true},
        {"five wrong", 0, 5, false},
        {"three wrong, a new code, four wrong", 3, 4, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets its own services, or the failures of one row would count towards the next.
        testing::SessionFixture fresh;
        PairingCodes& pending = *fresh.services->codes;
        const std::string other = issued(pending);
        for (int i = 0; i < row.wrong_before_issue; ++i) EXPECT_FALSE(pending.redeem(wrong_code({other})));
        const std::string code = issued(pending);
        // Must differ from both pending codes; a match would redeem one of them and end the run of
        // failures.
        const std::string wrong = wrong_code({other, code});
        for (int i = 0; i < row.wrong_after_issue; ++i) EXPECT_FALSE(pending.redeem(wrong));
        EXPECT_EQ(pending.redeem(code).has_value(), row.accepted);
        // The older code shares the fate of the newer one: the fifth failure clears the whole
        // list, not just the latest entry.
        EXPECT_EQ(pending.redeem(other).has_value(), row.accepted);
    }
}

TEST_F(Pairing, BrowserChoicesAreTrimmedAndTakeTheirIdAsLabel) {
    // The id is trimmed and put in lower case, and a label that is blank after trimming is
    // replaced by that id. A label with text keeps its capitals, as the next line shows.
    EXPECT_EQ(make_browser_choice("  Firefox ", "  "), (BrowserChoice{"firefox", "firefox"}));
    EXPECT_EQ(make_browser_choice("edge", " Microsoft Edge "), (BrowserChoice{"edge", "Microsoft Edge"}));
    // Without an id there is no choice at all, even when a label is given.
    EXPECT_EQ(make_browser_choice("   ", "Shown"), std::nullopt);
    // An id that is too long is cut and not refused: 70 characters become 64.
    EXPECT_EQ(make_browser_choice(std::string(70, 'x'), "")->id.size(), 64u);
}

TEST_F(Pairing, PairingStoresOnlyTheTokensDigestAndTheChosenBrowser) {
    observe::CaptureSink events;
    const std::string code = issued(codes, make_browser_choice("chrome-beta", "Chrome Beta"));
    const auto paired = pair_browser(*fixture.services, pair_request(code));
    ASSERT_TRUE(paired.has_value());
    EXPECT_EQ(paired->heartbeat_interval_seconds, 15u);
    ASSERT_EQ(paired->session_token.size(), 64u);
    // Together with the length this pins the token to 64 lower-case hex digits, the text form of
    // 32 bytes.
    EXPECT_EQ(paired->session_token.find_first_not_of("0123456789abcdef"), std::string::npos);

    const auto sessions = store::list_extension_sessions(*fixture.services->store);
    ASSERT_TRUE(sessions.has_value());
    ASSERT_EQ(sessions->size(), 1u);
    const store::ExtensionSession& stored = sessions->front();
    EXPECT_EQ(stored.session_id, paired->session_id);
    // The token itself appears only in the pairing answer. Later checks hash what the browser
    // sends and compare digests, so a token cannot be read back out of the store.
    EXPECT_EQ(stored.token_sha256, protocol::protocol_sha256_hex(paired->session_token));
    // The request reported "Chrome"; the browser chosen when the code was issued takes precedence
    // over it.
    EXPECT_EQ(stored.browser_name, "Chrome Beta");
    EXPECT_EQ(stored.browser_id, "chrome-beta");
    EXPECT_EQ(stored.capabilities,
              (store::CapabilitySet{store::Capability::ImageFiltering, store::Capability::Feedback}));
    // Pairing alone does not make a browser count as enforcing; a heartbeat has to report it.
    EXPECT_FALSE(stored.enforcing);
    EXPECT_EQ(events.count("pair.ok"), 1u);
    EXPECT_EQ(events.count("pair.redeemed"), 1u);

    // The token finds the session; the code is used up.
    const auto found = session_for_token(*fixture.services, paired->session_token);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->session_id, paired->session_id);
    const auto again = pair_browser(*fixture.services, pair_request(code));
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), k_unauthorized);
}

// All rows use the same installation and the same reported name, so only the browser chosen with
// the code can make the difference.
TEST_F(Pairing, PairingAgainReplacesTheInstallationsSessionAndSaysSoWhenTheBrowserChanged) {
    struct Row {
        const char* name;
        std::optional<BrowserChoice> first;
        std::optional<BrowserChoice> second;
        bool replaced;
    };
    const Row rows[] = {
        {"same browser", make_browser_choice("firefox", ""), make_browser_choice("firefox", ""), false},
        {"another browser", make_browser_choice("firefox", ""), make_browser_choice("librewolf", ""), true},
        {"a browser appears", std::nullopt, make_browser_choice("firefox", ""), true},
        {"no browser either time", std::nullopt, std::nullopt, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testing::SessionFixture fresh;
        observe::CaptureSink events;
        const auto first =
            pair_browser(*fresh.services, pair_request(issued(*fresh.services->codes, row.first)));
        ASSERT_TRUE(first.has_value());
        // This lookup also puts the first token in the cache. The refusal further down therefore
        // shows that pairing again clears the cached entry as well as the stored digest.
        ASSERT_TRUE(session_for_token(*fresh.services, first->session_token).has_value());
        const auto second =
            pair_browser(*fresh.services, pair_request(issued(*fresh.services->codes, row.second)));
        ASSERT_TRUE(first.has_value() && second.has_value());
        // The installation keeps its session id; what changes is the token that leads to it.
        EXPECT_EQ(second->session_id, first->session_id);
        EXPECT_EQ(events.count("pair.replaced"), row.replaced ? 1u : 0u);
        // Only the newer token is good.
        EXPECT_EQ(session_for_token(*fresh.services, first->session_token).error(), k_unauthorized);
        EXPECT_TRUE(session_for_token(*fresh.services, second->session_token).has_value());
    }
}

TEST_F(Pairing, RefusesInvalidRequestsAndReportsStoreAndRandomFailures) {
    observe::CaptureSink events;
    auto invalid = pair_request(issued(codes), "not-hex");
    EXPECT_EQ(pair_browser(*fixture.services, invalid).error(),
              (ApiError{ApiErrorCode::InvalidRequest, false}));
    EXPECT_EQ(pair_browser(*fixture.services, pair_request("12345")).error().code,
              ApiErrorCode::InvalidRequest);

    const std::string code = issued(codes);
    // Set only after the code was issued, so the failure strikes the drawing of the token and not
    // of the code.
    fixture.random->set_failing(true);
    EXPECT_EQ(pair_browser(*fixture.services, pair_request(code)).error(), k_internal);
    // Has to be undone before the next step, which issues another code and is meant to fail at the
    // store.
    fixture.random->set_failing(false);

    fixture.execute("DROP TABLE extension_sessions");
    EXPECT_EQ(pair_browser(*fixture.services, pair_request(issued(codes))).error(), k_internal);
    EXPECT_EQ(events.count("db.write_failed"), 1u);
    // One for each refusal above: the bad installation id, the five-digit code, the random source
    // and the store.
    EXPECT_EQ(events.count("pair.failed"), 4u);
}

// The three names come from different places: `reported` from the request, `chosen` from the id
// picked with the code, and the browser of pair.ok from the name that was stored.
TEST_F(Pairing, PairingRecordsNameTheBrowserByItsToken) {
    struct Row {
        const char* name;
        std::optional<BrowserChoice> choice;
        const char* chosen;
        const char* paired;  // the browser of pair.ok, made from the stored name
    };
    const Row rows[] = {
        {"chosen in the app", make_browser_choice("Chrome-Beta", "Chrome Beta (dev)"), "chrome-beta",
         "chrome-beta--dev"},
        {"nothing chosen", std::nullopt, "unchosen", "chromium-126--linux"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testing::SessionFixture fresh;
        observe::CaptureSink events;
        auto request = pair_request(issued(*fresh.services->codes, row.choice));
        // Trimmed and put in lower case, with a dash for the space and another for the opening
        // bracket, which gives the double dash in "chromium-126--linux". The closing bracket
        // leaves no dash at the end.
        request.browser_name = "  Chromium 126 (Linux) ";
        ASSERT_TRUE(pair_browser(*fresh.services, request).has_value());
        const auto redeemed = events.last("pair.redeemed");
        ASSERT_TRUE(redeemed.has_value());
        EXPECT_EQ(redeemed->fields.at("reported").as_text(), "chromium-126--linux");
        EXPECT_EQ(redeemed->fields.at("chosen").as_text(), row.chosen);
        const auto ok = events.last("pair.ok");
        ASSERT_TRUE(ok.has_value());
        EXPECT_EQ(ok->fields.at("browser").as_text(), row.paired);
        EXPECT_EQ(ok->ids.browser, row.paired);

        request.pairing_code = wrong_code({request.pairing_code});
        EXPECT_FALSE(pair_browser(*fresh.services, request).has_value());
        const auto failed = events.last("pair.failed");
        ASSERT_TRUE(failed.has_value());
        // A wrong code leads to no choice, so a failure can only name the browser by what the
        // request reported, in both rows.
        EXPECT_EQ(failed->fields.at("browser").as_text(), "chromium-126--linux");
    }
}

TEST(BearerToken, TakesOnlyTheExactPrefixAndATokenOf1To256Bytes) {
    struct Row {
        const char* name;
        std::optional<std::string> value;
        std::optional<std::string> token;
    };
    // Spaces and tabs are trimmed from both ends, while a tab inside the token stays. The scheme
    // is matched with its exact capitals and its space. A token that is empty after trimming,
    // longer than 256 bytes or holding a byte from 0x7F up is refused.
    const Row rows[] = {
        {"plain", "Bearer abc", "abc"},
        {"padded", "Bearer  abc ", "abc"},
        {"tab inside the token", "Bearer a\tb", "a\tb"},
        {"tabs at the ends", "Bearer \tabc\t", "abc"},
        {"256 bytes", "Bearer " + std::string(256, 't'), std::string(256, 't')},
        {"257 bytes", "Bearer " + std::string(257, 't'), std::nullopt},
        {"lower-case prefix", "bearer abc", std::nullopt},
        {"no space", "Bearerabc", std::nullopt},
        {"only spaces", "Bearer    ", std::nullopt},
        {"the prefix alone", "Bearer ", std::nullopt},
        {"another scheme", "Basic abc", std::nullopt},
        {"0x7F after the token", "Bearer abc\x7f", std::nullopt},
        {"a byte above 0x7E", "Bearer ab\xc3\xa9", std::nullopt},
        {"empty", "", std::nullopt},
        {"absent", std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto token =
            bearer_token(row.value ? std::optional<std::string_view>(*row.value) : std::nullopt);
        if (row.token) {
            ASSERT_TRUE(token.has_value());
            EXPECT_EQ(*token, *row.token);
        } else {
            ASSERT_FALSE(token.has_value());
            // Every refusal gives the same error, so the caller does not learn whether the header
            // was absent or malformed.
            EXPECT_EQ(token.error(), k_unauthorized);
        }
    }
}

TEST(SessionForToken, FindsOnlyUsableSessionsAndReportsAnUnreadableStore) {
    testing::SessionFixture fixture;
    const auto session = fixture.paired("tok-1");
    // Besides checking the answer, this puts tok-1 in the cache, which is what makes forget_all
    // necessary below.
    EXPECT_EQ(session_for_token(*fixture.services, "tok-1")->session_id, session.session_id);
    EXPECT_EQ(session_for_token(*fixture.services, "tok-2").error(), k_unauthorized);
    // Rows changed behind the service's back are seen once its cache of known tokens is emptied.
    fixture.execute("UPDATE extension_sessions SET revoked_at = 1");
    fixture.services->cache->forget_all();
    // The row is still in the table; being revoked is enough to make its token useless.
    EXPECT_EQ(session_for_token(*fixture.services, "tok-1").error(), k_unauthorized);
    observe::CaptureSink events;
    fixture.execute("DROP TABLE extension_sessions");
    // A store that cannot be read must not look like a bad token, or a browser with a good one
    // would be told it is unauthorized. The refusal before this left nothing in the cache, so the
    // lookup does reach the store.
    EXPECT_EQ(session_for_token(*fixture.services, "tok-1").error(), k_internal);
    EXPECT_EQ(events.count("db.read_failed"), 1u);
}

TEST(SessionCache, KeepsNoSessionReadBeforeAWriteAndStaysBounded) {
    SessionCache cache;
    store::ExtensionSession session;
    session.session_id = "s";
    session.token_sha256 = std::string(64, 'a');
    // The generation is taken before the store is read and handed to keep() afterwards.
    // forget_all() moves it on, so a session read before a write is dropped and cannot bring old
    // data back.
    const std::uint64_t before = cache.generation();
    cache.forget_all();  // a write that ended while the read ran
    cache.keep(before, session);
    EXPECT_FALSE(cache.find(session.token_sha256).has_value());
    cache.keep(cache.generation(), session);
    EXPECT_EQ(cache.find(session.token_sha256), session);
    EXPECT_FALSE(cache.find(std::string(64, 'b')).has_value());

    // One session is held already, so k_capacity more go one past the limit. The counter written
    // as 64 hex digits gives each a different key, none equal to the 64 letters kept first.
    for (std::size_t i = 0; i < SessionCache::k_capacity; ++i) {
        store::ExtensionSession other = session;
        other.token_sha256 = fmt::format("{:064x}", i + 1);
        cache.keep(cache.generation(), other);
    }
    // The cache filled up and started again: the first one is gone, the last one is there.
    EXPECT_FALSE(cache.find(session.token_sha256).has_value());
    EXPECT_TRUE(cache.find(fmt::format("{:064x}", SessionCache::k_capacity)).has_value());
}

TEST(Connections, CountEnforcingWhileTheLastHeartbeatIsAtMost45SecondsOld) {
    testing::SessionFixture fixture;
    const auto first = fixture.paired("tok-1", "inst-1");
    // Never sends a heartbeat: it is still listed as a connection, but not as enforcing.
    fixture.paired("tok-2", "inst-2");
    store::SessionHeartbeat report{"0.3.0", 1, store::BrowserFamily::Firefox, {}, true};
    ASSERT_TRUE(store::record_heartbeat(*fixture.services->store, first.session_id, report).value_or(false));
    fixture.advance(45s);
    auto listed = connections(*fixture.services);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].installation_id, "inst-1");
    EXPECT_EQ(listed[0].heartbeat_age_s, 45u);
    EXPECT_TRUE(listed[0].enforcing);
    EXPECT_EQ(listed[0].extension_version, "0.3.0");
    EXPECT_FALSE(listed[1].enforcing);
    fixture.advance(1s);
    // At 46 seconds the answer changes although no row was written: the stored flag is still true,
    // and its age is weighed at each reading.
    EXPECT_FALSE(connections(*fixture.services)[0].enforcing);

    fixture.execute("UPDATE extension_sessions SET revoked_at = 1 WHERE installation_id = 'inst-2'");
    EXPECT_EQ(connections(*fixture.services).size(), 1u);
    fixture.execute("DROP TABLE extension_sessions");
    // An unreadable store gives an empty list here and not an error, so callers cannot tell it
    // from having no connections.
    EXPECT_TRUE(connections(*fixture.services).empty());
}

TEST(HeartbeatCompatibility, ComparesAgainstTheMinimumVersion) {
    struct Row {
        std::uint32_t protocol;
        std::string_view version;
        protocol::Compatibility expected;
    };
    using protocol::Compatibility;
    // Protocols 0 and 2 are incompatible, even with version 9.0.0. For protocol 1 the version must
    // reach 0.1.0: a missing part counts as zero, so "0.1" is enough, and text that is no version,
    // such as "beta", counts as outdated.
    const Row rows[] = {
        {1, "0.1.0", Compatibility::Compatible},   {1, "0.1", Compatibility::Compatible},
        {1, "1.0.0", Compatibility::Compatible},   {1, "0.0.9", Compatibility::Outdated},
        {1, "beta", Compatibility::Outdated},      {2, "9.0.0", Compatibility::Incompatible},
        {0, "0.1.0", Compatibility::Incompatible},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.version);
        EXPECT_EQ(heartbeat_compatibility(row.protocol, row.version), row.expected);
    }
}

// Logs the calls whose order the tests check. The plain readings (paused, undecided images, epoch)
// are left out of the log; adding them would break the exact lists and counts expected below.
class RecordingPorts final : public HeartbeatPorts {
public:
    void note_activity() override { calls.push_back("activity"); }
    protocol::ProtectionState control_status() override {
        calls.push_back("status");
        return protocol::ProtectionState::Protected;
    }
    void note_heartbeat(std::string_view session_id, bool enforcing, protocol::ProtectionState,
                        std::uint64_t now_s) override {
        // Gives "heartbeat s enforcing 1800000000" for session "s", or "heartbeat s 1800000000"
        // when it is not enforcing.
        calls.push_back("heartbeat " + std::string(session_id) + (enforcing ? " enforcing " : " ") +
                        std::to_string(now_s));
    }
    bool is_paused() override { return paused; }
    bool show_undecided_images() override { return show_undecided; }
    std::optional<protocol::Epoch> read_epoch_or_none() override { return epoch; }
    Result<protocol::SitesResponse, ApiError> join_sites(std::string_view installation_id) override {
        calls.push_back("sites " + std::string(installation_id));
        return protocol::SitesResponse{7, {}};
    }

    std::vector<std::string> calls;
    bool paused = false;
    bool show_undecided = false;
    std::optional<protocol::Epoch> epoch;
};

TEST(SessionForToken, KnownTokensAreAnsweredWithoutTheStoreUntilASessionIsWritten) {
    testing::SessionFixture fixture;
    const auto session = fixture.paired("tok-1");
    // The fixture pairs directly in the store, which does not fill the cache; the first full
    // lookup does.
    EXPECT_FALSE(cached_session_for_token(*fixture.services, "tok-1").has_value()) << "not looked up yet";
    ASSERT_TRUE(session_for_token(*fixture.services, "tok-1").has_value());
    const auto cached = cached_session_for_token(*fixture.services, "tok-1");
    ASSERT_TRUE(cached.has_value());
    EXPECT_EQ(*cached, session);
    EXPECT_FALSE(cached_session_for_token(*fixture.services, "tok-2").has_value());
    // Found in the cache, the session needs no readable store.
    fixture.execute("ALTER TABLE extension_sessions RENAME TO kept_aside");
    // With the table renamed a read of the store would fail, so a right answer can only come from
    // the cache.
    EXPECT_EQ(session_for_token(*fixture.services, "tok-1")->session_id, session.session_id);
    // Put back because the heartbeat below has to write to this table.
    fixture.execute("ALTER TABLE kept_aside RENAME TO extension_sessions");

    // A heartbeat writes the session: the next check reads what it stored.
    RecordingPorts ports;
    protocol::HeartbeatRequest request;
    request.protocol_version = 1;
    request.extension_version = "0.2.0";
    request.browser_family = protocol::BrowserFamily::Firefox;
    request.enforcing = true;
    ASSERT_TRUE(heartbeat(*fixture.services, ports, session, request).has_value());
    EXPECT_FALSE(cached_session_for_token(*fixture.services, "tok-1").has_value());
    const auto after = session_for_token(*fixture.services, "tok-1");
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->extension_version, "0.2.0");
    EXPECT_TRUE(after->enforcing);
}

// The version 0.0.9 is below the minimum on purpose: an outdated extension is told so, but its
// report is still stored and answered in full.
TEST(Heartbeat, StoresTheReportAndAnswersTheServicesView) {
    testing::SessionFixture fixture;
    const auto session = fixture.paired("tok-1");
    RecordingPorts ports;
    ports.paused = true;
    ports.epoch = protocol::Epoch{"lineage", 3};
    protocol::HeartbeatRequest request;
    request.protocol_version = 1;
    request.extension_version = "0.0.9";
    request.browser_family = protocol::BrowserFamily::Chromium;
    request.capabilities = {protocol::Capability::Feedback};
    request.enforcing = true;

    auto answer = heartbeat(*fixture.services, ports, session, request);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->compatibility, protocol::Compatibility::Outdated);
    EXPECT_EQ(answer->minimum_extension_version, "0.1.0");
    EXPECT_TRUE(answer->paused);
    EXPECT_EQ(answer->protection, protocol::ProtectionState::Protected);
    EXPECT_FALSE(answer->dev_log);
    EXPECT_EQ(answer->epoch, ports.epoch);
    // Sites are left out unless the request carries a revision.
    EXPECT_EQ(answer->sites, std::nullopt);
    const std::string now = std::to_string(1'800'000'000);
    // The status has to be read before the heartbeat is noted, since note_heartbeat takes the
    // protection state as an argument. The time is in seconds and equals the fixture's start, as
    // the clock was not advanced.
    EXPECT_EQ(ports.calls,
              (std::vector<std::string>{"activity", "status",
                                        "heartbeat " + session.session_id + " enforcing " + now}));
    // Copies the session, because the list it comes from is a temporary that is gone after this
    // statement.
    const auto stored = store::list_extension_sessions(*fixture.services->store).value().front();
    EXPECT_EQ(stored.extension_version, "0.0.9");
    EXPECT_EQ(stored.browser_family, store::BrowserFamily::Chromium);
    EXPECT_TRUE(stored.enforcing);

    // A revision asks for the sites.
    request.sites_revision = 0;
    ports.calls.clear();
    answer = heartbeat(*fixture.services, ports, session, request);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->sites, (protocol::SitesResponse{7, {}}));
    // Sites are joined by installation id, whereas the heartbeat was noted under the session id.
    EXPECT_EQ(ports.calls.back(), "sites " + session.installation_id);

    // A report that cannot be stored answers internal and runs nothing else.
    observe::CaptureSink events;
    fixture.execute("DROP TABLE extension_sessions");
    ports.calls.clear();
    EXPECT_EQ(heartbeat(*fixture.services, ports, session, request).error(), k_internal);
    // Not even the activity is noted: the report is stored before any port is called.
    EXPECT_TRUE(ports.calls.empty());
    EXPECT_EQ(events.count("db.write_failed"), 1u);
}

TEST(Heartbeat, AsTheBodiesHookAnswersForTheSessionOfTheRequest) {
    testing::SessionFixture fixture;
    auto ports = std::make_shared<RecordingPorts>();
    const auto hook = heartbeat_hook(fixture.services, ports);
    protocol::HeartbeatRequest request;
    request.protocol_version = 1;
    request.extension_version = "0.1.0";

    RequestContext anonymous;
    // The session comes from the request's context and not from its body, so without one the hook
    // refuses before it touches a port.
    EXPECT_EQ(hook(request, BodyContext{anonymous}).error(), k_unauthorized);
    EXPECT_TRUE(ports->calls.empty());

    RequestContext paired;
    paired.session = fixture.paired("tok-1");
    const ApiAnswer answer = hook(request, BodyContext{paired});
    ASSERT_TRUE(answer.has_value());
    // The answer can hold one of several documents; get_if gives null for another kind, which the
    // next line turns into a test failure.
    const auto* document = std::get_if<protocol::HeartbeatResponse>(&answer.value());
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->compatibility, protocol::Compatibility::Compatible);
    // Activity, status and heartbeat; no sites, as the request named no revision.
    EXPECT_EQ(ports->calls.size(), 3u);
}

}  // namespace
}  // namespace tamsel::api
