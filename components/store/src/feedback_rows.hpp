#pragma once
// The rows of `feedback_events`: the sixteen columns an event is read from and written as, and the
// lookups the feedback transactions run on their connection.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/core/result.hpp"
#include "store_sql.hpp"
#include "tamsel/sql/connection.hpp"
#include "tamsel/store/error.hpp"
#include "tamsel/store/feedback.hpp"

namespace tamsel::store {

// The subject with its digest lowercased and both URLs in their stored form.
[[nodiscard]] Result<FeedbackSubject, StoreError> stored_feedback_subject(const FeedbackSubject& subject);

[[nodiscard]] Result<FeedbackEvent, StoreError> feedback_event_from_row(const Row& row);

[[nodiscard]] Result<std::optional<FeedbackEvent>, StoreError> feedback_event_by_id(
    Connection& connection, std::string_view event_id);
[[nodiscard]] Result<std::optional<FeedbackEvent>, StoreError> feedback_event_by_idempotency_key(
    Connection& connection, std::string_view profile_id, std::string_view key);
// The id of the undo that reverses `event_id`, or nothing.
[[nodiscard]] Result<std::optional<std::string>, StoreError> undo_of_feedback_event(
    Connection& connection, std::string_view event_id);
[[nodiscard]] Result<std::vector<FeedbackEvent>, StoreError> feedback_events_of_profile(
    Connection& connection, std::string_view profile_id);

// Writes the event's columns; the subject must be in stored form already.
[[nodiscard]] Result<void, StoreError> insert_feedback_event_row(Connection& connection,
                                                                 const FeedbackEvent& event);

[[nodiscard]] Result<void, StoreError> update_feedback_reason(Connection& connection,
                                                              std::string_view event_id,
                                                              FeedbackReason reason);

// A hide recorded after another one and not undone, with the block subjects it names.
struct StandingBlock {
    std::string event_id;
    std::vector<OverrideSubject> subjects;
};

// The hides of the same picture (by its bytes) recorded after `hide` and not undone, oldest first.
[[nodiscard]] Result<std::vector<StandingBlock>, StoreError> later_hides_of_picture(
    Connection& connection, const FeedbackEvent& hide);

}  // namespace tamsel::store
