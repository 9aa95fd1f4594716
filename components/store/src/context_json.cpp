// Page context, host candidates, feature and capability sets: their stored JSON, over the member
// tables in document_records.hpp and domain's page context form.

#include "tamsel/store/context_json.hpp"

#include "document_records.hpp"

namespace tamsel::store {

std::string context_json_text(const domain::PageContext& context) { return json::to_json(context); }

Result<std::string, StoreError> hosts_json_text(const std::vector<domain::HostCandidate>& hosts) {
    // The check comes first, so a list that fails it is returned as the StoreError and no text is
    // produced. Of the four writers here, this is the one that can fail.
    TAMSEL_TRY(doc::check_writable(hosts));
    return json::to_json(hosts);
}

std::string features_json_text(const FeatureSet& features) { return json::to_json(features); }

std::string capabilities_json_text(const CapabilitySet& capabilities) { return json::to_json(capabilities); }

Result<domain::PageContext, json::Error> parse_context_json(std::string_view text) {
    // All four readers use the same dialect and hand back the raw json::Error. The caller decides
    // what a failure means; stored_decision_from_row, for one, turns the same error type into
    // CORRUPT through document_error_text.
    return json::read_document<domain::PageContext>(text, doc::kDialect);
}

Result<std::vector<domain::HostCandidate>, json::Error> parse_hosts_json(std::string_view text) {
    return json::read_document<std::vector<domain::HostCandidate>>(text, doc::kDialect);
}

Result<FeatureSet, json::Error> parse_features_json(std::string_view text) {
    return json::read_document<FeatureSet>(text, doc::kDialect);
}

Result<CapabilitySet, json::Error> parse_capabilities_json(std::string_view text) {
    return json::read_document<CapabilitySet>(text, doc::kDialect);
}

std::string document_error_text(const json::Error& error) {
    if (error.position.line == 0) return error.message;
    return json::to_string(error);
}

}  // namespace tamsel::store
