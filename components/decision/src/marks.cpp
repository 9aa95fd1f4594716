/*
 * Stores a mark for an uploaded picture, keeps the links between marked pictures and URLs current,
 * and passes a new mark to the learner as a fine. add_mark verifies the bytes against the claimed
 * digest and writes the mark, which is the one write that can fail the request. The steps around
 * it, from decoding to the feedback in mark_feedback, report their errors through bookkeeping and
 * carry on. keep_mark_links works from the result of a mark lookup and confirms, adds or
 * supersedes the link of a URL.
 */
#include "decision_internal.hpp"
#include "decision_ports.hpp"
#include "tamsel/decision/bodies.hpp"
#include "tamsel/pipeline/cascade.hpp"
#include "tamsel/store/decisions.hpp"
#include "tamsel/store/feedback.hpp"
#include "tamsel/store/media.hpp"
#include "tamsel/store/safe_marks.hpp"
#include "tamsel/store/url_forms.hpp"

namespace tamsel::decision {

namespace {

constexpr std::uint32_t k_decode_line = 400;
constexpr std::uint32_t k_phash_line = 404;
constexpr std::uint32_t k_observation_line = 422;
constexpr std::uint32_t k_latest_line = 457;
constexpr std::uint32_t k_feedback_line = 487;
constexpr std::uint32_t k_confirm_line = 211;
constexpr std::uint32_t k_link_line = 216;
constexpr std::uint32_t k_linked_read_line = 223;
constexpr std::uint32_t k_supersede_line = 232;

// For failures that must not fail the caller's main work: the error is reported and control
// returns. The number tells which step it was.
void bookkeeping(std::uint32_t line) {
    detail::swallowed(detail::k_marks_site, line, detail::k_mark_bookkeeping);
}

// A view and not a copy, so the text must outlive the span.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A decision for an image never decided before: the cascade without the marks stage, which would
// only report the mark just made and leave the learner nothing to learn from.
std::optional<domain::Decision> fresh_decision(DecisionService& service,
                                               const protocol::MarkMetadata& metadata,
                                               const domain::CheckedImage& image,
                                               protocol::Priority priority) {
    // With the service paused or a model not ready there is no decision, and the caller records
    // its feedback without trace or features.
    if (service.paused() || !all_models_ready(service.models())) return std::nullopt;
    domain::CascadeInput input{.perceptual_hash = std::nullopt,
                               .media_url = metadata.media_url,
                               .page_url = metadata.page_url,
                               .context = {},
                               .hosts = {},
                               .image = domain::CascadeImage{image}};
    // The decoded rasters go before the cascade runs; the models' inputs are made from them.
    auto prepared = std::make_shared<detail::PreparedImage>(
        detail::prepare_image(service, input, imaging::decode_image(image.span(), decision_decode_limits())));
    return pipeline::run_cascade(detail::cascade_ports(service, std::move(prepared), priority), input);
}

}  // namespace

namespace detail {

// A marked picture has its link to this URL confirmed or created. For any other picture, the
// question is whether the URL is still linked to different bytes. A URL without a digest cannot be
// linked at all.
void keep_mark_links(DecisionService& service, const MarkLookup& lookup, const domain::Sha256Digest& sha,
                     std::string_view media_url) {
    const std::optional<domain::Sha256Digest> url_digest = store::media_url_digest(media_url);
    if (!url_digest) return;
    store::Store& store = service.store();
    // A lookup with a fault takes the second path even if it says marked. If the URL is linked to
    // this same picture, the digest comparison there leaves the link alone.
    if (lookup.marked && !lookup.fault) {
        auto confirmed = store::confirm_safe_mark_url(store, sha, *url_digest);
        if (!confirmed) bookkeeping(k_confirm_line);
        // Both an error and a plain "no" from the confirmation lead to adding the link, which is
        // how a picture marked at one URL gains another.
        if (!confirmed || !*confirmed) {
            auto linked = store::add_safe_mark_url(store, sha, *url_digest);
            if (!linked) bookkeeping(k_link_line);
        }
        return;
    }
    auto linked = store::safe_mark_for_url_digest(store, *url_digest);
    if (!linked) {
        bookkeeping(k_linked_read_line);
        return;
    }
    if (!linked->has_value() || (*linked)->sha256 == sha) return;
    // Other bytes at a marked URL: the URL no longer vouches for the marked picture.
    auto superseded = store::supersede_safe_mark_url(store, *url_digest);
    if (!superseded) {
        bookkeeping(k_supersede_line);
        return;
    }
    // False means the store superseded nothing, so the lease is kept and no event is emitted.
    if (*superseded) {
        service.forget_lease();
        observe::emit_daemon_mark_superseded();
    }
}

}  // namespace detail

// A picture that cannot be hashed gives an empty value and a report, so the mark can still be
// stored under its exact digest.
std::optional<domain::PerceptualHash> mark_phash(const imaging::DecodedImage& image) {
    auto hash = imaging::perceptual_hash_of_image(image);
    if (hash) return *hash;
    bookkeeping(k_phash_line);
    return std::nullopt;
}

Result<protocol::MarkResponse, protocol::ApiError> add_mark(DecisionService& service,
                                                            const MarkRequest& request,
                                                            protocol::Priority priority) {
    const protocol::MarkMetadata& metadata = request.metadata;
    if (!protocol::validate_mark_metadata(metadata) || request.image.empty() ||
        has_user_info(metadata.media_url) || has_user_info(metadata.page_url))
        return fail(detail::invalid_request());
    // Checked before hashing and decoding, so an oversized upload costs neither.
    if (request.image.size() > k_image_limit) return fail(detail::payload_too_large());
    const domain::Sha256Digest sha = domain::sha256_of(request.image);
    const auto claimed = domain::sha256_from_hex(metadata.image_sha256);
    // The claim must equal the digest of the bytes received. The rows below use the computed
    // digest, so a mark cannot land on a picture that was not sent.
    if (!claimed || *claimed != sha) return fail(detail::invalid_request());

