#pragma once
// Every event the store raises goes through here, so that the store's code names each event once.

#include "tamsel/store/error.hpp"

#include <string_view>

namespace tamsel::store::events {

// db.migration_failed for QUERY, MIGRATION and SCHEMA_TOO_NEW; db.open_failed for every other kind.
void report_open_failure(std::string_view path, const StoreError& error);

}  // namespace tamsel::store::events
