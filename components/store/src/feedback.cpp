/*
 * Records feedback events and carries out what they imply for manual overrides, safe marks and
 * preference counters. A request enters through `record_feedback` and runs in `apply_feedback`
 * inside one transaction: a known idempotency key replays the stored event, and otherwise the
 * event is inserted, its effects applied and the row read back. An undo is an event of its own
 * that works from the stored target rather than from anything in the request. The training
 * functions read a profile's events back and leave out undos and whatever they undid.
 */
#include "tamsel/store/feedback.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "feedback_rows.hpp"
#include "store_sql.hpp"
#include "tamsel/sql/connection.hpp"
#include "tamsel/store/schema_names.hpp"
#include "tamsel/sql/transaction.hpp"
#include "tamsel/sql/values.hpp"
#include "tamsel/store/epoch.hpp"
#include "tamsel/store/preferences.hpp"
#include "tamsel/store/safe_marks.hpp"
#include "tamsel/store/store.hpp"
#include "tamsel/domain/subject_url.hpp"
#include "tamsel/store/url_forms.hpp"

namespace tamsel::store {
namespace {

// Used both for an id that does not exist and for an event of another profile, so the message does
// not tell the two apart.
StoreError unknown_event(std::string_view event_id) {
    return StoreError::invalid(fmt::format("unknown feedback event `{}`", event_id));
}

StoreError already_undone(std::string_view event_id) {
    return StoreError::conflict(fmt::format("feedback event `{}` was already undone", event_id));
}

// Whether a stored event records the same feedback as the request under its key. A block sent
// again without a reason matches a block whose reason was set later.
Result<bool, StoreError> is_same_feedback_request(const FeedbackEvent& stored, const FeedbackInput& input) {
    if (const auto* block = std::get_if<BlockFeedback>(&input.action)) {
        if (stored.kind != FeedbackKind::Block) return false;
        // The request's subject goes through the same conversion that `apply_feedback` uses before
        // inserting, so both sides are compared in stored form.
        auto subject = TAMSEL_TRY(stored_feedback_subject(block->subject));
        return stored.subject == subject && (!block->reason || block->reason == stored.reason);
    }
    if (const auto* fine = std::get_if<FineFeedback>(&input.action)) {
        if (stored.kind != FeedbackKind::Fine) return false;
        auto subject = TAMSEL_TRY(stored_feedback_subject(fine->subject));
        return stored.subject == subject;
    }
    const auto& undo = std::get<UndoFeedback>(input.action);
    // No check of the kind is needed: `apply_feedback` sets `undoes_event_id` only on undos, and
    // an empty optional never equals a string.
    return stored.undoes_event_id == undo.target_event_id;
}

bool names_subject(const std::vector<OverrideSubject>& subjects, const OverrideSubject& subject) {
    return std::find(subjects.begin(), subjects.end(), subject) != subjects.end();
}

// Takes back the blocks that the undone hide set. A subject that a later hide of the same picture,
// still standing, names stays blocked and passes to that hide, so that undoing it lifts it then.
Result<void, StoreError> lift_blocks_of_undone(Connection& c, const FeedbackEvent& target,
                                               std::string_view undo_event_id, std::int64_t now) {
    // Only blocks yield subjects, so undoing a fine event ends here.
    auto subjects = override_subjects_of_event(target.kind, target.subject);
    if (subjects.empty()) return {};
    std::optional<std::vector<StandingBlock>> later;  // read once, when first needed
    for (const OverrideSubject& subject : subjects) {
        auto source = TAMSEL_TRY(override_source_event(c, subject));
        // An override that now names a different source event is not this hide's to lift.
        if (source != target.event_id) continue;
        if (!later) later = TAMSEL_TRY(later_hides_of_picture(c, target));
        const std::string* heir = nullptr;
        for (const StandingBlock& block : *later) {
            if (names_subject(block.subjects, subject)) {
                // The pointer reaches into `later`, which is filled once and not changed
                // afterwards, so it stays valid until it is used below.
                heir = &block.event_id;
                break;
            }
        }
        // Say hide A set overrides on a digest and on a page, and a later hide B names only the
        // digest. Undoing A hands the digest to B and removes the page override; undoing B later
        // then finds itself as the source and can lift the digest.
        if (heir) {
            TAMSEL_TRY(repoint_manual_override(c, subject, *heir));
        } else {
            TAMSEL_TRY(remove_manual_override(c, subject, undo_event_id, now));
        }
    }
    return {};
}

// Must run inside a transaction, since the event, its overrides and its counters are written by
// separate statements. The flag in the outcome is true for a replay and false for a newly recorded
// event.
Result<FeedbackOutcome, StoreError> apply_feedback(Store& store, Connection& c, const FeedbackInput& input,
                                                   std::int64_t now) {
    // The key is looked up within the profile before anything is written, so a request sent twice
    // neither adds a second event nor counts twice.
    if (auto stored =
            TAMSEL_TRY(feedback_event_by_idempotency_key(c, input.profile_id, input.idempotency_key))) {
        if (!TAMSEL_TRY(is_same_feedback_request(*stored, input))) {
            return fail(StoreError::conflict(fmt::format(
                "idempotency key `{}` was already used for a different request", input.idempotency_key)));
        }
        // A replay returns the event as it is stored now, with the current policy revision rather
        // than the one from when it was first recorded.
        return FeedbackOutcome{std::move(*stored), TAMSEL_TRY(read_policy_revision(c)), true};
    }

    FeedbackEvent event;
    event.profile_id = input.profile_id;
    event.idempotency_key = input.idempotency_key;
    event.created_at = static_cast<std::uint64_t>(now);
    if (const auto* block = std::get_if<BlockFeedback>(&input.action)) {
        event.kind = FeedbackKind::Block;
        event.subject = TAMSEL_TRY(stored_feedback_subject(block->subject));
        event.reason = block->reason;
    } else if (const auto* fine = std::get_if<FineFeedback>(&input.action)) {
        event.kind = FeedbackKind::Fine;
        event.subject = TAMSEL_TRY(stored_feedback_subject(fine->subject));
    } else {
        const std::string& target_id = std::get<UndoFeedback>(input.action).target_event_id;
        auto target = TAMSEL_TRY(feedback_event_by_id(c, target_id));
        if (!target || target->profile_id != input.profile_id) return fail(unknown_event(target_id));
        if (target->kind == FeedbackKind::Undo) {
            return fail(StoreError::invalid("an undo cannot itself be undone; send the feedback again"));
        }
        // One undo per event: a second would subtract the same counter deltas again.
        if (TAMSEL_TRY(undo_of_feedback_event(c, target_id))) return fail(already_undone(target_id));
        event.kind = FeedbackKind::Undo;
        // The undo event carries its target's subject. The move empties `target`, which is why the
        // target is read again below before its blocks are lifted.
        event.subject = std::move(target->subject);
        event.undoes_event_id = target_id;
    }
    // The id is drawn only once the request has passed its checks, and before the overrides are
    // written, because they name this event as their source.
    event.event_id = store.next_id();
    TAMSEL_TRY(insert_feedback_event_row(c, event));

    CounterDeltas deltas;
    if (event.kind == FeedbackKind::Undo) {
        auto target = TAMSEL_TRY(feedback_event_by_id(c, *event.undoes_event_id));
        if (!target) return fail(StoreError::corrupt("reversed feedback event vanished"));
        TAMSEL_TRY(lift_blocks_of_undone(c, *target, event.event_id, now));
        // The deltas are built from the reason the target holds now, so one set later through
        // `set_feedback_reason` is what gets reversed.
        deltas = feature_counter_deltas(target->kind, target->subject.features, target->reason, -1);
        // A cached block may no longer hold; advancing here means a retried undo, which replays,
        // can never leave the add-on without the advance.
        TAMSEL_TRY(advance_block_generation(c));
    } else {
        // For a fine event the list is empty and no override is written.
        for (const OverrideSubject& subject : override_subjects_of_event(event.kind, event.subject)) {
            TAMSEL_TRY(add_manual_override(c, subject, event.event_id, now));
        }
        if (event.kind == FeedbackKind::Block) {
            TAMSEL_TRY(remove_safe_marks_of_hidden_image(c, event.subject.media_sha256,
                                                         event.subject.media_url));
        }
        deltas = feature_counter_deltas(event.kind, event.subject.features, event.reason, +1);
    }
    TAMSEL_TRY(bump_preference_counters(c, input.profile_id, deltas));

    // Reading the row back makes the first answer show the event in the same stored form that a
    // replay would return.
    auto recorded = TAMSEL_TRY(feedback_event_by_id(c, event.event_id));
    if (!recorded) return fail(StoreError::corrupt("feedback event vanished"));
    return FeedbackOutcome{std::move(*recorded), TAMSEL_TRY(read_policy_revision(c)), false};
}

// A read transaction: every statement of `body` sees the same committed state.
template <class F>
auto read_transaction(Connection& connection, F&& body) -> std::invoke_result_t<F, Connection&> {
    TAMSEL_TRY(connection.execute_script("BEGIN"));
    // The result is held rather than returned at once, so the transaction is ended even when
    // `body` reports an error. If ending it fails, that error replaces the result.
    auto result = std::forward<F>(body)(connection);
    auto ended = connection.rollback();  // nothing was written; ending the read is all that is left
    if (!ended) return fail(std::move(ended).error());
    return result;
}

}  // namespace

// Lists what a block covers, from the exact digest to the near-duplicate hash. Recording a block
// and undoing it both derive the list from the event, so a changed rule here would make an undo
// miss overrides that older events had set. With a usable media and page address, a hash and no
// content item, the list has four entries: digest, media address, image on page, near duplicate.
std::vector<OverrideSubject> override_subjects_of_event(FeedbackKind kind, const FeedbackSubject& subject) {
    std::vector<OverrideSubject> subjects;
    if (kind != FeedbackKind::Block) return subjects;
    subjects.push_back({domain::ExactMedia{subject.media_sha256}});
    auto media = domain::normalize_media_url(subject.media_url);
    if (media) subjects.push_back({domain::MediaUrl{*media}});
    // An empty id counts as none; otherwise all items stored with an empty id would share one
    // override.
    if (subject.content_item_id && !subject.content_item_id->empty()) {
        subjects.push_back({domain::ContentItem{*subject.content_item_id}});
    }
    // This subject needs both addresses, so it is left out when either one fails to normalise.
    if (media) {
        if (auto page = domain::normalize_page_url(subject.page_url)) {
            subjects.push_back({domain::ImageOnPage{*media, *page}});
        }
    }
    if (subject.perceptual_hash) subjects.push_back({domain::NearDuplicate{*subject.perceptual_hash}});
    return subjects;
}

// Two passes make the order of events irrelevant: all undone ids are known before the first
// example is built. For block A, fine B and an undo of A, the result is the single example B,
// labelled Accepted.
std::vector<TrainingExample> build_training_examples(const std::vector<FeedbackEvent>& events) {
    // The views point into the strings of `events`, which outlives the set.
    std::set<std::string_view> undone;
    for (const FeedbackEvent& event : events) {
        if (event.undoes_event_id) undone.insert(*event.undoes_event_id);
    }
    std::vector<TrainingExample> examples;
    for (const FeedbackEvent& event : events) {
        if (event.kind == FeedbackKind::Undo || undone.contains(event.event_id)) continue;
        examples.push_back(
            {event.event_id,
             event.kind == FeedbackKind::Block ? ExampleLabel::Rejected : ExampleLabel::Accepted,
             event.subject.features});
    }
    return examples;
}

// The key's length is checked in bytes, not characters, and before a connection is taken.
Result<FeedbackOutcome, StoreError> record_feedback(Store& store, const FeedbackInput& input) {
    if (input.idempotency_key.empty() || input.idempotency_key.size() > k_max_idempotency_key_bytes) {
        return fail(StoreError::invalid(
            fmt::format("an idempotency key is 1 to {} bytes", k_max_idempotency_key_bytes)));
    }
    // The time is read once, so the event and the overrides it sets carry the same moment.
    const std::int64_t now = store.now();
    auto connection = TAMSEL_TRY(store.checkout_connection());
    return immediate_transaction(*connection,
                                 [&](Connection& c) { return apply_feedback(store, c, input, now); });
}

// Sets or changes the reason of a standing block and moves its preference count along. The flag in
// the outcome is true when the reason was already the requested one, in which case nothing is
// written.
Result<ReasonOutcome, StoreError> set_feedback_reason(Store& store, std::string_view profile_id,
                                                      std::string_view event_id, FeedbackReason reason) {
    auto connection = TAMSEL_TRY(store.checkout_connection());
    return immediate_transaction(*connection, [&](Connection& c) -> Result<ReasonOutcome, StoreError> {
        auto event = TAMSEL_TRY(feedback_event_by_id(c, event_id));
        if (!event || event->profile_id != profile_id) return fail(unknown_event(event_id));
        if (event->kind != FeedbackKind::Block)
            return fail(StoreError::invalid("only a block can have a reason"));
        if (TAMSEL_TRY(undo_of_feedback_event(c, event_id))) return fail(already_undone(event_id));
        if (event->reason == reason) return ReasonOutcome{std::move(*event), true};

        TAMSEL_TRY(update_feedback_reason(c, event_id, reason));
        CounterDeltas deltas;
        // Moves one confirmation from the old reason's feature to the new one's: going from X to Y
        // gives X -1 and Y +1, while a first reason gives only the +1. Should both reasons share a
        // feature, the two changes fall on one entry and cancel out.
        if (event->reason) deltas[feature_of_reason(*event->reason)].confirmed -= 1;
        deltas[feature_of_reason(reason)].confirmed += 1;
        TAMSEL_TRY(bump_preference_counters(c, profile_id, deltas));

        auto changed = TAMSEL_TRY(feedback_event_by_id(c, event_id));
        if (!changed) return fail(StoreError::corrupt("feedback event vanished"));
        return ReasonOutcome{std::move(*changed), false};
    });
}

Result<std::vector<FeedbackEvent>, StoreError> feedback_events_for_profile(Store& store,
                                                                           std::string_view profile_id) {
    auto connection = TAMSEL_TRY(store.checkout_connection());
    return feedback_events_of_profile(*connection, profile_id);
}

// Counts every stored event of the profile, undos and undone events included, so the number can
// exceed that of the training examples.
Result<std::uint64_t, StoreError> feedback_event_count_for_profile(Store& store,
                                                                   std::string_view profile_id) {
    auto connection = TAMSEL_TRY(store.checkout_connection());
    auto count = TAMSEL_TRY(connection->first<std::int64_t>(
        Select::count()
            .from(db::FeedbackEvents::table)
            .where(eq(db::FeedbackEvents::profile_id, SqlValue::text(profile_id)))
            .build(),
        [](const Row& row) { return row.int64(0); }));
    return unsigned_from_column(count.value_or(0));
}

// The events come from one read, so unlike the snapshot below this needs no transaction of its
// own.
Result<std::vector<TrainingExample>, StoreError> feedback_examples_for_profile(Store& store,
                                                                               std::string_view profile_id) {
    auto events = TAMSEL_TRY(feedback_events_for_profile(store, profile_id));
    return build_training_examples(events);
}

// Examples and preference revision must describe the same state. Without the shared transaction,
// feedback committed between the two reads would give a revision that already counts an event
// missing from the examples.
Result<TrainingSnapshot, StoreError> training_snapshot_for_profile(Store& store,
                                                                   std::string_view profile_id) {
    auto connection = TAMSEL_TRY(store.checkout_connection());
    return read_transaction(*connection, [&](Connection& c) -> Result<TrainingSnapshot, StoreError> {
        auto events = TAMSEL_TRY(feedback_events_of_profile(c, profile_id));
        TrainingSnapshot snapshot;
        snapshot.examples = build_training_examples(events);
        snapshot.preference_revision = TAMSEL_TRY(preference_revision_in(c, profile_id));
        return snapshot;
    });
}

}  // namespace tamsel::store
