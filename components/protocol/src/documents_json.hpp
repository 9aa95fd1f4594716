/*
 * Describes each request and settings document to the JSON reader as a table that ties a member
 * name to a struct field. Every table is a `json_record` overload chosen by its `json::Tag`
 * argument, whose template argument lets argument-dependent lookup find it in this namespace.
 * Nested documents and enumerations are read through their own tables and word lists. The tables
 * settle only shape and type; bounds such as lengths, counts and versions belong to the
 * `validate_` functions that run afterwards.
 */
#pragma once
// The member tables of every document the service reads, in declared order (which is also the
// order of the array form). Which members may be missing, null or left off an array follows from
// each member's type and flags: std::optional may be missing or null; `defaulted` may be missing
// and may be left off the end of the array form.

#include "tamsel/json/schema.hpp"
#include "tamsel/protocol/classify.hpp"
#include "tamsel/protocol/feedback.hpp"
#include "tamsel/protocol/lookup.hpp"
#include "tamsel/protocol/page_context.hpp"
#include "tamsel/protocol/pairing.hpp"
#include "tamsel/protocol/settings.hpp"
#include "tamsel/protocol/sites.hpp"
#include "tamsel/protocol/words.hpp"

namespace tamsel::protocol {

using json::defaulted;
using json::member;

// No member is optional or defaulted, so the array form needs all seven elements in this order.
// Moving a line leaves the object form readable but gives array elements a different meaning.
constexpr auto json_record(json::Tag<PairRequest>) {
    return json::record<PairRequest>("PairRequest",  //
                                     member("protocol_version", &PairRequest::protocol_version),
                                     member("pairing_code", &PairRequest::pairing_code),
                                     member("installation_id", &PairRequest::installation_id),
                                     member("extension_version", &PairRequest::extension_version),
                                     member("browser_family", &PairRequest::browser_family),
                                     member("browser_name", &PairRequest::browser_name),
                                     member("capabilities", &PairRequest::capabilities));
}

// `sites_revision` is both optional and `defaulted`: the first admits null, the second lets the
// array form stop after `enforcing`, at six elements. It has to stay last for that. `enforcing`
// has no flag, so leaving it out refuses the document instead of meaning false.
constexpr auto json_record(json::Tag<HeartbeatRequest>) {
    return json::record<HeartbeatRequest>(
        "HeartbeatRequest",  //
        member("protocol_version", &HeartbeatRequest::protocol_version),
        member("extension_version", &HeartbeatRequest::extension_version),
        member("browser_family", &HeartbeatRequest::browser_family),
        member("browser_name", &HeartbeatRequest::browser_name),
        member("capabilities", &HeartbeatRequest::capabilities),
        member("enforcing", &HeartbeatRequest::enforcing),
        member("sites_revision", &HeartbeatRequest::sites_revision, defaulted));
}

// `since` is required, so the field's initial 0 never stands in for a time that was not sent.
constexpr auto json_record(json::Tag<SiteEntry>) {
    return json::record<SiteEntry>("SiteEntry",  //
                                   member("key", &SiteEntry::key), member("scope", &SiteEntry::scope),
                                   member("since", &SiteEntry::since));
}

// `entries` is required, so a snapshot with no sites must say so with an empty list; a missing
// list is an error, not an empty one. The limit of 200 entries and the ban on repeated pairs are
// left to `validate_site_snapshot`.
constexpr auto json_record(json::Tag<SiteSnapshot>) {
    return json::record<SiteSnapshot>("SiteSnapshot",  //
                                      member("protocol_version", &SiteSnapshot::protocol_version),
                                      member("revision", &SiteSnapshot::revision),
                                      member("entries", &SiteSnapshot::entries));
}

// The array form is complete with two elements, version and resolver; the third field then keeps
// its initial false.
constexpr auto json_record(json::Tag<Settings>) {
    return json::record<Settings>(
        "Settings",  //
        member("version", &Settings::version), member("resolver", &Settings::resolver),
        member("show_undecided_images", &Settings::show_undecided_images, defaulted));
}

// All four members are required, so a marker with one missing fails to read instead of yielding an
// empty digest or a size of 0. An unknown modification time must be written as an explicit 0.
constexpr auto json_record(json::Tag<VerifiedMarker>) {
    return json::record<VerifiedMarker>("VerifiedMarker",  //
                                        member("revision", &VerifiedMarker::revision),
                                        member("sha256", &VerifiedMarker::sha256),
                                        member("size_bytes", &VerifiedMarker::size_bytes),
                                        member("modified_nanos", &VerifiedMarker::modified_nanos));
}

// With every member defaulted, an empty object is valid, and so is an array of zero to four
// elements. Only the end may be left off: to give `checkout`, the third, an array must also give
// the two before it.
constexpr auto json_record(json::Tag<ShopSignals>) {
    return json::record<ShopSignals>("ShopSignals",  //
                                     member("price_markup", &ShopSignals::price_markup, defaulted),
                                     member("add_to_cart", &ShopSignals::add_to_cart, defaulted),
                                     member("checkout", &ShopSignals::checkout, defaulted),
                                     member("product_grid", &ShopSignals::product_grid, defaulted));
}

// Every cue may be missing, and a missing one keeps the field's initial value. The order here
// serves the array form only; `validate_classify_metadata` checks `meta_keywords` before
// `schema_types`.
constexpr auto json_record(json::Tag<PageCues>) {
    return json::record<PageCues>("PageCues",  //
                                  member("og_type", &PageCues::og_type, defaulted),
                                  member("og_site_name", &PageCues::og_site_name, defaulted),
                                  member("schema_types", &PageCues::schema_types, defaulted),
                                  member("meta_keywords", &PageCues::meta_keywords, defaulted),
                                  member("breadcrumbs", &PageCues::breadcrumbs, defaulted),
                                  member("shop", &PageCues::shop, defaulted));
}

// `content_item_id` is optional but not `defaulted`: an object may omit it, while an array must
// keep its place with null. The shortest array therefore has six elements, the sixth being the id
// or null, and only `page_cues` may be left off after it.
constexpr auto json_record(json::Tag<ClassifyContext>) {
    return json::record<ClassifyContext>(
        "ClassifyContext",  //
        member("title", &ClassifyContext::title), member("description", &ClassifyContext::description),
        member("nearby_text", &ClassifyContext::nearby_text), member("alt_text", &ClassifyContext::alt_text),
        member("hashtags", &ClassifyContext::hashtags),
        member("content_item_id", &ClassifyContext::content_item_id),
        member("page_cues", &ClassifyContext::page_cues, defaulted));
}

// A page without candidates still sends four lists, each empty. `write_candidate_digest_form`
// names the same four lists itself, so a list added here reaches the digest form only when it is
// added there too.
constexpr auto json_record(json::Tag<CandidateMaterial>) {
    return json::record<CandidateMaterial>(
        "CandidateMaterial",  //
        member("link_hrefs", &CandidateMaterial::link_hrefs),
        member("embed_urls", &CandidateMaterial::embed_urls),
        member("redirect_targets", &CandidateMaterial::redirect_targets),
        member("destination_hints", &CandidateMaterial::destination_hints));
}

// Nothing is flagged `defaulted`, so the array form needs all eight places. The version and
// `image_sha256` are taken here as sent; the supported version and the 64 hexadecimal characters
// are tested later by `validate_classify_metadata`.
constexpr auto json_record(json::Tag<ClassifyMetadata>) {
    return json::record<ClassifyMetadata>(
        "ClassifyMetadata",  //
        member("protocol_version", &ClassifyMetadata::protocol_version),
        member("media_url", &ClassifyMetadata::media_url), member("page_url", &ClassifyMetadata::page_url),
        member("image_sha256", &ClassifyMetadata::image_sha256),
        member("content_type", &ClassifyMetadata::content_type),
        member("payload", &ClassifyMetadata::payload), member("context", &ClassifyMetadata::context),
        member("candidates", &ClassifyMetadata::candidates));
}

// The array form has eight places and none may be left off the end, not even the last,
// `content_item_id`.
constexpr auto json_record(json::Tag<FeedbackRequest>) {
    return json::record<FeedbackRequest>(
        "FeedbackRequest",  //
        member("protocol_version", &FeedbackRequest::protocol_version),
        member("idempotency_key", &FeedbackRequest::idempotency_key),
        member("action", &FeedbackRequest::action), member("reason", &FeedbackRequest::reason),
        member("image_sha256", &FeedbackRequest::image_sha256),
        member("media_url", &FeedbackRequest::media_url), member("page_url", &FeedbackRequest::page_url),
        member("content_item_id", &FeedbackRequest::content_item_id));
}

constexpr auto json_record(json::Tag<FeedbackReasonRequest>) {
    return json::record<FeedbackReasonRequest>(
        "FeedbackReasonRequest",  //
        member("protocol_version", &FeedbackReasonRequest::protocol_version),
        member("idempotency_key", &FeedbackReasonRequest::idempotency_key),
        member("reason", &FeedbackReasonRequest::reason));
}

// Apart from the version, `idempotency_key` is all this document carries, so the feedback to undo
// can be identified only by it.
constexpr auto json_record(json::Tag<FeedbackUndoRequest>) {
    return json::record<FeedbackUndoRequest>(
        "FeedbackUndoRequest",  //
        member("protocol_version", &FeedbackUndoRequest::protocol_version),
        member("idempotency_key", &FeedbackUndoRequest::idempotency_key));
}

constexpr auto json_record(json::Tag<DecisionLookupEntry>) {
    return json::record<DecisionLookupEntry>("DecisionLookupEntry",  //
                                             member("id", &DecisionLookupEntry::id),
                                             member("media_url", &DecisionLookupEntry::media_url));
}

constexpr auto json_record(json::Tag<DecisionLookupRequest>) {
    return json::record<DecisionLookupRequest>(
        "DecisionLookupRequest",  //
        member("protocol_version", &DecisionLookupRequest::protocol_version),
        member("entries", &DecisionLookupRequest::entries));
}

// `display_urls` may be left out, so an array of two elements, id and hrefs, is complete. `hrefs`
// itself must be present, even when it is an empty list.
constexpr auto json_record(json::Tag<LinkCheckEntry>) {
    return json::record<LinkCheckEntry>("LinkCheckEntry",  //
                                        member("id", &LinkCheckEntry::id),
                                        member("hrefs", &LinkCheckEntry::hrefs),
                                        member("display_urls", &LinkCheckEntry::display_urls, defaulted));
}

// `surface` is matched exactly against its word list: "feed" is accepted, but "Feed" is not one of
// the words.
constexpr auto json_record(json::Tag<LinkCheckRequest>) {
    return json::record<LinkCheckRequest>("LinkCheckRequest",  //
                                          member("protocol_version", &LinkCheckRequest::protocol_version),
                                          member("page_origin", &LinkCheckRequest::page_origin),
                                          member("surface", &LinkCheckRequest::surface),
                                          member("entries", &LinkCheckRequest::entries));
}

// The order differs from `ClassifyMetadata`: `image_sha256` is third here and fourth there, and
// `media_url` fifth instead of second. The array forms of the two are therefore not
// interchangeable.
constexpr auto json_record(json::Tag<MarkMetadata>) {
    return json::record<MarkMetadata>(
        "MarkMetadata",  //
        member("protocol_version", &MarkMetadata::protocol_version),
        member("idempotency_key", &MarkMetadata::idempotency_key),
        member("image_sha256", &MarkMetadata::image_sha256), member("payload", &MarkMetadata::payload),
        member("media_url", &MarkMetadata::media_url), member("page_url", &MarkMetadata::page_url));
}

}  // namespace tamsel::protocol
