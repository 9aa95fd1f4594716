/*
 * Turns one piece of feedback into per-feature count changes and writes them to a profile's
 * counter rows. feature_counter_deltas builds the changes in memory and bump_preference_counters
 * stores them, raising the profile's revision once when at least one change was non-zero. Both
 * work without a transaction of their own, so a caller that needs counters and revision to move
 * together must supply one around the connection.
 */
#include "store_sql.hpp"
#include "tamsel/sql/connection.hpp"
#include "tamsel/store/preferences.hpp"
#include "tamsel/store/schema_names.hpp"

namespace tamsel::store {
namespace {

using Counters = db::PreferenceFeatureCounters;
using State = db::PreferenceState;

// Used only for the values of a new row. A delta of -1 with no stored row inserts 0, while the
// update branch adds the raw delta, so a stored 3 becomes 2.
std::int64_t at_least_zero(std::int64_t delta) { return delta < 0 ? 0 : delta; }

}  // namespace

domain::Feature feature_of_reason(FeedbackReason reason) noexcept {
    switch (reason) {
        case FeedbackReason::Pornography:
            return domain::Feature::PornographicContent;
        case FeedbackReason::PornographyPromotion:
            return domain::Feature::AdultContentPromotion;
        case FeedbackReason::SexualizedClothing:
            return domain::Feature::SexualizedClothing;
        case FeedbackReason::SexualizedBehavior:
            return domain::Feature::SuggestiveActs;
    }
    // Reached when the reason matches no case above; it then counts like Pornography.
    return domain::Feature::PornographicContent;
}

// The sign is multiplied into nothing else than the step: +1 records feedback, -1 takes the same
// feedback back. A Block with feature SuggestiveActs and reason SexualizedBehavior yields one
// entry with rejected 1 and confirmed 1.
CounterDeltas feature_counter_deltas(FeedbackKind kind, const domain::FeatureSet& features,
                                     std::optional<FeedbackReason> reason, int sign) {
    CounterDeltas deltas;
    switch (kind) {
        case FeedbackKind::Block:
            for (domain::Feature feature : features) deltas[feature].rejected += sign;
            if (reason) deltas[feature_of_reason(*reason)].confirmed += sign;
            break;
        case FeedbackKind::Fine:
            for (domain::Feature feature : features) deltas[feature].accepted += sign;
            break;
        // Undo gives an empty result, which bump_preference_counters treats as nothing to write.
        case FeedbackKind::Undo:
            break;
    }
    return deltas;
}

Result<void, StoreError> bump_preference_counters(Connection& connection, std::string_view profile_id,
                                                  const CounterDeltas& deltas) {
    bool counted = false;
    for (const auto& [feature, delta] : deltas) {
        if (delta == CounterDelta{}) continue;
        TAMSEL_TRY(connection.execute(
            Insert(Counters::table)
                .values({entry(Counters::profile_id, SqlValue::text(profile_id)),
                         entry(Counters::feature, SqlValue::text(core::word(feature))),
                         entry(Counters::rejected, SqlValue::big_int(at_least_zero(delta.rejected))),
                         entry(Counters::accepted, SqlValue::big_int(at_least_zero(delta.accepted))),
                         entry(Counters::confirmed, SqlValue::big_int(at_least_zero(delta.confirmed)))})
                .on_conflict({Counters::profile_id, Counters::feature})
                .do_update({increment(Counters::rejected, delta.rejected),
                            increment(Counters::accepted, delta.accepted),
                            increment(Counters::confirmed, delta.confirmed)})
                .build()));
        counted = true;
    }
    // Without this exit, a call with only zero deltas would raise the revision although the counts
    // stayed the same.
    if (!counted) return {};
    TAMSEL_TRY(connection.execute(Insert(State::table)
                                      .values({entry(State::profile_id, SqlValue::text(profile_id)),
                                               entry(State::revision, SqlValue::big_int(1))})
                                      .on_conflict({State::profile_id})
                                      .do_update({increment(State::revision, 1)})
                                      .build()));
    return {};
}

}  // namespace tamsel::store
