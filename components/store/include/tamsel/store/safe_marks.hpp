#pragma once
// Safe marks: pictures the person explicitly marked as safe where filtering was off. A mark is kept
// by hashes only: the SHA-256 of the picture's bytes (with its perceptual hash, kept for later and
// never used to allow) and, per stable URL the picture was seen at, the SHA-256 of that URL's
// canonical form; never a URL, host or page. Marking a picture lifts its manual blocks; hiding it
// again removes its marks.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tamsel/core/result.hpp"
#include "tamsel/domain/media.hpp"
#include "tamsel/store/epoch.hpp"
#include "tamsel/store/engine.hpp"
#include "tamsel/store/error.hpp"

namespace tamsel::store {

class Store;

struct SafeMarkInput {
    domain::Sha256Digest sha256;
    std::optional<domain::PerceptualHash> perceptual_hash;
    std::optional<std::string> media_url;  // where the picture was marked
    std::uint64_t byte_len = 0;

    bool operator==(const SafeMarkInput&) const = default;
};

struct SafeMarkOutcome {
    DecisionEpoch epoch;   // after the call
    bool created = false;  // a new mark; false when the picture was marked already

    bool operator==(const SafeMarkOutcome&) const = default;
};

// The live link of a URL digest: the marked picture and when the link was last confirmed.
struct UrlMark {
    domain::Sha256Digest sha256;
    std::uint64_t confirmed_at = 0;

    bool operator==(const UrlMark&) const = default;
};

// The writes are each one immediate transaction on a pooled connection.
[[nodiscard]] Result<SafeMarkOutcome, StoreError> add_safe_mark(Store& store, const SafeMarkInput& mark);
// Refreshes the live link of `url_digest` to the picture's mark; false when there is none.
[[nodiscard]] Result<bool, StoreError> confirm_safe_mark_url(Store& store, const domain::Sha256Digest& sha256,
                                                             const domain::Sha256Digest& url_digest);
// Links a free URL digest to the picture's mark; false when the picture has no mark or the digest
// has a row already, live or superseded.
[[nodiscard]] Result<bool, StoreError> add_safe_mark_url(Store& store, const domain::Sha256Digest& sha256,
                                                         const domain::Sha256Digest& url_digest);
// Withdraws the trust of the live link of `url_digest`; false when it has none.
[[nodiscard]] Result<bool, StoreError> supersede_safe_mark_url(Store& store,
                                                               const domain::Sha256Digest& url_digest);

[[nodiscard]] Result<bool, StoreError> media_has_safe_mark(Store& store,
                                                           const domain::Sha256Digest& sha256);
[[nodiscard]] Result<std::optional<UrlMark>, StoreError> safe_mark_for_url_digest(
    Store& store, const domain::Sha256Digest& url_digest);

// Steps on the connection of an open transaction.
[[nodiscard]] Result<std::optional<std::int64_t>, StoreError> safe_mark_id_for_sha256(
    Connection& connection, const domain::Sha256Digest& sha256);
// Removes the blocks of the marked picture by its bytes, on every page of its URL and by its URL;
// true when one was removed. Blocks by page item or near duplicate stay.
[[nodiscard]] Result<bool, StoreError> lift_block_overrides_for_mark(Connection& connection,
                                                                     const SafeMarkInput& mark,
                                                                     std::int64_t now);
// Deletes the marks of a picture being hidden, found by its bytes and by its URL's digest, with
// their links, and advances the marks generation once when any went; true when any went.
[[nodiscard]] Result<bool, StoreError> remove_safe_marks_of_hidden_image(Connection& connection,
                                                                         const domain::Sha256Digest& sha256,
                                                                         std::string_view media_url);

}  // namespace tamsel::store
