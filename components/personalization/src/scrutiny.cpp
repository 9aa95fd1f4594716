/*
 * Judges the features found in a cascade's stage records and builds a review from one or two
 * findings: a count-based one from stored feedback counters and a logistic one when the active
 * model can be read. The state is fetched through a cache keyed by preference revision and active
 * model id, and the findings are then computed from that state without touching the store. One
 * elevated finding is enough to elevate the review. A store error ends the review, whereas
 * unreadable parameters or a damaged row only leave out the logistic finding.
 */
#include "tamsel/personalization/scrutiny.hpp"

#include <limits>
#include <utility>

#include "model_rows.hpp"
#include "tamsel/domain/decision.hpp"
#include "tamsel/observe/events.hpp"
#include "tamsel/domain/profile.hpp"

namespace tamsel::personalization {
namespace {

// The counting finding's threshold: a feature counts with a contribution of at least one.
constexpr double k_counting_threshold = 1.0;

// __int128 is not standard C++; the __extension__ marker keeps pedantic builds from warning about
// it.
__extension__ typedef __int128 Wide;

// Saturates at the int64 limits, because converting an out-of-range 128-bit value directly would
// wrap to an unrelated number.
std::int64_t clamp_to_i64(Wide v) {
    constexpr Wide lo = std::numeric_limits<std::int64_t>::min();
    constexpr Wide hi = std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(v < lo ? lo : (v > hi ? hi : v));
}

void report_unreadable(std::string text) {
    observe::emit_trainer_model_unreadable(
        observe::Cause{"personalization", "MODEL_UNREADABLE", std::nullopt, std::move(text)});
}

domain::ScrutinyFinding counting_finding(const ScrutinyState& state, const domain::FeatureSet& features) {
    domain::ScrutinyFinding finding;
    finding.method = std::string(k_counting_method);
    finding.threshold = k_counting_threshold;
    std::int64_t score = 0;
    for (domain::Feature feature : features) {
        // This feature neither lists a contribution nor raises the counting score; the logistic
        // finding does include it.
        if (feature == domain::Feature::NonsexualContext) continue;
        FeatureCounts counts;
        if (auto found = state.counters.find(feature); found != state.counters.end()) counts = found->second;
        // Rejections and weighted confirmations count for, acceptances against: 5 rejected, 2
        // confirmed at weight 3 and 4 accepted give 5 + 6 - 4 = 7. Widening first lets the result
        // go below zero instead of wrapping when acceptances dominate.
        const std::int64_t contribution = clamp_to_i64(
            Wide(counts.rejected) + Wide(state.counting.confirmed_weight) * Wide(counts.confirmed) -
            Wide(counts.accepted));
        finding.contributions.push_back({feature, static_cast<double>(contribution)});
        const std::uint64_t least = feature == domain::Feature::BroadNsfw ? state.counting.min_rejected_broad
                                                                          : state.counting.min_rejected;
        // The contribution is already listed; this condition only decides whether it counts. With
        // a contribution of 7 but 5 rejections against a minimum of 6, the score stays unchanged.
        // Contributions are whole numbers, so a positive one is at least 1 and the elevated flag
        // agrees with the reported threshold.
        if (counts.rejected >= least && contribution > 0) {
            score = clamp_to_i64(Wide(score) + Wide(contribution));
            finding.elevated = true;
        }
    }
    finding.score = static_cast<double>(score);
    return finding;
}

domain::ScrutinyFinding logistic_finding(const LogisticModel& model, const domain::FeatureSet& features) {
    domain::ScrutinyFinding finding;
    finding.method = std::string(k_logistic_method);
    // Weights are indexed by the numeric value of the feature, so the order of the enumerators is
    // part of the model's meaning. The bias enters the score but is not listed as a contribution.
    for (domain::Feature feature : features)
        finding.contributions.push_back({feature, model.weights[static_cast<std::size_t>(feature)]});
    finding.score = logistic_score(model, features);
    finding.threshold = model.threshold;
    finding.elevated = logistic_elevated(model, features);
    return finding;
}

// Counters are loaded in every case. The model stays empty without an id, for an id whose row does
// not exist, and for an unreadable row; only the unreadable row is reported.
Result<std::shared_ptr<const ScrutinyState>, store::StoreError> build_state(
    store::Store& store, std::string_view profile, const std::optional<std::string>& id) {
    auto state = std::make_shared<ScrutinyState>();
    state->counters = TAMSEL_TRY(store::feature_counters_for_profile(store, profile));
    if (id) {
        const ModelRowRead read = TAMSEL_TRY(read_model_row(store, *id));
        if (read.row)
            state->model = load_active_preference_model(*read.row);
        else if (read.damaged)
            report_unreadable(*read.damaged);
    }
    return std::shared_ptr<const ScrutinyState>(std::move(state));
}

}  // namespace

// Turns refused parameters into an empty result after reporting the reason, so callers need to
// handle only the presence or absence of a model.
std::optional<LogisticModel> load_active_preference_model(const store::PreferenceModel& row) {
    auto model = logistic_model_from_value(row.parameters);
    if (model) return std::move(*model);
    report_unreadable(to_string(model.error()));
    return std::nullopt;
}

Result<std::shared_ptr<const ScrutinyState>, store::StoreError> current_scrutiny_state(ScrutinyCache& cache,
                                                                                       store::Store& store) {
    const std::string_view profile = domain::default_profile_id();
    // The revision and the active id in one read, before the cache lock.
    const store::PreferenceVersion version =
        TAMSEL_TRY(store::preference_version_for_profile(store, profile));
    // The callback refers to local variables, so the cache has to run it before state_for returns
    // and must not keep it.
    return cache.state_for(version.revision, version.active_model_id,
                           [&] { return build_state(store, profile, version.active_model_id); });
}

domain::ScrutinyReview scrutiny_review_of_features(const ScrutinyState& state,
                                                   const domain::FeatureSet& features) {
    domain::ScrutinyReview review;
    // The counting finding comes first in every review, even for an empty feature set, where it
    // scores 0 and is not elevated.
    review.findings.push_back(counting_finding(state, features));
    if (state.model) review.findings.push_back(logistic_finding(*state.model, features));
    bool elevated = false;
    for (const domain::ScrutinyFinding& finding : review.findings) elevated = elevated || finding.elevated;
    review.outcome = elevated ? domain::ScrutinyOutcome::Elevated : domain::ScrutinyOutcome::Normal;
    return review;
}

domain::ScrutinyReview review_stages(const ScrutinyState& state,
                                     std::span<const domain::StageRecord> stages) {
    return scrutiny_review_of_features(state, domain::stage_features(stages));
}

domain::PortResult<domain::ScrutinyReview> scrutiny_port_review(store::Store& store, ScrutinyCache& cache,
                                                                std::span<const domain::StageRecord> stages) {
    auto state = current_scrutiny_state(cache, store);
    // Whatever the store error was, the port reports one fixed text and the detail is dropped
    // here.
    if (!state) return fail(domain::PortError{std::string(k_review_unreadable)});
    return review_stages(**state, stages);
}

domain::PortResult<domain::ScrutinyReview> StoreScrutinyPort::review(
    const domain::CascadeInput& /*input*/, std::span<const domain::StageRecord> stages) {
    return scrutiny_port_review(m_store, *m_cache, stages);
}

}  // namespace tamsel::personalization
