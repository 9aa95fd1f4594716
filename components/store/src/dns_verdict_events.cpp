/*
 * Reduces each StoreError to its cause with store_error_cause and passes it to the matching
 * observe emitter, so the caller has nothing to handle.
 */
#include "dns_verdict_events.hpp"

#include "tamsel/observe/events.hpp"

namespace tamsel::store::events {

void report_verdict_failure(std::string_view operation, std::string_view host, const StoreError& error) {
    observe::emit_db_verdict_failed(operation, host, store_error_cause(error));
}

void report_verdict_prune_failure(const StoreError& error) {
    observe::emit_db_verdict_prune_failed(store_error_cause(error));
}

}  // namespace tamsel::store::events
