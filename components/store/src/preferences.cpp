/*
 * Stores and reads what a profile's learned preferences consist of: feature counts with their
 * revision, training datasets, trained models and the history of which model was activated. A
 * snapshot is saved as a dataset, a model is saved with the id of its dataset, and a separate
 * activation step makes that model current. Activation only appends rows, and the row with the
 * highest activation_id decides the active model. Functions that take a Store check out their own
 * connection, while the ones ending in _in run on the caller's connection and so can join its
 * transaction.
 */
#include "tamsel/store/preferences.hpp"

#include <fmt/format.h>

#include "tamsel/json/error.hpp"
#include "tamsel/json/value.hpp"
#include "tamsel/json/writer.hpp"
#include "store_sql.hpp"
#include "tamsel/sql/connection.hpp"
#include "tamsel/store/schema_names.hpp"
#include "tamsel/store/store.hpp"
#include "tamsel/sql/transaction.hpp"
#include "tamsel/sql/values.hpp"

namespace tamsel::store {
namespace {

using Counters = db::PreferenceFeatureCounters;
using State = db::PreferenceState;
using Datasets = db::TrainingDatasets;
using Models = db::PreferenceModels;
using Activations = db::ModelActivations;

// Builds the text kept in the examples_json column: an array with one object per example, in
// snapshot order, holding event_id, label and features. Labels and features are written as words,
// so changing a word changes the stored format. An empty list gives an empty array.
std::string examples_json(const std::vector<TrainingExample>& examples) {
    std::string out;
    json::Writer w(out);
    w.begin_array();
    for (const TrainingExample& example : examples) {
        w.begin_object();
        w.key("event_id");
        w.string(example.event_id);
        w.key("label");
        w.string(core::word(example.label));
        w.key("features");
        w.begin_array();
        for (domain::Feature feature : example.features) w.string(core::word(feature));
        w.end_array();
        w.end_object();
    }
    w.end_array();
    return out;
}

std::string value_text(const json::Value& value) {
    std::string out;
    json::Writer w(out);
    json::write_value(w, value);
    return out;
}

// The text comes from a database column, so a parse failure is reported as corrupt storage and not
// as bad caller input.
Result<json::Value, StoreError> stored_value(std::string_view text) {
    auto value = json::parse_value(text);
    if (!value)
        return fail(
            StoreError::corrupt(fmt::format("unreadable stored JSON: {}", json::to_string(value.error()))));
    return std::move(*value);
}

// Two cases end in an empty result: the profile has no activation row, or its newest row carries
// no model. The outer optional from first() tells whether a row exists and the inner one whether
// its model_id is set; callers see them merged.
Result<std::optional<std::string>, StoreError> active_model_id_in(Connection& connection,
                                                                  std::string_view profile_id) {
    auto newest = TAMSEL_TRY(connection.first<std::optional<std::string>>(
        Select({Activations::model_id})
            .from(Activations::table)
            .where(eq(Activations::profile_id, SqlValue::text(profile_id)))
            .order_by(Activations::activation_id, Order::Desc)
            .limit(1)
            .build(),
        [](const Row& row) -> Result<std::optional<std::string>, StoreError> {
            return row.optional_text(0);
        }));
    if (!newest) return std::optional<std::string>();
    return std::move(*newest);
}

}  // namespace

// A profile without a state row has revision 0. bump_preference_counters inserts 1 on the first
// counted change, so 0 stands apart from each revision it writes.
Result<std::uint64_t, StoreError> preference_revision_in(Connection& connection,
                                                         std::string_view profile_id) {
    auto revision = TAMSEL_TRY(
        connection.first<std::int64_t>(Select({State::revision})
                                           .from(State::table)
                                           .where(eq(State::profile_id, SqlValue::text(profile_id)))
                                           .limit(1)
                                           .build(),
                                       [](const Row& row) { return row.int64(0); }));
    if (!revision) return std::uint64_t{0};
    return unsigned_from_column(*revision);
}

// The map holds only features with at least one non-zero count, so a missing key must be read as
// all zeros. A column that can't be converted makes the visitor return an error instead of
// skipping the row.
Result<std::map<domain::Feature, FeatureCounts>, StoreError> feature_counters_for_profile(
    Store& store, std::string_view profile_id) {
    auto connection = TAMSEL_TRY(store.checkout_connection());
    std::map<domain::Feature, FeatureCounts> counts;
    auto visit = [&](const Row& row) -> Result<void, StoreError> {
        auto feature = TAMSEL_TRY(word_from_column<Feature>(TAMSEL_TRY(row.text(0))));
        FeatureCounts c;
        c.rejected = TAMSEL_TRY(unsigned_from_column(TAMSEL_TRY(row.int64(1))));
        c.accepted = TAMSEL_TRY(unsigned_from_column(TAMSEL_TRY(row.int64(2))));
        c.confirmed = TAMSEL_TRY(unsigned_from_column(TAMSEL_TRY(row.int64(3))));
        // Rows can be all zero, for example after a count of 1 was taken back with -1; dropping
        // them makes such a feature look the same as one never counted.
        if (c != FeatureCounts{}) counts[feature] = c;
        return {};
    };
    TAMSEL_TRY(connection->for_each_row(
        Select({Counters::feature, Counters::rejected, Counters::accepted, Counters::confirmed})
            .from(Counters::table)
            .where(eq(Counters::profile_id, SqlValue::text(profile_id)))
            .build(),
        visit));
    return counts;
}

Result<std::uint64_t, StoreError> preference_revision_for_profile(Store& store, std::string_view profile_id) {
    auto connection = TAMSEL_TRY(store.checkout_connection());
    return preference_revision_in(*connection, profile_id);
}

// Returns the dataset as it was written, built from the arguments rather than read back. The id
// and the time are taken here, and the one clock value goes into both the row and the returned
// object.
Result<TrainingDataset, StoreError> insert_training_dataset(Store& store, std::string_view profile_id,
                                                            std::string_view format_version,
                                                            const TrainingSnapshot& snapshot) {
    TrainingDataset dataset{store.next_id(),   std::string(profile_id),      std::string(format_version),
                            snapshot.examples, snapshot.preference_revision, 0};
    const std::int64_t now = store.now();
    dataset.created_at = static_cast<std::uint64_t>(now);
    // Converted before the connection is checked out, so a revision that doesn't fit the column
    // type fails without touching the database.
    const auto revision = TAMSEL_TRY(to_db_integer(snapshot.preference_revision));

    std::int64_t rejected = 0;
    // The comparison adds 1 for each Rejected label and 0 otherwise. Each other label counts as
    // accepted through the subtraction below: 5 examples with 2 rejected store 5, 2 and 3.
    for (const TrainingExample& example : snapshot.examples)
        rejected += example.label == ExampleLabel::Rejected;
    const auto total = static_cast<std::int64_t>(snapshot.examples.size());

    auto connection = TAMSEL_TRY(store.checkout_connection());
    TAMSEL_TRY(connection->execute(
        Insert(Datasets::table)
            .values({entry(Datasets::dataset_id, SqlValue::text(dataset.dataset_id)),
                     entry(Datasets::profile_id, SqlValue::text(profile_id)),
                     entry(Datasets::format_version, SqlValue::text(format_version)),
                     entry(Datasets::preference_revision, SqlValue::big_int(revision)),
                     entry(Datasets::example_count, SqlValue::big_int(total)),
                     entry(Datasets::rejected_count, SqlValue::big_int(rejected)),
                     entry(Datasets::accepted_count, SqlValue::big_int(total - rejected)),
                     entry(Datasets::examples_json, SqlValue::text(examples_json(snapshot.examples))),
                     entry(Datasets::created_at, SqlValue::big_int(now))})
            .build()));
    return dataset;
}

// Loads only the id, revision and time, not the examples. Two datasets with the same created_at
// are told apart by the higher preference_revision. The result is empty when the profile has no
// dataset.
Result<std::optional<DatasetSummary>, StoreError> latest_training_dataset(Store& store,
                                                                          std::string_view profile_id) {
    auto connection = TAMSEL_TRY(store.checkout_connection());
    return connection->first<DatasetSummary>(
        Select({Datasets::dataset_id, Datasets::preference_revision, Datasets::created_at})
            .from(Datasets::table)
            .where(eq(Datasets::profile_id, SqlValue::text(profile_id)))
            .order_by(Datasets::created_at, Order::Desc)
            .order_by(Datasets::preference_revision, Order::Desc)
            .limit(1)
            .build(),
        [](const Row& row) -> Result<DatasetSummary, StoreError> {
            DatasetSummary summary;
            summary.dataset_id = TAMSEL_TRY(row.text(0));
            summary.preference_revision = TAMSEL_TRY(unsigned_from_column(TAMSEL_TRY(row.int64(1))));
            summary.created_at = time_from_column(TAMSEL_TRY(row.int64(2)));
            return summary;
        });
}

// Saves the model without activating it; activate_preference_model needs the returned model_id for
// that. Parameters and metrics are written as JSON text, which preference_model_by_id parses
// again.
Result<PreferenceModel, StoreError> insert_preference_model(Store& store, const NewPreferenceModel& model) {
    PreferenceModel stored{store.next_id(),    model.profile_id, model.dataset_id, model.trainer,
                           model.model_format, model.parameters, model.metrics,    0};
    const std::int64_t now = store.now();
    stored.created_at = static_cast<std::uint64_t>(now);
    auto connection = TAMSEL_TRY(store.checkout_connection());
    TAMSEL_TRY(connection->execute(
        Insert(Models::table)
            .values({entry(Models::model_id, SqlValue::text(stored.model_id)),
                     entry(Models::profile_id, SqlValue::text(model.profile_id)),
                     entry(Models::dataset_id, SqlValue::text(model.dataset_id)),
                     entry(Models::trainer, SqlValue::text(model.trainer)),
                     entry(Models::model_format, SqlValue::text(model.model_format)),
                     entry(Models::parameters_json, SqlValue::text(value_text(model.parameters))),
                     entry(Models::metrics_json, SqlValue::text(value_text(model.metrics))),
                     entry(Models::created_at, SqlValue::big_int(now))})
            .build()));
    return stored;
}

// An unknown id gives an empty optional, whereas a row whose parameters or metrics no longer parse
// gives a corrupt error. The lookup doesn't check the profile, so a caller that cares must compare
// profile_id itself.
Result<std::optional<PreferenceModel>, StoreError> preference_model_by_id(Store& store,
                                                                          std::string_view model_id) {
    auto connection = TAMSEL_TRY(store.checkout_connection());
    return connection->first<PreferenceModel>(
        Select({Models::profile_id, Models::dataset_id, Models::trainer, Models::model_format,
                Models::parameters_json, Models::metrics_json, Models::created_at})
            .from(Models::table)
            .where(eq(Models::model_id, SqlValue::text(model_id)))
            .limit(1)
            .build(),
        [&](const Row& row) -> Result<PreferenceModel, StoreError> {
            // The numbers below are positions in the Select list, so a column added or moved there
            // must be matched here. model_id isn't selected because the filter already fixes it.
            PreferenceModel model;
            model.model_id = std::string(model_id);
            model.profile_id = TAMSEL_TRY(row.text(0));
            model.dataset_id = TAMSEL_TRY(row.text(1));
            model.trainer = TAMSEL_TRY(row.text(2));
            model.model_format = TAMSEL_TRY(row.text(3));
            model.parameters = TAMSEL_TRY(stored_value(TAMSEL_TRY(row.text(4))));
            model.metrics = TAMSEL_TRY(stored_value(TAMSEL_TRY(row.text(5))));
            model.created_at = time_from_column(TAMSEL_TRY(row.int64(6)));
            return model;
        });
}

// Oldest first, by the same activation_id that active_model_id_in sorts on, so the last element is
// the active state. An element without a model_id records that no model was active from then on.
Result<std::vector<ModelActivation>, StoreError> model_activations_for_profile(Store& store,
                                                                               std::string_view profile_id) {
    auto connection = TAMSEL_TRY(store.checkout_connection());
    return connection->collect<ModelActivation>(
        Select({Activations::activation_id, Activations::model_id, Activations::reason,
                Activations::activated_at})
            .from(Activations::table)
            .where(eq(Activations::profile_id, SqlValue::text(profile_id)))
            .order_by(Activations::activation_id, Order::Asc)
            .build(),
        [](const Row& row) -> Result<ModelActivation, StoreError> {
            ModelActivation activation;
            activation.activation_id = TAMSEL_TRY(row.int64(0));
            activation.model_id = row.optional_text(1);
            activation.reason = TAMSEL_TRY(word_from_column<ActivationReason>(TAMSEL_TRY(row.text(2))));
            activation.activated_at = time_from_column(TAMSEL_TRY(row.int64(3)));
            return activation;
        });
}

Result<std::optional<std::string>, StoreError> active_preference_model_id(Store& store,
                                                                          std::string_view profile_id) {
    auto connection = TAMSEL_TRY(store.checkout_connection());
    return active_model_id_in(*connection, profile_id);
}

// Reads the revision and the active model in one statement, so both belong to the same state of
// the database. Two separate queries could pair an old revision with a model activated in between.
// The sort in the second subquery must stay in line with active_model_id_in, or the two would
// disagree about the active model.
Result<PreferenceVersion, StoreError> preference_version_for_profile(Store& store,
                                                                     std::string_view profile_id) {
    Statement statement;
    statement.sql("SELECT (")
        .append(Select({State::revision})
                    .from(State::table)
                    .where(eq(State::profile_id, SqlValue::text(profile_id)))
                    .limit(1)
                    .build())
        .sql("), (")
        .append(Select({Activations::model_id})
                    .from(Activations::table)
                    .where(eq(Activations::profile_id, SqlValue::text(profile_id)))
                    .order_by(Activations::activation_id, Order::Desc)
                    .limit(1)
                    .build())
        .sql(")");
    auto connection = TAMSEL_TRY(store.checkout_connection());
    auto version = TAMSEL_TRY(connection->first<PreferenceVersion>(
        statement, [](const Row& row) -> Result<PreferenceVersion, StoreError> {
            PreferenceVersion version;
            // A scalar subquery that finds no row yields NULL, so a profile with no state row
            // still produces a result row. The revision then keeps the default of
            // PreferenceVersion.
            if (auto revision = row.optional_int64(0))
                version.revision = TAMSEL_TRY(unsigned_from_column(*revision));
            version.active_model_id = row.optional_text(1);
            return version;
        }));
    return version.value_or(PreferenceVersion{});
}

// Changes the active model only if it is still the one the caller expects, where an empty expected
// means none. If two callers both saw model A and the first activates B, the second fails with a
// conflict instead of overwriting B. An empty model_id switches the profile to no model.
Result<void, StoreError> activate_preference_model(Store& store, std::string_view profile_id,
                                                   std::optional<std::string_view> expected,
                                                   std::optional<std::string_view> model_id,
                                                   ActivationReason reason) {
    // Read before the transaction starts, so a wait there isn't included in activated_at. Order
    // activations by activation_id, not by this time.
    const std::int64_t now = store.now();
    auto connection = TAMSEL_TRY(store.checkout_connection());
    return immediate_transaction(*connection, [&](Connection& c) -> Result<void, StoreError> {
        // The read has to happen inside the same transaction as the insert below; otherwise
        // another activation could land between the comparison and the write.
        auto current = TAMSEL_TRY(active_model_id_in(c, profile_id));
        if (current != expected) {
            return fail(StoreError::conflict(fmt::format(
                "the active model is {}, not {}", current.value_or("none"), expected.value_or("none"))));
        }
        if (model_id) {
            auto owner =
                TAMSEL_TRY(c.first<std::string>(Select({Models::profile_id})
                                                    .from(Models::table)
                                                    .where(eq(Models::model_id, SqlValue::text(*model_id)))
                                                    .limit(1)
                                                    .build(),
                                                [](const Row& row) { return row.text(0); }));
            // A model that doesn't exist and one that belongs to another profile give the same
            // error, so the message doesn't tell the caller which it was.
            if (!owner || *owner != profile_id) {
                return fail(StoreError::invalid(
                    fmt::format("model `{}` does not exist for this profile", *model_id)));
            }
        }
        // Switching off also adds a row, this time without a model. Leaving the row out would keep
        // the previous activation as the newest and its model active.
        std::optional<SqlValue> model;
        if (model_id) model = SqlValue::text(*model_id);
        TAMSEL_TRY(
            c.execute(Insert(Activations::table)
                          .values({entry(Activations::profile_id, SqlValue::text(profile_id)),
                                   optional_entry(Activations::model_id, std::move(model)),
                                   entry(Activations::reason, SqlValue::text(core::word(reason))),
                                   entry(Activations::activated_at, SqlValue::big_int(now))})
                          .build()));
        return {};
    });
}

}  // namespace tamsel::store
