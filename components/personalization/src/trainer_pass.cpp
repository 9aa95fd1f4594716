/*
 * Carries out one trainer pass, from stored feedback to a possible change of the active model.
 * Inexpensive counts decide whether the pass is due; only then is the active model loaded and a
 * candidate trained against it. The dataset is stored before the candidate, whose row refers to
 * it, and the candidate is activated only if its gates passed. An active model that cannot be read
 * is rolled back along the activation history before training starts.
 */
#include <utility>
#include <vector>

#include "model_rows.hpp"
#include "tamsel/observe/events.hpp"
#include "tamsel/personalization/service.hpp"
#include "tamsel/domain/profile.hpp"
#include "tamsel/store/feedback.hpp"
#include "tamsel/store/preferences.hpp"

namespace tamsel::personalization {
namespace {

using store::StoreError;
using store::StoreErrorCode;

// The replaced member names the model that was active during training, even if the candidate is
// rejected and replaces nothing; it is null when there was none.
json::Value metrics_of(const TrainingRun& run, const std::optional<ActiveModel>& replaced) {
    auto u64 = [](std::uint64_t v) { return json::Value::number(json::Number::of_u64(v)); };
    std::vector<json::Member> members;
    members.push_back({"evaluation_examples", u64(run.evaluation_examples)});
    members.push_back({"gates", gate_report_to_value(run.report)});
    members.push_back({"passed", json::Value::boolean(run.report.passed())});
    members.push_back({"replaced", replaced ? json::Value::string(replaced->model_id) : json::Value::null()});
    members.push_back({"train_examples", u64(run.train_examples)});
    return json::Value::object(std::move(members));
}

}  // namespace

// Returns false without writing when no model is active. Otherwise it activates what preceded the
// current model's latest promotion, or no model if nothing did.
Result<bool, StoreError> PersonalizationService::roll_back_active_model() {
    const std::string_view profile = domain::default_profile_id();
    const auto history = TAMSEL_TRY(store::model_activations_for_profile(m_store, profile));
    if (history.empty() || !history.back().model_id) return false;
    const std::string current = *history.back().model_id;
    std::optional<std::string> target;
    // Only promotions count, so a rollback never leads forward again. For promote A, promote B,
    // rollback to A, the current model is A and its promotion is the first entry; the target stays
    // empty instead of becoming B.
    for (std::size_t i = history.size(); i-- > 0;) {
        const store::ModelActivation& entry = history[i];
        if (entry.reason != store::ActivationReason::Promote || entry.model_id != current) continue;
        if (i > 0) target = history[i - 1].model_id;
        break;
    }
    // The current id is passed as the expected active model. If another writer changed it
    // meanwhile, the conflict goes up as an error and fails the pass, unlike a conflict during
    // promotion.
    TAMSEL_TRY(store::activate_preference_model(m_store, profile, current, target,
                                                store::ActivationReason::Rollback));
    return true;
}

Result<std::optional<ActiveModel>, StoreError> PersonalizationService::load_active_model_for_training() {
    const std::string_view profile = domain::default_profile_id();
    // Each round can discard one unreadable model and look at the one before it; the bound keeps a
    // long damaged history from holding up the pass. Running out of attempts gives the same empty
    // result as having no active model.
    for (int attempt = 0; attempt < k_max_active_model_attempts; ++attempt) {
        const auto id = TAMSEL_TRY(store::active_preference_model_id(m_store, profile));
        if (!id) return std::optional<ActiveModel>();
        const ModelRowRead read = TAMSEL_TRY(read_model_row(m_store, *id));
        // A missing row, a damaged row and refused parameters all lead to the rollback below.
        if (read.row) {
            auto model = logistic_model_from_value(read.row->parameters);
            if (model) return std::optional<ActiveModel>(ActiveModel{*id, *model});
        }
        observe::emit_trainer_rolled_back();
        TAMSEL_TRY(roll_back_active_model());
    }
    return std::optional<ActiveModel>();
}

Result<PassOutcome, StoreError> PersonalizationService::trainer_pass() {
    const std::string_view profile = domain::default_profile_id();
    const std::int64_t started = now_seconds();

    // The cheap numbers first; the feedback itself is read only when they moved.
    const std::uint64_t feedback_count =
        TAMSEL_TRY(store::feedback_event_count_for_profile(m_store, profile));
    const std::uint64_t revision = TAMSEL_TRY(store::preference_revision_for_profile(m_store, profile));
    const auto latest = TAMSEL_TRY(store::latest_training_dataset(m_store, profile));
    std::optional<store::TrainingSnapshot> snapshot;
    // The memo spares rereading the feedback while neither number has moved. It records the
    // snapshot's own revision, because the store may have advanced since the revision was read
    // above.
    if (!m_memo || m_memo->revision != revision || m_memo->feedback_count != feedback_count) {
        snapshot = TAMSEL_TRY(store::training_snapshot_for_profile(m_store, profile));
        m_memo =
            CountsMemo{snapshot->preference_revision, feedback_count, informative_counts(snapshot->examples)};
    }

    DueInput due;
    if (latest) {
        const auto created = static_cast<std::int64_t>(latest->created_at);
        // A dataset dated later than now, as after the clock was set back, counts as just created;
        // an unsigned difference would wrap to a huge age.
        due.since_last_dataset = started > created ? static_cast<std::uint64_t>(started - created) : 0;
    }
    due.rejected = m_memo->counts.rejected;
    due.accepted = m_memo->counts.accepted;
    due.protection_paused = m_pause && m_pause();
    // Compared with the revision of the last stored dataset, so the same feedback is not trained
    // on again once a dataset has been made from it.
    due.changed = !latest || latest->preference_revision != revision;
    if (!pass_is_due(m_config.schedule, due, *m_probe))
        return PassOutcome{PassOutcomeKind::NotDue, std::nullopt};

    // Loaded only after the due check, since this call may write a rollback.
    const auto active = TAMSEL_TRY(load_active_model_for_training());
    if (!snapshot) snapshot = TAMSEL_TRY(store::training_snapshot_for_profile(m_store, profile));
    auto run = train_and_evaluate(snapshot->examples, active ? &active->model : nullptr, m_config.trainer,
                                  m_config.gates, [&] { return pass_should_stop(started); });
    // Nothing from this run has been stored yet, so an interrupted pass does not restart the
    // interval and can be due again at the next wakeup.
    if (!run) {
        const auto kind = run.error() == TrainerStop::Interrupted ? PassOutcomeKind::Interrupted
                                                                  : PassOutcomeKind::TooFewExamples;
        return PassOutcome{kind, std::nullopt};
    }

    // Stored whether or not the gates passed: this row supplies the age and revision that the next
    // due check compares against.
    const auto dataset =
        TAMSEL_TRY(store::insert_training_dataset(m_store, profile, k_dataset_format, *snapshot));
    auto parameters = logistic_model_to_value(run->model);
    if (!parameters) return fail(StoreError::invalid(std::move(parameters.error())));
    store::NewPreferenceModel candidate{std::string(profile),        dataset.dataset_id,
                                        std::string(k_trainer_name), std::string(k_model_format),
                                        std::move(*parameters),      metrics_of(*run, active)};
    const auto stored = TAMSEL_TRY(store::insert_preference_model(m_store, candidate));

    // The rejected candidate keeps its row and metrics, and its id is returned, but it is not
    // activated.
    if (!run->report.passed()) {
        observe::emit_trainer_candidate_rejected();
        return PassOutcome{PassOutcomeKind::Rejected, stored.model_id};
    }
    // Promotion is conditional on the model that the candidate was compared with still being
    // active; empty means that none is expected.
    std::optional<std::string_view> expected;
    if (active) expected = active->model_id;
    auto promoted = store::activate_preference_model(m_store, profile, expected, stored.model_id,
                                                     store::ActivationReason::Promote);
    if (!promoted) {
        // Someone else changed the active model during training. That is an ordinary outcome, not
        // a failure, and the candidate stays stored but inactive.
        if (promoted.error().code == StoreErrorCode::Conflict)
            return PassOutcome{PassOutcomeKind::Raced, stored.model_id};
        return fail(std::move(promoted.error()));
    }
    observe::emit_trainer_applied();
    return PassOutcome{PassOutcomeKind::Promoted, stored.model_id};
}

}  // namespace tamsel::personalization
