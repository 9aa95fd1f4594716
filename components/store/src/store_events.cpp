/*
 * Turns a failed open into one event, showing the database file relative to a root folder.
 * report_open_failure gets the shown form from store_path, then picks the event by the error's
 * code.
 */
#include "store_events.hpp"

#include "tamsel/observe/events.hpp"
#include "tamsel/observe/fields.hpp"
#include "tamsel/observe/scrub.hpp"

#include <filesystem>
#include <string>

namespace tamsel::store::events {

// The data folder is the program's own even where it lies outside the configuration folder.
observe::PathValue store_path(std::string_view path, const std::filesystem::path& shown_root) {
    std::filesystem::path file{std::string(path)};
    if (!shown_root.empty()) {
        observe::PathValue shown = observe::path_under_root(observe::RootKind::config, shown_root, file);
        // An outside result is not returned here; it falls through to the file's own folder.
        if (shown.display != observe::k_outside) return shown;
    }
    // The parent folder serves as the root, so for a/b/x.db the root is a/b.
    return observe::path_under_root(observe::RootKind::config, file.parent_path(), file);
}

void report_open_failure(std::string_view path, const std::filesystem::path& shown_root,
                         const StoreError& error) {
    const observe::PathValue store = store_path(path, shown_root);
    switch (error.code) {
        case StoreErrorCode::Query:
        case StoreErrorCode::Migration:
        case StoreErrorCode::SchemaTooNew: observe::emit_db_migration_failed(store, store_error_cause(error)); return;
        default: observe::emit_db_open_failed(store, store_error_cause(error)); return;
    }
}

}  // namespace tamsel::store::events
