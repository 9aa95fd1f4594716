#pragma once
// Facts about images (`media_assets`, keyed by the SHA-256 of their bytes; never the bytes) and the
// sightings of an image at a media URL on a page (`url_observations`). The two statement steps run
// on the caller's connection inside its transaction; they are shared by the recording of
// decisions, reuse counts and safe marks.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/core/result.hpp"
#include "tamsel/domain/media.hpp"
#include "tamsel/store/engine.hpp"
#include "tamsel/store/error.hpp"
#include "tamsel/store/store.hpp"

namespace tamsel::store {

struct MediaAsset {
    domain::Sha256Digest sha256;
    std::uint64_t byte_len = 0;
    std::optional<std::string> format;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    friend bool operator==(const MediaAsset&, const MediaAsset&) = default;
};

struct UrlObservation {
    domain::Sha256Digest media_sha256;
    std::string media_url;  // stored forms
    std::string page_url;
    std::uint64_t first_observed_at = 0;  // Unix seconds
    std::uint64_t last_observed_at = 0;
    std::uint64_t observation_count = 0;
    friend bool operator==(const UrlObservation&, const UrlObservation&) = default;
};

// Inserts the asset, or fills a stored asset's format and dimensions once; CONFLICT "media {} is
// recorded with {} bytes, not {}" when the hash is stored with another byte length.
Result<void, StoreError> upsert_media_asset(Connection& connection, const MediaAsset& asset, std::int64_t now);
// Counts one sighting of the image at the two URLs, given as received.
Result<UrlObservation, StoreError> upsert_url_observation(Connection& connection,
                                                          const domain::Sha256Digest& media_sha256,
                                                          std::string_view media_url, std::string_view page_url,
                                                          std::int64_t now);

Result<void, StoreError> record_media_asset(const Store& store, const MediaAsset& asset);
// The asset must be stored already (the observation refers to it).
Result<UrlObservation, StoreError> record_url_observation(const Store& store, const MediaAsset& asset,
                                                          std::string_view media_url, std::string_view page_url);
// Counts that a stored decision answered a repeat request, and the sighting it answered.
Result<void, StoreError> record_decision_reuse(const Store& store, std::string_view decision_id,
                                               const domain::Sha256Digest& media_sha256, std::string_view media_url,
                                               std::string_view page_url);
// Every sighting under the media URL's stored form, oldest first.
Result<std::vector<UrlObservation>, StoreError> observations_for_media_url(const Store& store,
                                                                           std::string_view media_url);

}  // namespace tamsel::store
