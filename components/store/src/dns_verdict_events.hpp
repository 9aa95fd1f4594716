#pragma once
// The events of the DNS verdict cache, which reports its failures instead of returning them.

#include <string_view>

#include "tamsel/store/error.hpp"

namespace tamsel::store::events {

// db.verdict_failed: operation "read" or "write", the host (a sensitive field) and the error's cause.
void report_verdict_failure(std::string_view operation, std::string_view host, const StoreError& error);

// db.verdict_prune_failed with the error's cause.
void report_verdict_prune_failure(const StoreError& error);

}  // namespace tamsel::store::events
