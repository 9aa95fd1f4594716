#pragma once
// Every event the store raises goes through here, so that the store's code names each event once.

#include <filesystem>
#include <string_view>

#include "tamsel/observe/path_value.hpp"
#include "tamsel/store/error.hpp"

namespace tamsel::store::events {

// The database file under `shown_root` as "{config}", or under its own folder when that is empty
// or does not hold the file.
[[nodiscard]] observe::PathValue store_path(std::string_view path, const std::filesystem::path& shown_root);

// db.migration_failed for QUERY, MIGRATION and SCHEMA_TOO_NEW; db.open_failed for every other kind.
// The database is shown under `shown_root`, or under its own folder when that is empty.
void report_open_failure(std::string_view path, const std::filesystem::path& shown_root,
                         const StoreError& error);

}  // namespace tamsel::store::events
