/*
 * Checks how image decisions are recorded, looked up and reused, against a real SQLite file. Tests
 * act through the fixture's store and confirm the effect both by reading back through the store
 * and by looking at rows through a separate raw connection. Time comes from a fake clock that
 * stands still until a test moves it, so decisions recorded one after another share one
 * decided_at. The last group writes rows through the raw connection instead, to see how the
 * readers treat contents that record_decision did not produce.
 */
#include <gtest/gtest.h>

#include <string>

#include "decision_store_fixture.hpp"
#include "stored_values.hpp"
#include "tamsel/domain/testing/digests.hpp"
#include "tamsel/store/decision_json.hpp"
#include "store_sql.hpp"
#include "tamsel/sql/values.hpp"

namespace tamsel::store {
namespace {

using namespace domain;
using decision_testing::asset_of;
using decision_testing::DecisionStoreTest;

constexpr std::string_view kImage = "image bytes";

// Builds a decision about the image's bytes with the given reason. The trace holds the same single
// Marqo reading of 0.02 whatever the reason is, so it need not support that reason; a test that
// depends on the stages replaces them.
Decision decision_for(std::string_view image, Reason reason, std::vector<HostCandidate> hosts = {},
                      std::optional<std::string> content_item = std::nullopt) {
    Trace trace;
    trace.subject = decision_testing::snapshot_of(image, std::move(hosts));
    trace.subject.context.content_item_id = std::move(content_item);
    trace.stages = {decision_testing::ran(Stage::Marqo, {MarqoReading{0.02F}})};
    return make_decision(reason, std::move(trace));
}

// Lineage, counter, scrutiny and context key, in that order. Reuse compares them with the stamp of
// a stored row, so a test for a near miss copies this stamp and changes one field.
const DecisionStamp kStamp{"0123456789abcdef0123456789abcdef", 5, 3, std::nullopt};

class DecisionRecording : public DecisionStoreTest {};

TEST_F(DecisionRecording, RecordsTheWholeDecisionInOneGoAndReadsItBack) {
    Decision decision = decision_testing::full_decision(kImage);
    decision.trace().subject.context.content_item_id = "post-42";
    decision.trace().subject.hosts.push_back({"cdn.example", HostRole::Linked});  // listed twice: one row
    decision.trace().subject.hosts.push_back({"quiet.example", HostRole::Linked});

    const auto stored = record_decision(*store, asset_of(kImage), decision, kStamp);
    ASSERT_TRUE(stored.has_value()) << to_string(stored.error());
    EXPECT_EQ(stored->decision, decision);
    // The id source counts from 1 and the decision takes the first id; drawing another one before
    // it would change this value.
    EXPECT_EQ(stored->decision_id, "00000000000000000000000000000001");
    EXPECT_EQ(stored->media_sha256, asset_of(kImage).sha256);
    EXPECT_EQ(stored->decided_at, 1'700'000'000U);

    const auto latest = latest_decision_for_media(*store, asset_of(kImage).sha256);
    ASSERT_TRUE(latest.has_value()) << to_string(latest.error());
    ASSERT_TRUE(latest->has_value());
    // There are two layers to unwrap: the outer one can hold a store error, the inner one is empty
    // when the image has no decision.
    EXPECT_EQ(**latest, *stored);

    EXPECT_EQ(rows_in("media_assets"), 1);
    EXPECT_EQ(rows_in("url_observations"), 1);
    EXPECT_EQ(rows_in("content_items"), 1);
    EXPECT_EQ(rows_in("content_item_hosts"), 3);
    EXPECT_EQ(rows_in("image_decisions"), 1);
    // The || operator yields NULL as soon as one operand is NULL, so without ifnull the missing
    // context key would turn the whole cell into NULL.
    EXPECT_EQ(cell("SELECT content_item_id || ' ' || epoch_lineage || ' ' || epoch_counter || ' ' || epoch_scrutiny || ' ' "
                   "|| ifnull(context_key, 'none') FROM image_decisions"),
              "post-42 0123456789abcdef0123456789abcdef 5 3 none");

    const auto hosts = decision_hosts_for_decision(*store, stored->decision_id);
    ASSERT_TRUE(hosts.has_value()) << to_string(hosts.error());
    // quiet.example was added to the host list only, without a DNS answer, so its flag stays
    // unset. That is distinct from false, which says the host was not blocked.
    const std::vector<DecisionHost> expected{{"adult.example", HostRole::Contextual, true},
                                             {"cdn.example", HostRole::Linked, false},
                                             {"quiet.example", HostRole::Linked, std::nullopt}};
    EXPECT_EQ(*hosts, expected);
}

TEST_F(DecisionRecording, EachRecordingAddsARowAndCountsTheSighting) {
    const auto first = record_decision(*store, asset_of(kImage), decision_for(kImage, Reason::MarqoClearlySfw), std::nullopt);
    const auto second = record_decision(*store, asset_of(kImage), decision_for(kImage, Reason::Undecided), std::nullopt);
    ASSERT_TRUE(first.has_value() && second.has_value());
    EXPECT_NE(first->decision_id, second->decision_id);
    EXPECT_EQ(rows_in("image_decisions"), 2);
    EXPECT_EQ(rows_in("media_assets"), 1);
    EXPECT_EQ(cell("SELECT observation_count FROM url_observations"), "2");
    EXPECT_EQ(rows_in("content_items"), 0);
    // Without a stamp the epoch columns stay NULL. Both rows were recorded that way, so it does
    // not matter which one LIMIT 1 returns.
    EXPECT_EQ(cell("SELECT ifnull(content_item_id, 'NULL') || ifnull(epoch_lineage, 'NULL') FROM image_decisions LIMIT 1"),
              "NULLNULL");

    // The same decided_at for both; the later row wins by its sequence.
    const auto latest = latest_decision_for_media(*store, asset_of(kImage).sha256);
    ASSERT_TRUE(latest.has_value() && latest->has_value());
    EXPECT_EQ((*latest)->decision_id, second->decision_id);
    // An image without decisions is an empty result, not an error; value() would throw if the
    // lookup itself had failed.
    EXPECT_EQ(latest_decision_for_media(*store, asset_of("never seen").sha256).value(), std::nullopt);
}

// The cases fail at different depths: the Invalid ones in the store's own checks, the Query one in
// SQLite while the statements run. Neither kind may leave an observation or a decision row.
TEST_F(DecisionRecording, RefusalsLeaveNothingBehind) {
    ASSERT_TRUE(record_media_asset(*store, MediaAsset{asset_of("other").sha256, 5, {}, {}, {}}).has_value());
    MediaAsset stored_longer = asset_of("other");
    stored_longer.byte_len = 6;  // "other" is recorded with 5 bytes

    Decision nan_score = decision_for("other", Reason::Undecided);
    // JSON has no form for NaN, so this decision cannot be written as a document and is refused.
    nan_score.trace().stages = {decision_testing::ran(
        Stage::Scrutiny, {ScrutinyReview{ScrutinyOutcome::Normal,
                                         {ScrutinyFinding{"m", false, std::numeric_limits<double>::quiet_NaN(), 0.5, {}}}}})};
    Decision long_page = decision_for("other", Reason::Undecided);
    // The prefix is 18 bytes, so 2040 more make 2058, ten above the limit.
    long_page.trace().subject.page_url = "https://a.example/" + std::string(2040, 'p');

    struct Row {
        const char* name;
        MediaAsset asset;
        Decision decision;
        StoreErrorCode code;
        std::string message;
    };
    const domain::Sha256Digest hash = asset_of("other").sha256;
    // Each mismatch is built to reach one check. 1000 against 5 bytes comes with the right hash,
    // so the size fails. "othes" and "other" are both 5 bytes long, so only the hash tells them
    // apart. In the first case both sides say 6 bytes, so the hash decides there too.
    const Row rows[] = {
        {"asset stored with another length", stored_longer,
         decision_for(std::string(6, 'x'), Reason::Undecided), StoreErrorCode::Invalid,
         "the media hash is not the hash of the image the decision was made for"},
        {"sizes disagree", MediaAsset{hash, 1000, {}, {}, {}}, decision_for("other", Reason::Undecided),
         StoreErrorCode::Invalid, "media is 1000 bytes but the decision was made for 5 bytes"},
        {"hash of another image", asset_of("othes"), decision_for("other", Reason::Undecided), StoreErrorCode::Invalid,
         "the media hash is not the hash of the image the decision was made for"},
        {"page URL too long", asset_of("other"), long_page, StoreErrorCode::Invalid, "URL is 2058 bytes; the limit is 2048"},
        {"score not finite", asset_of("other"), nan_score, StoreErrorCode::Invalid,
         "cannot serialise value: the score of a scrutiny finding is not a finite number"},
        {"pair the table refuses", asset_of("other"), decision_for("other", Reason::UserMarkedSafe), StoreErrorCode::Query,
         "CHECK constraint failed"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // One store serves all the cases, so a row left behind by one of them would also show in
        // the counts of those after it.
        const auto result = record_decision(*store, row.asset, row.decision, kStamp);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().code, row.code);
        EXPECT_NE(result.error().message.find(row.message), std::string::npos) << result.error().message;
        EXPECT_EQ(rows_in("url_observations"), 0);
        EXPECT_EQ(rows_in("image_decisions"), 0);
    }

    // An image whose hash is recorded with another byte length: CONFLICT, and the transaction's
    // earlier statements are undone too.
    ASSERT_TRUE(record_media_asset(*store, MediaAsset{asset_of("abcdef").sha256, 7, {}, {}, {}}).has_value());
    // "abcdef" has 6 bytes and the decision agrees, so the arguments pass their checks and the
    // clash appears only against the stored 7. The host and the content item give the transaction
    // something to write in those tables, so the zero counts below mean something.
    const auto conflict = record_decision(
        *store, asset_of("abcdef"), decision_for("abcdef", Reason::Undecided, {{"cdn.example", HostRole::Linked}}, "item"),
        kStamp);
    ASSERT_FALSE(conflict.has_value());
    EXPECT_EQ(conflict.error().code, StoreErrorCode::Conflict);
    EXPECT_EQ(conflict.error().message, fmt::format("media {} is recorded with 7 bytes, not 6",
                                                   domain::sha256_to_hex(asset_of("abcdef").sha256)));
    EXPECT_EQ(rows_in("media_assets"), 2);
    EXPECT_EQ(rows_in("url_observations"), 0);
    EXPECT_EQ(rows_in("content_items"), 0);
    EXPECT_EQ(rows_in("image_decisions"), 0);
    EXPECT_EQ(rows_in("decision_hosts"), 0);
}

TEST_F(DecisionRecording, UpperCaseDigestsFindTheirDecisions) {
    // A digest read from capitals is the same digest, stored in lowercase and found by either.
    std::string upper_hex = domain::sha256_to_hex(asset_of(kImage).sha256);
    // std::toupper is undefined for negative values other than EOF, and plain char may be signed,
    // hence the cast to unsigned char first.
    for (char& c : upper_hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    MediaAsset upper = asset_of(kImage);
    upper.sha256 = domain::testing::hex_digest(upper_hex);
    const auto stored = record_decision(*store, upper, decision_for(kImage, Reason::MarqoClearlySfw), kStamp);
    ASSERT_TRUE(stored.has_value()) << to_string(stored.error());
    EXPECT_EQ(stored->media_sha256, asset_of(kImage).sha256);
    EXPECT_EQ(cell("SELECT media_sha256 FROM image_decisions"), domain::sha256_to_hex(asset_of(kImage).sha256));
    const auto latest = latest_decision_for_media(*store, upper.sha256);
    ASSERT_TRUE(latest.has_value() && latest->has_value());
    const auto reusable = reusable_decision_for_media(*store, upper.sha256, kStamp, Reason::MarqoClearlySfw);
    ASSERT_TRUE(reusable.has_value() && reusable->has_value());
}

TEST_F(DecisionRecording, LongDataUrlIsStoredInItsDigestFormAndFoundAgain) {
    // With 22 bytes of header this makes 3022, more than the 2048 at which a page URL is refused.
    // A data URL is shortened for its column instead.
    const std::string data_url = "data:image/png;base64," + std::string(3000, 'A');
    Decision decision = decision_for(kImage, Reason::Undecided);
    decision.trace().subject.media_url = data_url;
    ASSERT_TRUE(record_decision(*store, asset_of(kImage), decision, std::nullopt).has_value());

    // The hash covers the whole URL, header included, and the header stays readable in front of
    // it.
    const std::string stored_form = "data:image/png;base64,sha256:" + sha256_hex(data_url);
    EXPECT_EQ(cell("SELECT media_url FROM image_decisions"), stored_form);
    // The lookup gets the full URL and has to shorten it just as the recording did, or it would
    // find nothing.
    const auto observations = observations_for_media_url(*store, data_url);
    ASSERT_TRUE(observations.has_value()) << to_string(observations.error());
    ASSERT_EQ(observations->size(), 1U);
    EXPECT_EQ(observations->front().media_url, stored_form);
    EXPECT_EQ(observations->front().media_sha256, asset_of(kImage).sha256);
    // The document keeps the URL as the cascade saw it.
    const auto latest = latest_decision_for_media(*store, asset_of(kImage).sha256);
    ASSERT_TRUE(latest.has_value() && latest->has_value());
    EXPECT_EQ((*latest)->decision.trace().subject.media_url, data_url);
}

class DecisionReuse : public DecisionStoreTest {
protected:
    // Unwraps the lookup. A store error is reported as a test failure here and then returned as
    // empty, so a test that expects no match cannot pass because of an error.
    std::optional<StoredDecision> reusable(const DecisionStamp& stamp, Reason reason) {
        auto found = reusable_decision_for_media(*store, asset_of(kImage).sha256, stamp, reason);
        EXPECT_TRUE(found.has_value()) << to_string(found.error());
        return found ? *found : std::nullopt;
    }
};

TEST_F(DecisionReuse, OnlyDecisionsOfTheCurrentEpochStandIn) {
    const auto allow = record_decision(*store, asset_of(kImage), decision_for(kImage, Reason::MarqoClearlySfw), kStamp);
    ASSERT_TRUE(allow.has_value());
    // Newer decisions: one without a stamp, and a block under the same stamp.
    ASSERT_TRUE(record_decision(*store, asset_of(kImage), decision_for(kImage, Reason::MarqoClearlySfw), std::nullopt));
    ASSERT_TRUE(record_decision(*store, asset_of(kImage), decision_for(kImage, Reason::ManualBlock), kStamp));

    // The oldest of the three rows is returned: stamp and reason narrow the choice before the
    // newest is taken.
    const auto found = reusable(kStamp, Reason::MarqoClearlySfw);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->decision_id, allow->decision_id);

    DecisionStamp other_scrutiny = kStamp;
    other_scrutiny.scrutiny = 4;  // compared only together with a context key
    EXPECT_TRUE(reusable(other_scrutiny, Reason::MarqoClearlySfw).has_value());
    // Lineage and counter must both be equal. Counter 6 does not match the row stored under 5, and
    // 5 under another lineage does not either.
    DecisionStamp next_counter = kStamp;
    next_counter.counter = 6;
    EXPECT_FALSE(reusable(next_counter, Reason::MarqoClearlySfw).has_value());
    DecisionStamp other_lineage = kStamp;
    other_lineage.lineage = "ffffffffffffffffffffffffffffffff";
    EXPECT_FALSE(reusable(other_lineage, Reason::MarqoClearlySfw).has_value());
    EXPECT_FALSE(reusable(kStamp, Reason::CleanAfterFullCascade).has_value());
    // The stored row has no context key, which does not satisfy a request that names one.
    DecisionStamp keyed = kStamp;
    keyed.context_key = "ctx";
    EXPECT_FALSE(reusable(keyed, Reason::MarqoClearlySfw).has_value());
}

TEST_F(DecisionReuse, AContextKeyMatchesOnlyWithItsScrutiny) {
    DecisionStamp keyed{"0123456789abcdef0123456789abcdef", 5, 3, std::string("ctx-a")};
    const auto clean = record_decision(*store, asset_of(kImage), decision_for(kImage, Reason::CleanAfterFullCascade), keyed);
    ASSERT_TRUE(clean.has_value());
    EXPECT_TRUE(reusable(keyed, Reason::CleanAfterFullCascade).has_value());
    DecisionStamp other_key = keyed;
    other_key.context_key = "ctx-b";
    EXPECT_FALSE(reusable(other_key, Reason::CleanAfterFullCascade).has_value());
    DecisionStamp other_scrutiny = keyed;
    other_scrutiny.scrutiny = 4;
    EXPECT_FALSE(reusable(other_scrutiny, Reason::CleanAfterFullCascade).has_value());
    // A request without a key is the wider one: it accepts the row stored under ctx-a, while a
    // keyed request does not accept a row without a key.
    DecisionStamp without_key = keyed;
    without_key.context_key.reset();
    EXPECT_TRUE(reusable(without_key, Reason::CleanAfterFullCascade).has_value());

    DecisionStamp too_large = keyed;
    // 2 to the power 63 is one more than the largest signed 64-bit integer, the widest that SQLite
    // stores. It is refused and not wrapped to a negative number. The helper is bypassed because
    // it treats a store error as a test failure.
    too_large.scrutiny = std::uint64_t{1} << 63;
    const auto refused = reusable_decision_for_media(*store, asset_of(kImage).sha256, too_large, Reason::Undecided);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "9223372036854775808 does not fit a database integer");
}

// The recording is the first sighting and each reuse adds one, so three reuses give 3 hits but 4
// observations.
TEST_F(DecisionReuse, CountsEachReuseAndItsSighting) {
    const auto stored = record_decision(*store, asset_of(kImage), decision_for(kImage, Reason::MarqoClearlySfw), kStamp);
    ASSERT_TRUE(stored.has_value());
    const std::string media_url = stored->decision.trace().subject.media_url;
    const std::string page_url = stored->decision.trace().subject.page_url;
    for (std::uint64_t i = 1; i <= 3; ++i) {
        // The clock moves a minute per round, so the last reuse falls at 1700000000 + 180, and the
        // stored times show that each reuse renewed them.
        clock->set_unix_time(std::chrono::seconds(1'700'000'000 + 60 * i));
        ASSERT_TRUE(record_decision_reuse(*store, stored->decision_id, asset_of(kImage).sha256, media_url, page_url));
    }
    EXPECT_EQ(cell("SELECT hits || ' ' || last_reused_at FROM decision_reuse"), "3 1700000180");
    EXPECT_EQ(cell("SELECT observation_count || ' ' || last_observed_at FROM url_observations"), "4 1700000180");

    // No decision has this id. The sighting must not be counted either, as the unchanged 4 shows:
    // a reuse and its observation are kept together or not at all.
    const auto unknown =
        record_decision_reuse(*store, "ffffffffffffffffffffffffffffffff", asset_of(kImage).sha256, media_url, page_url);
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error().code, StoreErrorCode::Query);
    EXPECT_EQ(cell("SELECT observation_count FROM url_observations"), "4");
    EXPECT_EQ(rows_in("decision_reuse"), 1);
}

class DecisionRows : public DecisionStoreTest {
protected:
    // A row written behind the store's back, as a damaged or foreign file could hold it.
    void insert_row(const std::string& id, const std::string& verdict, const std::string& reason, const std::string& json) {
        const std::string hash = domain::sha256_to_hex(asset_of(kImage).sha256);
        // Repeated calls use the same image, so its media row may already be there and is then
        // left alone. 11 is the length of kImage and has to follow it if the text changes.
        ASSERT_EQ(testing::exec_raw(*raw, "INSERT OR IGNORE INTO media_assets (sha256, byte_len, first_seen_at) VALUES ('" +
                                              hash + "', 11, 0)"),
                  "");
        // The values are pasted into SQL literals, so none of them may contain a single quote.
        // Each row gets the same decided_at of -5, which leaves the insertion order to say which
        // is the latest.
        ASSERT_EQ(testing::exec_raw(*raw, "INSERT INTO image_decisions (decision_id, media_sha256, verdict, reason, media_url, "
                                          "page_url, decision_json, decided_at) VALUES ('" + id + "', '" + hash + "', '" +
                                              verdict + "', '" + reason + "', 'm', 'p', '" + json + "', -5)"),
                  "");
    }
};

TEST_F(DecisionRows, DamagedRowsAreReportedNeverUsed) {
    std::string document;
    ASSERT_TRUE(serialize_decision_wire(decision_for(kImage, Reason::MarqoClearlySfw), document));
    // The document is a valid allow decision filed under the columns of a block. Lookups select by
    // column, so a row whose two halves differ must not be returned as either.
    insert_row("d1", "block", "manual_block", document);
    auto latest = latest_decision_for_media(*store, asset_of(kImage).sha256);
    ASSERT_FALSE(latest.has_value());
    EXPECT_EQ(latest.error().code, StoreErrorCode::Corrupt);
    EXPECT_EQ(latest.error().message, "decision d1 disagrees with its stored verdict or reason");

    // The columns agree with the document this time, but the document has no reason. Its text is
    // 19 characters long, so the reported column is its closing brace.
    insert_row("d2", "allow", "marqo_clearly_sfw", R"({"verdict":"allow"})");
    latest = latest_decision_for_media(*store, asset_of(kImage).sha256);
    ASSERT_FALSE(latest.has_value());
    EXPECT_EQ(latest.error().code, StoreErrorCode::Corrupt);
    EXPECT_EQ(latest.error().message, "unreadable stored JSON: missing field `reason` at line 1 column 19");

    // The two damaged rows are still there; they do not matter once a newer, readable row is the
    // latest.
    insert_row("d3", "allow", "marqo_clearly_sfw", document);
    latest = latest_decision_for_media(*store, asset_of(kImage).sha256);
    ASSERT_TRUE(latest.has_value() && latest->has_value());
    EXPECT_EQ((*latest)->decided_at, 0U);  // a negative stored time reads as 0
}

TEST_F(DecisionRows, HostsAreCheckedAndSorted) {
    std::string document;
    ASSERT_TRUE(serialize_decision_wire(decision_for(kImage, Reason::Undecided), document));
    insert_row("d1", "conceal", "undecided", document);
    // The rows go in unsorted. The reader orders them by host and then puts linked before
    // contextual, which is not alphabetical. NULL, 1 and 0 come back as unset, true and false.
    ASSERT_EQ(testing::exec_raw(*raw, "INSERT INTO decision_hosts (decision_id, host, role, dns_blocked) VALUES "
                                      "('d1', 'b.example', 'linked', NULL), ('d1', 'a.example', 'contextual', 1), "
                                      "('d1', 'a.example', 'linked', 0)"),
              "");
    const auto hosts = decision_hosts_for_decision(*store, "d1");
    ASSERT_TRUE(hosts.has_value()) << to_string(hosts.error());
    const std::vector<DecisionHost> expected{{"a.example", HostRole::Linked, false},
                                             {"a.example", HostRole::Contextual, true},
                                             {"b.example", HostRole::Linked, std::nullopt}};
    EXPECT_EQ(*hosts, expected);
    // An unknown decision id gives an empty list, not an error.
    EXPECT_TRUE(decision_hosts_for_decision(*store, "nothing")->empty());

    // localhost has a single label. This one row fails the whole lookup although the other three
    // are valid; no partial list is returned.
    ASSERT_EQ(testing::exec_raw(*raw, "INSERT INTO decision_hosts (decision_id, host, role) VALUES ('d1', 'localhost', 'linked')"),
              "");
    const auto refused = decision_hosts_for_decision(*store, "d1");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, StoreErrorCode::Corrupt);
    EXPECT_EQ(refused.error().message, "hostname must have at least two labels");
}

}  // namespace
}  // namespace tamsel::store
