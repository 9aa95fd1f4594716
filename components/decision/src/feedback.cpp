/*
 * Turns a client's block or fine, a later reason for a block, and an undo into feedback events in
 * the store, and answers with what the client should evict and the current epoch. Each request is
 * validated before anything is written. Recording builds a subject from the latest decision of the
 * image or from a placeholder, while the two follow-ups find the earlier event by the client's
 * idempotency key. After a write, its outcome goes to the service's faults, a failure is returned,
 * and on success the lease is forgotten before the epoch is read for the answer.
 */
#include "tamsel/store/feedback.hpp"

#include "decision_internal.hpp"
#include "tamsel/decision/bodies.hpp"
#include "tamsel/store/decisions.hpp"
#include "tamsel/store/media.hpp"
#include "tamsel/store/overrides.hpp"

namespace tamsel::decision {

namespace {

// Hashed in front of the image reference, so a placeholder's digest is that of a text such as
// "unseen-media:" plus the URL and not the digest the client claimed for the picture.
constexpr std::string_view k_unseen_prefix = "unseen-media:";

// Gives nothing when the URL yields no tag, even if a perceptual hash is known, because the tag is
// the part an eviction must have.
std::optional<protocol::Eviction> eviction_of(std::string_view media_url,
                                              const std::optional<domain::PerceptualHash>& phash) {
    auto tag = url_tag(media_url);
    if (!tag) return std::nullopt;
    protocol::Eviction evict{.url_tag = std::move(*tag)};
    if (phash) {
        // The hash and its distance are set together; without a hash the eviction names the URL
        // tag alone.
        evict.phash = domain::perceptual_hash_to_hex(*phash);
        evict.max_distance = store::k_near_duplicate_match_bits;
    }
    return evict;
}

// The subject of a feedback: what the latest decision of the image knew, or a placeholder media row
// that gives an image the service never decided an identity of its own.
Result<store::FeedbackSubject, protocol::ApiError> feedback_subject(
    DecisionService& service, const protocol::FeedbackRequest& request) {
    store::FeedbackSubject subject;
    subject.media_url = request.media_url;
    subject.page_url = request.page_url;
    subject.content_item_id = request.content_item_id;
    if (request.image_sha256) {
        auto sha = domain::sha256_from_hex(*request.image_sha256);
        // Malformed hex is refused here and does not fall back to a placeholder.
        if (!sha) return fail(detail::invalid_request());
        auto latest = store::latest_decision_for_media(service.store(), *sha);
        if (!latest) return fail(detail::api_error_of(latest.error()));
        // A failed read has already returned above, so falling out of this block means the store
        // has no decision for the digest, and the placeholder path below takes over.
        if (latest->has_value()) {
            const domain::Decision& decision = (*latest)->decision;
            const domain::SubjectSnapshot& seen = decision.trace().subject;
            subject.media_sha256 = (*latest)->media_sha256;
            subject.perceptual_hash = seen.perceptual_hash;
            subject.context = seen.context;
            // The request's own content item wins; the one from the decision fills in when the
            // request gave none.
            if (!subject.content_item_id) subject.content_item_id = seen.context.content_item_id;
            subject.hosts = seen.hosts;
            subject.trace = decision.trace();
            subject.features = domain::decision_features(decision);
            return subject;
        }
    }
    // The claimed digest is preferred, so feedback on one picture from two URLs shares a
    // placeholder. Without a digest, each URL text gets its own.
    const std::string reference = request.image_sha256 ? *request.image_sha256 : request.media_url;
    store::MediaAsset placeholder;
    placeholder.sha256 = domain::sha256_of(std::string(k_unseen_prefix) + reference);
    auto recorded = store::record_media_asset(service.store(), placeholder);
    // Called before the result is checked, so that failures as well as successes reach the
    // service's faults.
    detail::note_write(service.faults(), WritePath::feedback, recorded);
    if (!recorded) return fail(detail::api_error_of(recorded.error()));
    // The trace, features, hosts and perceptual hash keep their defaults on this path, as no
    // decision supplied them.
    subject.media_sha256 = placeholder.sha256;
    return subject;
}

}  // namespace

// Scans the profile's events for the client's key and treats an unknown key as an invalid request.
// Both follow-up requests rely on it to turn a key into an event id.
Result<store::FeedbackEvent, protocol::ApiError> find_feedback_event(DecisionService& service,
                                                                     std::string_view key) {
    auto events = store::feedback_events_for_profile(service.store(), k_profile_id);
    if (!events) return fail(detail::api_error_of(events.error()));
    for (store::FeedbackEvent& event : *events) {
        // Undo events are passed over, so a follow-up cannot target an undo. The event can be
        // moved out because the list is local to this call.
        if (event.idempotency_key == key && event.kind != store::FeedbackKind::Undo) return std::move(event);
    }
    return fail(detail::invalid_request());
}

Result<protocol::FeedbackResponse, protocol::ApiError> record_feedback_request(
    DecisionService& service, const protocol::FeedbackRequest& request) {
    if (!protocol::validate_feedback_request(request) || has_user_info(request.media_url) ||
        has_user_info(request.page_url))
        return fail(detail::invalid_request());
    auto subject = feedback_subject(service, request);
    if (!subject) return fail(subject.error());
    // Copied now because the subject is moved into the input below, while the eviction in the
    // answer still needs the hash.
    const std::optional<domain::PerceptualHash> phash = subject->perceptual_hash;

    store::FeedbackInput input;
    input.profile_id = std::string(k_profile_id);
    input.idempotency_key = request.idempotency_key;
    // Every action other than a block is stored as a fine, and the request's reason travels with a
    // block alone.
    if (request.action == protocol::FeedbackAction::Block)
        input.action = store::BlockFeedback{std::move(subject).value(), request.reason};
    else
        input.action = store::FineFeedback{std::move(subject).value()};
    auto outcome = store::record_feedback(service.store(), input);
    detail::note_write(service.faults(), WritePath::feedback, outcome);
    if (!outcome) return fail(detail::api_error_of(outcome.error()));
    service.forget_lease();

    // A replayed request still gets its eviction and the epoch, so a client that lost the first
    // answer can catch up by retrying.
    return protocol::FeedbackResponse{.idempotency_key = request.idempotency_key,
                                      .duplicate = outcome->replayed,
                                      .evict = eviction_of(request.media_url, phash),
                                      .epoch = read_epoch_or_none(service)};
}

Result<protocol::FeedbackResponse, protocol::ApiError> set_feedback_reason_request(
    DecisionService& service, const protocol::FeedbackReasonRequest& request) {
    if (!protocol::validate_feedback_followup(request)) return fail(detail::invalid_request());
    auto event = find_feedback_event(service, request.idempotency_key);
    if (!event) return fail(event.error());
    // A reason can be attached to a block only; a key that belongs to a fine is refused.
    if (event->kind != store::FeedbackKind::Block) return fail(detail::invalid_request());
    auto outcome = store::set_feedback_reason(service.store(), k_profile_id, event->event_id, request.reason);
    detail::note_write(service.faults(), WritePath::feedback, outcome);
    if (!outcome) return fail(detail::api_error_of(outcome.error()));
    service.forget_lease();
    // Here a duplicate means that the store reported the reason as unchanged. No eviction is sent
    // with a reason.
    return protocol::FeedbackResponse{.idempotency_key = request.idempotency_key,
                                      .duplicate = outcome->unchanged,
                                      .evict = std::nullopt,
                                      .epoch = read_epoch_or_none(service)};
}

Result<protocol::FeedbackResponse, protocol::ApiError> undo_feedback_request(
    DecisionService& service, const protocol::FeedbackUndoRequest& request) {
    if (!protocol::validate_feedback_followup(request)) return fail(detail::invalid_request());
    auto event = find_feedback_event(service, request.idempotency_key);
    if (!event) return fail(event.error());
    // A new undo moves the block generation in its own transaction; a repeated one changes nothing.
    store::FeedbackInput input;
    input.action = store::UndoFeedback{event->event_id};
    input.profile_id = std::string(k_profile_id);
    // The undo's key is derived from the key it undoes: "k1" gives "undo:k1". Sending the undo
    // twice therefore repeats the same key, while the original event keeps "k1" for itself.
    input.idempotency_key = "undo:" + request.idempotency_key;
    auto outcome = store::record_feedback(service.store(), input);
    detail::note_write(service.faults(), WritePath::feedback, outcome);
    if (!outcome) return fail(detail::api_error_of(outcome.error()));
    service.forget_lease();
    // The eviction is built from the stored event's subject, so it names the URL and hash the
    // feedback was recorded with.
    return protocol::FeedbackResponse{
        .idempotency_key = request.idempotency_key,
        .duplicate = outcome->replayed,
        .evict = eviction_of(event->subject.media_url, event->subject.perceptual_hash),
        .epoch = read_epoch_or_none(service)};
}

}  // namespace tamsel::decision