    // Decoding serves the perceptual hash alone. Bytes that do not decode are still marked, with
    // the hash left empty.
    std::optional<domain::PerceptualHash> phash;
    auto decoded = imaging::decode_image(bytes_of(request.image), decision_decode_limits());
    if (decoded)
        phash = mark_phash(*decoded);
    else
        bookkeeping(k_decode_line);

    store::SafeMarkInput mark;
    mark.sha256 = sha;
    mark.perceptual_hash = phash;
    mark.media_url = metadata.media_url;
    mark.byte_len = request.image.size();
    auto outcome = store::add_safe_mark(service.store(), mark);
    detail::note_write(service.faults(), WritePath::marks, outcome);
    if (!outcome) return fail(detail::api_error_of(outcome.error()));
    // Done for a repeated mark as well, since created is not consulted until later.
    service.forget_lease();

    store::MediaAsset asset;
    asset.sha256 = sha;
    asset.byte_len = request.image.size();
    // Ties these bytes to the URL and page. URL lookups compare such sightings with the mark's
    // digest before trusting it.
    if (!store::record_url_observation(service.store(), asset, metadata.media_url, metadata.page_url))
        bookkeeping(k_observation_line);

    const bool created = outcome->created;
    observe::emit_daemon_mark_added(
        created ? "added" : "already",
        metadata.payload == protocol::PayloadForm::Original ? "original" : "reencoded");
    // A repeated mark skips the feedback, so the learner is not taught the same thing again. The
    // bytes are copied into shared ownership because the request is borrowed.
    if (created) {
        mark_feedback(service, metadata,
                      domain::CheckedImage{std::make_shared<const std::string>(request.image), sha}, priority);
    }
    return protocol::MarkResponse{
        .idempotency_key = metadata.idempotency_key,
        .outcome = created ? protocol::MarkOutcome::Added : protocol::MarkOutcome::AlreadyMarked,
        .epoch = read_epoch_or_none(service)};
}

void mark_feedback(DecisionService& service, const protocol::MarkMetadata& metadata,
                   const domain::CheckedImage& image, protocol::Priority priority) {
    std::optional<domain::Decision> decision;
    // A stored decision is preferred to a new cascade run. When the read fails, the error is
    // reported and a fresh decision is attempted, as for a picture with none.
    auto latest = store::latest_decision_for_media(service.store(), image.sha256);
    if (!latest)
        bookkeeping(k_latest_line);
    else if (latest->has_value())
        decision = (*latest)->decision;
    if (!decision) decision = fresh_decision(service, metadata, image, priority);

    store::FeedbackSubject subject;
    subject.media_sha256 = image.sha256;
    subject.media_url = metadata.media_url;
    subject.page_url = metadata.page_url;
    // Without a decision the subject still goes out, holding just the digest and the two URLs.
    if (decision) {
        const domain::SubjectSnapshot& seen = decision->trace().subject;
        subject.content_item_id = seen.context.content_item_id;
        subject.perceptual_hash = seen.perceptual_hash;
        subject.context = seen.context;
        subject.hosts = seen.hosts;
        subject.trace = decision->trace();
        subject.features = domain::decision_features(*decision);
    }
    // The store knows hides, fines and undos; a mark teaches the learner what a fine does.
    store::FeedbackInput input;
    input.action = store::FineFeedback{std::move(subject)};
    input.profile_id = std::string(k_profile_id);
    // The prefix keeps this event apart from ordinary feedback under the same profile: a mark with
    // key "k1" is stored as "mark:k1", so a follow-up for "k1" does not find it.
    input.idempotency_key = "mark:" + metadata.idempotency_key;
    if (!store::record_feedback(service.store(), input)) bookkeeping(k_feedback_line);
}

}  // namespace tamsel::decision
