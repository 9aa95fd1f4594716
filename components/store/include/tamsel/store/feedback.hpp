#pragma once
// Feedback: the user hides a picture ("block"), says it is fine ("fine"), or takes one of those
// back ("undo"). Events are appended and never edited, apart from the reason of a block; an undo
// is a second event that names the one it reverses. Every write is idempotent by the caller's key,
// and each one moves, in the same transaction, the manual blocks, the picture's safe marks, the
// per-feature preference counters and the revisions the add-on and the trainer follow.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tamsel/core/result.hpp"
#include "tamsel/domain/decision.hpp"
#include "tamsel/domain/feature.hpp"
#include "tamsel/domain/media.hpp"
#include "tamsel/domain/page_context.hpp"
#include "tamsel/store/engine.hpp"
#include "tamsel/store/error.hpp"
#include "tamsel/store/overrides.hpp"
#include "tamsel/store/preferences.hpp"
#include "tamsel/store/stored_words.hpp"

namespace tamsel::store {

class Store;

// Everything the service knew about the picture when the feedback was given.
struct FeedbackSubject {
    domain::Sha256Digest media_sha256;  // must name a recorded media asset
    std::string media_url;
    std::string page_url;
    std::optional<std::string> content_item_id;
    std::optional<domain::PerceptualHash> perceptual_hash;
    domain::PageContext context;
    std::vector<domain::HostCandidate> hosts;  // context only, never a block subject
    std::optional<domain::Trace> trace;
    domain::FeatureSet features;

    bool operator==(const FeedbackSubject&) const = default;
};

struct BlockFeedback {
    FeedbackSubject subject;
    std::optional<FeedbackReason> reason;
};
struct FineFeedback {
    FeedbackSubject subject;
};
struct UndoFeedback {
    std::string target_event_id;
};

struct FeedbackInput {
    std::variant<BlockFeedback, FineFeedback, UndoFeedback> action;
    std::string profile_id;
    std::string idempotency_key;  // 1 to 128 bytes
};

inline constexpr std::size_t k_max_idempotency_key_bytes = 128;

struct FeedbackEvent {
    std::string event_id;
    std::string profile_id;
    std::string idempotency_key;
    FeedbackKind kind = FeedbackKind::Block;
    FeedbackSubject subject;  // in stored form; an undo carries its target's
    std::optional<FeedbackReason> reason;
    std::optional<std::string> undoes_event_id;
    std::uint64_t created_at = 0;

    bool operator==(const FeedbackEvent&) const = default;
};

struct FeedbackOutcome {
    FeedbackEvent event;                // new, or the one first recorded under the key
    std::uint64_t policy_revision = 0;  // after the call
    bool replayed = false;              // the key had recorded this feedback already; nothing written

    bool operator==(const FeedbackOutcome&) const = default;
};

struct ReasonOutcome {
    FeedbackEvent event;
    bool unchanged = false;  // the block had that reason already; nothing written

    bool operator==(const ReasonOutcome&) const = default;
};

// Records one hide, fine or undo in one immediate transaction, or replays the event its key
// recorded. A new undo also advances the block generation of the decision epoch in that same
// transaction, so the caller need not count it again.
[[nodiscard]] Result<FeedbackOutcome, StoreError> record_feedback(Store& store, const FeedbackInput& input);
[[nodiscard]] Result<ReasonOutcome, StoreError> set_feedback_reason(Store& store, std::string_view profile_id,
                                                                    std::string_view event_id,
                                                                    FeedbackReason reason);
// Every event of the profile, undone ones included, in recording order.
[[nodiscard]] Result<std::vector<FeedbackEvent>, StoreError> feedback_events_for_profile(
    Store& store, std::string_view profile_id);
// The number of feedback events of the profile, undo events included: it only grows, so a reader
// that saw the same count and preference revision before need not read the events again.
[[nodiscard]] Result<std::uint64_t, StoreError> feedback_event_count_for_profile(Store& store,
                                                                                 std::string_view profile_id);
// The blocks and fines of the profile that are not undone, in recording order.
[[nodiscard]] Result<std::vector<TrainingExample>, StoreError> feedback_examples_for_profile(
    Store& store, std::string_view profile_id);

// The profile's training examples and its preference revision, read in one read transaction so
// that the revision describes exactly those examples.
[[nodiscard]] Result<TrainingSnapshot, StoreError> training_snapshot_for_profile(Store& store,
                                                                                 std::string_view profile_id);

// The block subjects that a block of `subject` names, in lookup order; none for other kinds.
[[nodiscard]] std::vector<OverrideSubject> override_subjects_of_event(FeedbackKind kind,
                                                                      const FeedbackSubject& subject);
// The examples of `events`: undo events and the events they undo are left out.
[[nodiscard]] std::vector<TrainingExample> build_training_examples(const std::vector<FeedbackEvent>& events);

}  // namespace tamsel::store
