// Writers of the decision and trace documents, over the member tables in document_records.hpp.
// Values the reader would refuse are found before anything is written.

#include "document_records.hpp"
#include "tamsel/store/decision_json.hpp"

namespace tamsel::store {

Result<void, StoreError> serialize_trace(const domain::Trace& trace, std::string& out) {
    TAMSEL_TRY(doc::check_writable(trace));
    json::Writer writer(out);
    json::write(writer, trace);
    return {};
}

Result<void, StoreError> serialize_decision_wire(const domain::Decision& decision, std::string& out) {
    TAMSEL_TRY(doc::check_writable(decision.trace()));
    json::Writer writer(out);
    writer.begin_object();
    writer.key("verdict");
    json::write(writer, decision.verdict());
    writer.key("reason");
    json::write(writer, decision.reason());
    writer.key("trace");
    json::write(writer, decision.trace());
    writer.end_object();
    return {};
}

}  // namespace tamsel::store
