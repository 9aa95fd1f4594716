#pragma once
// The cascade's last stage: before it allows an image, it asks whether this user would rather
// not see images with the features the stages so far found. Two methods judge, and either one
// elevates: "counting-v1" over the per-feature feedback counters, always, and "logistic-v1", the
// preference model, while one is active. The review can only tighten a decision.
//
// The counters and the active model are read from the store only when the preference revision or
// the active model id changed; in between every review shares one immutable state.
//
//     auto cache = std::make_shared<ScrutinyCache>();          // one per daemon
//     ports.scrutiny = std::make_shared<StoreScrutinyPort>(store, cache);

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tamsel/core/result.hpp"
#include "tamsel/domain/cascade_input.hpp"
#include "tamsel/domain/feature.hpp"
#include "tamsel/domain/ports.hpp"
#include "tamsel/domain/readings.hpp"
#include "tamsel/domain/stage.hpp"
#include "tamsel/personalization/logistic.hpp"
#include "tamsel/store/error.hpp"
#include "tamsel/store/preferences.hpp"
#include "tamsel/store/store.hpp"

namespace tamsel::personalization {

inline constexpr std::string_view k_counting_method = "counting-v1";
inline constexpr std::string_view k_logistic_method = "logistic-v1";
// What the cascade records when the personalization state cannot be read.
inline constexpr std::string_view k_review_unreadable = "personalization could not be read";

// The counting finding's threshold is fixed at 1: a feature counts once its contribution is positive.
struct CountingParams {
    std::uint64_t min_rejected = 3;        // rejections before a feature can count
    std::uint64_t min_rejected_broad = 8;  // the same for broad_nsfw
    std::int64_t confirmed_weight = 2;     // of a confirmed rejection

    bool operator==(const CountingParams&) const = default;
};

using store::FeatureCounts;

// Immutable once built; shared by every review that started with it.
struct ScrutinyState {
    std::optional<LogisticModel> model;  // the active model, when it could be read
    CountingParams counting;
    std::map<domain::Feature, FeatureCounts> counters;  // features without a row count zeros

    bool operator==(const ScrutinyState&) const = default;
};

// The last state built, with the revision and active model id it was built for. One per daemon;
// safe to share between decision threads.
class ScrutinyCache {
public:
    // The state for `revision` and `model_id`: the cached one when both match, else the result of
    // `build` (which then replaces it). A failed build leaves the cache as it was.
    template <class Build>
    Result<std::shared_ptr<const ScrutinyState>, store::StoreError> state_for(
        std::uint64_t revision, const std::optional<std::string>& model_id, Build&& build);

private:
    struct Entry {
        std::uint64_t revision = 0;
        std::optional<std::string> model_id;
        std::shared_ptr<const ScrutinyState> state;
    };
    std::mutex m_mutex;
    std::optional<Entry> m_entry;  // none until the first build
};

// The state for the default profile: one small read (revision and active model id), then the
// counters and the model only when either changed. An active model that cannot be read leaves
// counting alone and is logged as trainer.model_unreadable once per rebuild.
[[nodiscard]] Result<std::shared_ptr<const ScrutinyState>, store::StoreError> current_scrutiny_state(
    ScrutinyCache& cache, store::Store& store);

// The model of a stored row, or none (logged as trainer.model_unreadable) when its parameters are
// refused.
[[nodiscard]] std::optional<LogisticModel> load_active_preference_model(const store::PreferenceModel& row);

// The findings: counting first, then the model's when one is active. Never empty.
[[nodiscard]] domain::ScrutinyReview scrutiny_review_of_features(const ScrutinyState& state,
                                                                 const domain::FeatureSet& features);
// The review of the features that the stage records point to.
[[nodiscard]] domain::ScrutinyReview review_stages(const ScrutinyState& state,
                                                   std::span<const domain::StageRecord> stages);

// The cascade's scrutiny port over the store and the daemon's cache. The cascade input is not used.
[[nodiscard]] domain::PortResult<domain::ScrutinyReview> scrutiny_port_review(
    store::Store& store, ScrutinyCache& cache, std::span<const domain::StageRecord> stages);

class StoreScrutinyPort final : public domain::ScrutinyPort {
public:
    StoreScrutinyPort(store::Store store, std::shared_ptr<ScrutinyCache> cache)
        : m_store(std::move(store)), m_cache(std::move(cache)) {}

    [[nodiscard]] domain::PortResult<domain::ScrutinyReview> review(
        const domain::CascadeInput& input, std::span<const domain::StageRecord> stages) override;

private:
    store::Store m_store;
    std::shared_ptr<ScrutinyCache> m_cache;
};

template <class Build>
Result<std::shared_ptr<const ScrutinyState>, store::StoreError> ScrutinyCache::state_for(
    std::uint64_t revision, const std::optional<std::string>& model_id, Build&& build) {
    // Held through any rebuild, so that concurrent reviews that find the cache stale rebuild it once.
    std::lock_guard lock(m_mutex);
    if (m_entry && m_entry->revision == revision && m_entry->model_id == model_id) return m_entry->state;
    std::shared_ptr<const ScrutinyState> state = TAMSEL_TRY(build());
    m_entry = Entry{revision, model_id, state};
    return state;
}

}  // namespace tamsel::personalization
