#include "store_events.hpp"

#include "tamsel/observe/events.hpp"
#include "tamsel/observe/fields.hpp"
#include "tamsel/observe/scrub.hpp"

#include <filesystem>
#include <string>

namespace tamsel::store::events {

namespace {

// The database file as a path value under its own folder, which stands as "{config}".
observe::PathValue store_path(std::string_view path) {
    std::filesystem::path file{std::string(path)};
    return observe::path_under_root(observe::RootKind::config, file.parent_path(), file);
}

}  // namespace

void report_open_failure(std::string_view path, const StoreError& error) {
    switch (error.code) {
        case StoreErrorCode::Query:
        case StoreErrorCode::Migration:
        case StoreErrorCode::SchemaTooNew: observe::emit_db_migration_failed(store_path(path), store_error_cause(error)); return;
        default: observe::emit_db_open_failed(store_path(path), store_error_cause(error)); return;
    }
}

}  // namespace tamsel::store::events
