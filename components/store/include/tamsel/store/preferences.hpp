#pragma once
// What the per-profile preference model learns from and what it produced: the per-feature counts
// that feedback keeps (with a revision that advances whenever one moves), frozen training datasets,
// trained models, and the append-only history of which model is active, changed only by a
// compare-and-swap. The store never looks inside a model's parameters or metrics.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/core/result.hpp"
#include "tamsel/core/words.hpp"
#include "tamsel/domain/feature.hpp"
#include "tamsel/json/value.hpp"
#include "tamsel/store/engine.hpp"
#include "tamsel/store/error.hpp"
#include "tamsel/store/stored_words.hpp"

namespace tamsel::store {

class Store;

struct FeatureCounts {
    std::uint64_t rejected = 0;
    std::uint64_t accepted = 0;
    std::uint64_t confirmed = 0;

    bool operator==(const FeatureCounts&) const = default;
};

// Signed changes of one feature's three counts.
struct CounterDelta {
    std::int64_t rejected = 0;
    std::int64_t accepted = 0;
    std::int64_t confirmed = 0;

    bool operator==(const CounterDelta&) const = default;
};

using CounterDeltas = std::map<domain::Feature, CounterDelta>;

// The feature a block's reason confirms.
[[nodiscard]] domain::Feature feature_of_reason(FeedbackReason reason) noexcept;

// What one event counts, times `sign` (+1 or -1): a block rejects each of its features and confirms
// its reason's feature; a fine accepts each of its features; an undo counts nothing itself.
[[nodiscard]] CounterDeltas feature_counter_deltas(FeedbackKind kind, const domain::FeatureSet& features,
                                                   std::optional<FeedbackReason> reason, int sign);

// Applies the deltas in feature order and advances the profile's revision once when any count moved.
[[nodiscard]] Result<void, StoreError> bump_preference_counters(Connection& connection,
                                                                std::string_view profile_id,
                                                                const CounterDeltas& deltas);

enum class ExampleLabel : std::uint8_t { Rejected = 0, Accepted = 1 };
constexpr auto enum_words(core::WordsOf<ExampleLabel>) {
    return core::word_table<ExampleLabel>("rejected", "accepted");
}

// One labelled example for the preference trainer: a block is rejected, a fine accepted.
struct TrainingExample {
    std::string event_id;
    ExampleLabel label = ExampleLabel::Rejected;
    domain::FeatureSet features;

    bool operator==(const TrainingExample&) const = default;
};

// The profile's revision read on the connection of an open transaction.
[[nodiscard]] Result<std::uint64_t, StoreError> preference_revision_in(Connection& connection,
                                                                       std::string_view profile_id);

// The examples of a profile together with the revision that describes exactly them.
struct TrainingSnapshot {
    std::vector<TrainingExample> examples;
    std::uint64_t preference_revision = 0;

    bool operator==(const TrainingSnapshot&) const = default;
};

struct TrainingDataset {
    std::string dataset_id;
    std::string profile_id;
    std::string format_version;
    std::vector<TrainingExample> examples;
    std::uint64_t preference_revision = 0;
    std::uint64_t created_at = 0;

    bool operator==(const TrainingDataset&) const = default;
};

struct DatasetSummary {
    std::string dataset_id;
    std::uint64_t preference_revision = 0;
    std::uint64_t created_at = 0;

    bool operator==(const DatasetSummary&) const = default;
};

struct NewPreferenceModel {
    std::string profile_id;
    std::string dataset_id;
    std::string trainer;
    std::string model_format;
    json::Value parameters;
    json::Value metrics;

    bool operator==(const NewPreferenceModel&) const = default;
};

struct PreferenceModel {
    std::string model_id;
    std::string profile_id;
    std::string dataset_id;
    std::string trainer;
    std::string model_format;
    json::Value parameters;
    json::Value metrics;
    std::uint64_t created_at = 0;

    bool operator==(const PreferenceModel&) const = default;
};

struct ModelActivation {
    std::int64_t activation_id = 0;
    std::optional<std::string> model_id;  // none: no model active from here on
    ActivationReason reason = ActivationReason::Promote;
    std::uint64_t activated_at = 0;

    bool operator==(const ModelActivation&) const = default;
};

// Counts of the profile's features, those whose three counts are all 0 left out.
[[nodiscard]] Result<std::map<domain::Feature, FeatureCounts>, StoreError> feature_counters_for_profile(
    Store& store, std::string_view profile_id);
// 0 before the profile's first counted feedback.
[[nodiscard]] Result<std::uint64_t, StoreError> preference_revision_for_profile(Store& store,
                                                                                std::string_view profile_id);

// Freezes a snapshot (see `training_snapshot_for_profile`) as a dataset under a new id.
[[nodiscard]] Result<TrainingDataset, StoreError> insert_training_dataset(Store& store,
                                                                          std::string_view profile_id,
                                                                          std::string_view format_version,
                                                                          const TrainingSnapshot& snapshot);
// The newest dataset; among datasets of the same second, the one of the highest revision.
[[nodiscard]] Result<std::optional<DatasetSummary>, StoreError> latest_training_dataset(
    Store& store, std::string_view profile_id);

[[nodiscard]] Result<PreferenceModel, StoreError> insert_preference_model(Store& store,
                                                                          const NewPreferenceModel& model);
[[nodiscard]] Result<std::optional<PreferenceModel>, StoreError> preference_model_by_id(
    Store& store, std::string_view model_id);

// Oldest first.
[[nodiscard]] Result<std::vector<ModelActivation>, StoreError> model_activations_for_profile(
    Store& store, std::string_view profile_id);
[[nodiscard]] Result<std::optional<std::string>, StoreError> active_preference_model_id(
    Store& store, std::string_view profile_id);
// What a reader of the learned state checks before it reads the counters or a model again: the
// profile's preference revision and its active model id, read together in one statement.
struct PreferenceVersion {
    std::uint64_t revision = 0;
    std::optional<std::string> active_model_id;

    bool operator==(const PreferenceVersion&) const = default;
};
[[nodiscard]] Result<PreferenceVersion, StoreError> preference_version_for_profile(
    Store& store, std::string_view profile_id);
// Makes `model_id` (none: no model) the active one, provided `expected` is active now; otherwise
// CONFLICT and nothing is written.
[[nodiscard]] Result<void, StoreError> activate_preference_model(Store& store, std::string_view profile_id,
                                                                 std::optional<std::string_view> expected,
                                                                 std::optional<std::string_view> model_id,
                                                                 ActivationReason reason);

}  // namespace tamsel::store
