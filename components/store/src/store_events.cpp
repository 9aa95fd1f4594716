#include "store_events.hpp"

#include <filesystem>
#include <string>

namespace tamsel::store::events {

namespace {

// The path value of an event: the file under its own folder, which stands as "{config}".
struct StorePath {
    std::string display;
    std::string full;
};

StorePath store_path(std::string_view path) {
    std::filesystem::path p{std::string(path)};
    std::string name = p.filename().string();
    return {name.empty() ? std::string("{config}") : "{config}/" + name, std::string(path)};
}

// Stand-ins named after the catalogue's emitters, until the generated emitters are linked in.
void emit_db_open_failed(const StorePath& /*store*/, const StoreErrorCause& /*cause*/) {}
void emit_db_migration_failed(const StorePath& /*store*/, const StoreErrorCause& /*cause*/) {}

}  // namespace

void report_open_failure(std::string_view path, const StoreError& error) {
    StoreErrorCause cause = store_error_cause(error);
    switch (error.code) {
        case StoreErrorCode::Query:
        case StoreErrorCode::Migration:
        case StoreErrorCode::SchemaTooNew: emit_db_migration_failed(store_path(path), cause); return;
        default: emit_db_open_failed(store_path(path), cause); return;
    }
}

void report_background_connection_error(std::string_view /*message*/) {}

}  // namespace tamsel::store::events
