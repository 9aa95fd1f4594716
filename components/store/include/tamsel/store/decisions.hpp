#pragma once
// Recording a decision of the cascade whole (asset, sighting, content item and its hosts, the
// `image_decisions` row with its document, the decision's hosts) in one transaction, and reading
// decisions back: the latest for an image, one that may stand in for a new run under the current
// decision epoch, and a decision's hosts. Every decision read back is checked against its row.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/core/result.hpp"
#include "tamsel/domain/decision.hpp"
#include "tamsel/store/error.hpp"
#include "tamsel/store/media.hpp"
#include "tamsel/store/store.hpp"

namespace tamsel::store {

// What a decision is recorded under so that it can be reused.
struct DecisionStamp {
    std::string lineage;  // the decision epoch's lineage
    std::uint64_t counter = 0;  // the epoch counter
    std::uint64_t scrutiny = 0;  // the personalisation revision
    std::optional<std::string> context_key;  // fingerprint of the page's text context
    friend bool operator==(const DecisionStamp&, const DecisionStamp&) = default;
};

struct StoredDecision {
    domain::Decision decision;
    std::string decision_id;
    domain::Sha256Digest media_sha256;
    std::uint64_t decided_at = 0;  // Unix seconds
    friend bool operator==(const StoredDecision&, const StoredDecision&) = default;
};

struct DecisionHost {
    std::string host;
    domain::HostRole role = domain::HostRole::Linked;
    std::optional<bool> dns_blocked;  // none when the destination check said nothing of the host
    friend bool operator==(const DecisionHost&, const DecisionHost&) = default;
};

// Nothing is written when an error is returned.
Result<StoredDecision, StoreError> record_decision(const Store& store, const MediaAsset& asset,
                                                   const domain::Decision& decision,
                                                   const std::optional<DecisionStamp>& stamp);

Result<std::optional<StoredDecision>, StoreError> latest_decision_for_media(
    const Store& store, const domain::Sha256Digest& media_sha256);
// The newest decision of the image with that reason recorded under the stamp's lineage and
// counter and, when the stamp has a context key, under that key and scrutiny too.
Result<std::optional<StoredDecision>, StoreError> reusable_decision_for_media(const Store& store,
                                                                              const domain::Sha256Digest& media_sha256,
                                                                              const DecisionStamp& stamp,
                                                                              domain::Reason reason);
// Sorted by host, then role (linked first), then the DNS answer (none, false, true).
Result<std::vector<DecisionHost>, StoreError> decision_hosts_for_decision(const Store& store,
                                                                          std::string_view decision_id);

}  // namespace tamsel::store
