// Readers of the decision and trace documents, over the member tables in document_records.hpp.
// A stage's outcome is taken in whole first (its tag may stand anywhere among its members) and
// everything inside it is read from that held-back value, whose failures carry the place where
// the outcome ends.

#include "document_records.hpp"
#include "tamsel/store/decision_json.hpp"

namespace tamsel::store {

Result<domain::Decision, json::Error> parse_decision_json(std::string_view text) {
    json::Reader reader(text, doc::kDialect);
    domain::DecisionWire wire;
    TAMSEL_TRY(json::read(reader, wire));
    // The verdict rule is checked before trailing text, and its failure belongs to no place.
    auto decision = domain::decision_from_wire(std::move(wire));
    if (!decision) return fail(json::Error{json::Code::Custom, std::move(decision).error().message, {0, 0}});
    TAMSEL_TRY(reader.finish());
    return std::move(*decision);
}

Result<domain::Trace, json::Error> parse_trace_json(std::string_view text) {
    return json::read_document<domain::Trace>(text, doc::kDialect);
}

}  // namespace tamsel::store
