#pragma once
// Manual overrides: the blocks the user set by hiding a picture, each remembered under one or more
// subjects (its bytes, its URL, its page item, the URL on its page, its perceptual hash). There is
// no manual allow. Near-duplicate subjects are also cut into eight one-byte bands, so that stored
// hashes within 7 bits of a query are found with at most eight index probes: two such hashes agree
// exactly on at least one band.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/core/result.hpp"
#include "tamsel/domain/evidence.hpp"
#include "tamsel/domain/media.hpp"
#include "tamsel/store/engine.hpp"
#include "tamsel/store/error.hpp"

namespace tamsel::store {

class Store;

using OverrideSubject = domain::Subject;

// A subject as `manual_overrides` keys it: the kind's word, the value (a digest or hash in
// lowercase hexadecimal, a URL in its stored form, an item id as given) and the page URL of an
// `image_on_page` subject (empty for every other kind).
struct OverrideKey {
    std::string kind;
    std::string value;
    std::string page;

    bool operator==(const OverrideKey&) const = default;
};

// Fails only with the INVALID of `storable_url` for a URL too long to store.
[[nodiscard]] Result<OverrideKey, StoreError> override_subject_key(const OverrideSubject& subject);

// The distance the cascade's lookup accepts, and the most the band index can answer.
inline constexpr unsigned k_near_duplicate_match_bits = 4;
inline constexpr unsigned k_near_duplicate_index_bits = 7;

// The cascade's lookup, on a pooled connection of its own: the first of `subjects` that is
// blocked, a near duplicate answered with the stored hash that matched. A subject that cannot be
// keyed (an over-long URL) is skipped; any other failure is returned as the error's display text.
[[nodiscard]] Result<std::optional<OverrideSubject>, std::string> matching_manual_override(
    Store& store, std::span<const OverrideSubject> subjects);

// The closest stored near-duplicate hash within `max_distance` bits (at most 7), the first
// returned among equals.
[[nodiscard]] Result<std::optional<domain::PerceptualHash>, StoreError> nearest_near_duplicate(
    Connection& connection, domain::PerceptualHash hash, unsigned max_distance);

[[nodiscard]] Result<std::optional<std::int64_t>, StoreError> find_override_id(
    Connection& connection, const OverrideSubject& subject);

// The steps below run inside the caller's immediate transaction and leave its rollback to it.

// Adds the block unless the subject is stored already (then nothing is written and false is
// returned); the block and its policy change are written together.
[[nodiscard]] Result<bool, StoreError> add_manual_override(Connection& connection,
                                                           const OverrideSubject& subject,
                                                           std::optional<std::string_view> source_event_id,
                                                           std::int64_t now);
// Removes the stored block of the subject with its bands and logs the removal; false when none.
[[nodiscard]] Result<bool, StoreError> remove_manual_override(Connection& connection,
                                                              const OverrideSubject& subject,
                                                              std::optional<std::string_view> source_event_id,
                                                              std::int64_t now);
// The feedback event that set the subject's block; nothing when there is no block or no source.
[[nodiscard]] Result<std::optional<std::string>, StoreError> override_source_event(
    Connection& connection, const OverrideSubject& subject);
// Hands the subject's block over to another feedback event; false when the subject has no block.
[[nodiscard]] Result<bool, StoreError> repoint_manual_override(Connection& connection,
                                                               const OverrideSubject& subject,
                                                               std::string_view source_event_id);
// The `image_on_page` subjects blocked for a media URL, one per page.
[[nodiscard]] Result<std::vector<OverrideSubject>, StoreError> image_on_page_subjects_for_media_url(
    Connection& connection, std::string_view media_url);

}  // namespace tamsel::store
