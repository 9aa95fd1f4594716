#pragma once
// The stored JSON forms of what the cascade saw around an image: the page context
// (`context_json`), the destination hosts (`hosts_json`), the feature and capability sets
// (`features_json`, `capabilities_json`). Written compactly with every member in declared order;
// read leniently as to member order, unknown members and the array form, strictly as to words,
// types and required members. Readers fail with the JSON reader's error, which names the refused
// member or value and its place; row readers turn it into CORRUPT "unreadable stored JSON: {}".

#include <string>
#include <string_view>
#include <vector>

#include "tamsel/core/result.hpp"
#include "tamsel/domain/feature.hpp"
#include "tamsel/domain/page_context.hpp"
#include "tamsel/json/error.hpp"
#include "tamsel/store/error.hpp"
#include "tamsel/store/stored_words.hpp"

namespace tamsel::store {

[[nodiscard]] std::string context_json_text(const domain::PageContext& context);
// INVALID "cannot serialise value: ..." for a host that is not a valid host name, which the
// reader would refuse for good.
[[nodiscard]] Result<std::string, StoreError> hosts_json_text(const std::vector<domain::HostCandidate>& hosts);
[[nodiscard]] std::string features_json_text(const FeatureSet& features);
[[nodiscard]] std::string capabilities_json_text(const CapabilitySet& capabilities);

[[nodiscard]] Result<domain::PageContext, json::Error> parse_context_json(std::string_view text);
[[nodiscard]] Result<std::vector<domain::HostCandidate>, json::Error> parse_hosts_json(std::string_view text);
[[nodiscard]] Result<FeatureSet, json::Error> parse_features_json(std::string_view text);
[[nodiscard]] Result<CapabilitySet, json::Error> parse_capabilities_json(std::string_view text);

// The message of a reader's failure as stored-document errors quote it: "{message} at line {}
// column {}", or the message alone for a failure that belongs to no place in the text.
[[nodiscard]] std::string document_error_text(const json::Error& error);

}  // namespace tamsel::store
