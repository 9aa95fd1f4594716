// Bad stored data: rows changed behind the store's back (unreadable JSON, unknown words, numbers out of
// their range) make the read that meets them fail with CORRUPT and the text naming what is wrong, and
// never crash it or turn into a default.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "reliability_workload.hpp"
#include "scratch_store.hpp"
#include "tamsel/domain/testing/digests.hpp"
#include "tamsel/store/epoch.hpp"

namespace tamsel::store {
namespace {

using namespace reliability;
using testing::exec_raw;
using testing::ScratchStore;

// The one installation that seed writes for and that the reads by installation ask for. Both sides
// must use the same name, or those reads would look past the row that a case has damaged.
constexpr std::string_view k_installation = "installation-1";

// The error of a read, or none when it succeeded.
using Read = std::function<std::optional<StoreError>(const Store&)>;

// Wraps a store call into the common Read shape. The calls return results of different value
// types, so the wrapper drops the value and keeps only the error, which lets unlike reads stand in
// one vector and go through one loop.
template <class F>
Read read_of(F f) {
    // The callable is captured by copy because the returned function is kept in a constant and
    // runs long after read_of has returned.
    return [f](const Store& store) -> std::optional<StoreError> {
        auto result = f(store);
        // Success becomes an empty optional, which the test treats as a failure: the read has
        // accepted a damaged row.
        if (result.has_value()) return std::nullopt;
        return result.error();
    };
}

const Read k_sessions = read_of([](const Store& s) { return list_extension_sessions(s); });
// Looks the session up by the digest of pairing 1, the pairing that seed stores. The two cases
// that overwrite token_sha256 therefore list only k_sessions, since this digest no longer matches
// their row.
const Read k_bearer = read_of(
    [](const Store& s) {
        return session_for_token_digest(s, domain::testing::hex_digest(pairing_for(k_installation, 1).token_sha256));
    });
const Read k_sites = read_of([](const Store& s) { return list_site_overrides(s); });
const Read k_requests = read_of([](const Store& s) { return list_turn_on_requests(s); });
const Read k_pending =
    read_of([](const Store& s) { return pending_turn_on_requests(s, k_installation, 1000, 10); });
// The 0 lies below both times that seed passes with its snapshot, 10 and 20, so the lower bound
// does not leave the seeded history out.
const Read k_history = read_of([](const Store& s) { return site_off_events_since(s, 0); });
const Read k_revision = read_of([](const Store& s) { return site_override_revision(s, k_installation); });
// Uses the hash of asset 1, the same asset that seed records its decision for.
const Read k_decision =
    read_of([](const Store& s) { return latest_decision_for_media(s, asset_for(1).sha256); });
// The read gets a const Store, so it makes its own modifiable copy for the call. Such copies must
// reach the same database: seed writes through one copy and the feedback, epoch, counter, example,
// dataset, activation and model reads go through others.
const Read k_feedback = read_of([](const Store& s) {
    Store handle = s;
    return feedback_events_for_profile(handle, k_feedback_profile);
});

const Read k_epoch = read_of([](const Store& s) {
    Store handle = s;
    return read_decision_epoch(handle);
});
const Read k_counters = read_of([](const Store& s) {
    Store handle = s;
    return feature_counters_for_profile(handle, k_feedback_profile);
});
const Read k_examples = read_of([](const Store& s) {
    Store handle = s;
    return training_snapshot_for_profile(handle, k_feedback_profile);
});
const Read k_dataset = read_of([](const Store& s) {
    Store handle = s;
    return latest_training_dataset(handle, k_feedback_profile);
});
const Read k_activations = read_of([](const Store& s) {
    Store handle = s;
    return model_activations_for_profile(handle, k_feedback_profile);
});
// The model that the seed made active, read back whole.
const Read k_model = [](const Store& s) -> std::optional<StoreError> {
    Store handle = s;
    // Reads in two steps, first the id of the active model and then the model itself, so it
    // depends on the activation at the end of seed.
    auto active = active_preference_model_id(handle, k_feedback_profile);
    if (!active.has_value()) return active.error();
    // Having no active model is a successful answer, not a store error. It is turned into a query
    // error here, because the next line dereferences the id, and because a code other than Corrupt
    // makes the case fail with a readable text.
    if (!*active) return StoreError::query("no active model");
    // The first star unwraps the result and the second the optional id; both were checked above.
    auto model = preference_model_by_id(handle, **active);
    if (!model.has_value()) return model.error();
    return std::nullopt;
};
// The policy revision is read from a connection rather than a store, so this read checks one out
// itself and holds it until it returns. A failed checkout is passed on with its own error and is
// not mistaken for damaged data.
const Read k_policy = [](const Store& s) -> std::optional<StoreError> {
    auto connection = s.checkout_connection();
    if (!connection.has_value()) return connection.error();
    auto revision = read_policy_revision(**connection);
    if (!revision.has_value()) return revision.error();
    return std::nullopt;
};

// One of everything the reads look at.
void seed(const Store& store) {
    ASSERT_TRUE(pair_extension_session(store, pairing_for(k_installation, 1)).has_value());
    ASSERT_TRUE(apply_site_overrides(store, k_installation, 3, {{"s.example", SiteScope::Host, 10}}, 20, 0)
                    .has_value());
    // Asks about the same site key and scope that the snapshot above has just listed.
    ASSERT_TRUE(request_site_turn_on(store, k_installation, "s.example", SiteScope::Host, 500).has_value());
    ASSERT_TRUE(record_decision(store, asset_for(1), decision_for(1), std::nullopt).has_value());
    Store handle = store;
    ASSERT_TRUE(record_feedback(handle, feedback_for(1)).has_value());
    // The snapshot is taken after the feedback is recorded, and the rest is a chain: the dataset
    // is made from the snapshot, the model needs the dataset's id, and the activation needs the
    // model's id.
    auto snapshot = training_snapshot_for_profile(handle, k_feedback_profile);
    ASSERT_TRUE(snapshot.has_value());
    auto dataset = insert_training_dataset(handle, k_feedback_profile, "reliability-1", *snapshot);
    ASSERT_TRUE(dataset.has_value());
    auto model = insert_preference_model(
        handle, NewPreferenceModel{std::string(k_feedback_profile), dataset->dataset_id, "trainer", "weights",
                                   json::Value::object({}), json::Value::object({})});
    ASSERT_TRUE(model.has_value());
    // The expected current model is nullopt because nothing has been activated in this new store
    // yet.
    ASSERT_TRUE(activate_preference_model(handle, k_feedback_profile, std::nullopt,
                                          std::string_view(model->model_id), ActivationReason::Promote)
                    .has_value());
}

TEST(StoreBadData, CorruptRowsFailTheirReadsWithTheirReason) {
    struct Case {
        const char* name;
        std::string sql;
        std::vector<Read> reads;
        std::string message;  // of CORRUPT; a trailing '*' compares only what comes before it
    };
    // The schema's own checks would refuse most of these rows; the damage is done around them.
    const std::string unchecked = "PRAGMA ignore_check_constraints = ON; ";
    // Cases without the unchecked prefix keep the check constraints on, so their values must get
    // past the schema. The numbers sit at type limits: 4294967296 is 2^32, one more than 32
    // unsigned bits hold, and 3000000000 fits those but exceeds the signed maximum of 2147483647.
    // The two digest cases split the rule: 64 times 'z' has the length of a hexadecimal SHA-256
    // but the wrong characters, while 'abc' has valid characters but is too short. Where a trigger
    // guards the table, it is dropped before the update.
    const Case cases[] = {
        {"token digest not hexadecimal",
         unchecked + "UPDATE extension_sessions SET token_sha256 = printf('%.64c', 'z')",
         {k_sessions},
         "stored token hash is invalid"},
        {"token digest too short",
         unchecked + "UPDATE extension_sessions SET token_sha256 = 'abc'",
         {k_sessions},
         "stored token hash is invalid"},
        {"unknown browser family",
         unchecked + "UPDATE extension_sessions SET browser_family = 'opera'",
         {k_sessions, k_bearer},
         "unknown stored value `opera`"},
        {"protocol version beyond 32 bits",
         "UPDATE extension_sessions SET protocol_version = 4294967296",
         {k_sessions, k_bearer},
         "integer 4294967296 out of range"},
        {"negative protocol version",
         unchecked + "UPDATE extension_sessions SET protocol_version = -1",
         {k_sessions},
         "integer -1 out of range"},
        {"capabilities cut short",
         "UPDATE extension_sessions SET capabilities_json = '[\"feedback\",'",
         {k_sessions, k_bearer},
         "unreadable stored JSON: *"},
        {"unknown capability",
         "UPDATE extension_sessions SET capabilities_json = '[\"teleport\"]'",
         {k_sessions},
         "unreadable stored JSON: unknown variant `teleport`*"},
        {"capabilities not an array",
         "UPDATE extension_sessions SET capabilities_json = '{}'",
         {k_sessions},
         "unreadable stored JSON: *"},
        {"site scope in capitals",
         unchecked + "UPDATE site_overrides SET scope = 'HOST'",
         {k_sites},
         "unknown stored site scope `HOST`"},
        {"negative since", "UPDATE site_overrides SET since = -3", {k_sites}, "negative integer -3"},
        {"request scope unknown",
         unchecked + "UPDATE site_turn_on_requests SET scope = 'page'",
         {k_requests, k_pending},
         "unknown stored site scope `page`"},
        {"negative request time",
         "UPDATE site_turn_on_requests SET requested_at = -1",
         {k_requests},
         "negative integer -1"},
        {"offset beyond 32 bits",
         unchecked + "UPDATE site_off_events SET utc_offset_minutes = 3000000000",
         {k_history},
         "a stored UTC offset is out of range"},
        {"negative revision",
         unchecked + "UPDATE site_override_revisions SET revision = -4",
         {k_revision},
         "negative integer -4"},
        {"decision document unreadable",
         "DROP TRIGGER image_decisions_are_immutable; UPDATE image_decisions SET decision_json = "
         "'{\"verdict\":'",
         {k_decision},
         "unreadable stored JSON: *"},
        {"decision verdict against its document",
         unchecked +
             "DROP TRIGGER image_decisions_are_immutable; UPDATE image_decisions SET verdict = 'allow'",
         {k_decision},
         "decision * disagrees with its stored verdict or reason"},
        {"feedback context unreadable",
         "DROP TRIGGER feedback_events_only_a_block_gains_a_reason; UPDATE feedback_events SET context_json "
         "= '[1,'",
         {k_feedback},
         "unreadable stored JSON: *"},
        {"feedback kind unknown",
         unchecked + "DROP TRIGGER feedback_events_only_a_block_gains_a_reason; UPDATE feedback_events SET "
                     "kind = 'maybe'",
         {k_feedback},
         "unknown stored value `maybe`"},
        {"feedback picture hash invalid",
         unchecked + "DROP TRIGGER feedback_events_only_a_block_gains_a_reason; UPDATE feedback_events SET "
                     "perceptual_hash = 'xyz'",
         {k_feedback},
         "stored perceptual hash is invalid"},
        {"feedback reason unknown",
         unchecked + "DROP TRIGGER feedback_events_only_a_block_gains_a_reason; UPDATE feedback_events SET "
                     "reason = 'boredom'",
         {k_feedback, k_examples},
         "unknown stored value `boredom`"},
        {"feedback features cut short",
         "DROP TRIGGER feedback_events_only_a_block_gains_a_reason; UPDATE feedback_events SET features_json "
         "= '[\"broad_nsfw\"'",
         {k_feedback, k_examples},
         "unreadable stored JSON: *"},
        {"epoch counter negative",
         unchecked + "UPDATE decision_epoch SET blocks_counter = -1",
         {k_epoch},
         "negative integer -1"},
        {"policy revision negative",
         unchecked + "UPDATE policy_state SET revision = -7",
         {k_policy},
         "negative integer -7"},
        {"preference counter negative",
         unchecked + "UPDATE preference_feature_counters SET rejected = -2",
         {k_counters},
         "negative integer -2"},
        {"preference counter of an unknown feature",
         unchecked +
             "UPDATE preference_feature_counters SET feature = 'glitter' WHERE feature = 'broad_nsfw'",
         {k_counters},
         "unknown stored value `glitter`"},
        {"dataset revision negative",
         unchecked + "DROP TRIGGER training_datasets_are_immutable_update; UPDATE training_datasets SET "
                     "preference_revision = -1",
         {k_dataset},
         "negative integer -1"},
        {"model parameters cut short",
         "DROP TRIGGER preference_models_are_immutable_update; UPDATE preference_models SET parameters_json "
         "= '{\"w\":'",
         {k_model},
         "unreadable stored JSON: *"},
        {"activation reason unknown",
         unchecked + "DROP TRIGGER model_activations_are_append_only_update; UPDATE model_activations SET "
                     "reason = 'demote'",
         {k_activations},
         "unknown stored value `demote`"},
    };
    // Each case builds, fills and damages its own store, so dropped triggers and broken rows do
    // not reach the next case.
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ScratchStore s;
        seed(s.store());
        auto c = s.raw();
        // An empty text means the script ran without an error. It does not show that a row was
        // changed; an update that matched nothing would come to light below, when the read
        // succeeds.
        ASSERT_EQ(exec_raw(*c, row.sql), "");
        for (const Read& read : row.reads) {
            std::optional<StoreError> error = read(s.store());
            // This is an ASSERT because the lines below dereference the error. It ends the whole
            // test, while the EXPECT checks let the remaining reads and cases run.
            ASSERT_TRUE(error.has_value()) << "the read took the damaged row";
            EXPECT_EQ(error->code, StoreErrorCode::Corrupt) << to_string(*error);
            const std::string& expected = row.message;
            // Without a star the whole message must match. Otherwise the first star splits the
            // expected text into a start and an end: "decision * disagrees with its stored verdict
            // or reason" has its star at index 9, so the message must begin with "decision " and
            // end with " disagrees with its stored verdict or reason", whatever stands between.
            if (std::size_t star = expected.find('*'); star == std::string::npos) {
                EXPECT_EQ(error->message, expected);
            } else {
                // A message shorter than the expected start is no problem for substr from 0: it
                // gives the whole message, and the comparison fails.
                EXPECT_EQ(error->message.substr(0, star), expected.substr(0, star)) << error->message;
                // When the star is the last character, star + 1 equals the length, for which
                // substr gives an empty string instead of throwing. Every message ends with an
                // empty tail, so only the start counts then.
                std::string tail = expected.substr(star + 1);
                EXPECT_TRUE(error->message.ends_with(tail)) << error->message;
            }
        }
    }
}

}  // namespace
}  // namespace tamsel::store
