/*
 * Turns store errors into text: a fixed code word for each kind, and a display sentence that sets
 * the kind's wording around the error's message. A query error with the message "no such table: t"
 * reads "database query failed: no such table: t".
 */
#include "tamsel/sql/error.hpp"

#include <fmt/format.h>

namespace tamsel::sql {

std::string_view store_error_code(StoreErrorCode code) {
    switch (code) {
        case StoreErrorCode::Pool: return "POOL";
        case StoreErrorCode::Connection: return "CONNECTION";
        case StoreErrorCode::Query: return "QUERY";
        case StoreErrorCode::Migration: return "MIGRATION";
        case StoreErrorCode::SchemaTooNew: return "SCHEMA_TOO_NEW";
        case StoreErrorCode::SchemaBehind: return "SCHEMA_BEHIND";
        case StoreErrorCode::Corrupt: return "CORRUPT";
        case StoreErrorCode::Invalid: return "INVALID";
        case StoreErrorCode::Conflict: return "CONFLICT";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new kind lacks its word.
    return "QUERY";
}

std::string_view to_string(StoreErrorCode code) { return store_error_code(code); }

std::string to_string(const StoreError& error) {
    switch (error.code) {
        case StoreErrorCode::Pool: return fmt::format("no database connection available: {}", error.message);
        case StoreErrorCode::Connection: return fmt::format("could not open the database: {}", error.message);
        case StoreErrorCode::Query: return fmt::format("database query failed: {}", error.message);
        case StoreErrorCode::Migration: return fmt::format("database migration failed: {}", error.message);
        // For the two schema kinds the message must hold just the database's version, since it is
        // set inside the sentence beside known_version, the build's own.
        case StoreErrorCode::SchemaTooNew:
            return fmt::format("database schema {} is newer than this build understands ({})", error.message,
                               error.known_version);
        case StoreErrorCode::SchemaBehind:
            return fmt::format("database schema {} is behind this build ({}) and this open does not migrate",
                               error.message, error.known_version);
        case StoreErrorCode::Corrupt: return fmt::format("stored data is corrupt: {}", error.message);
        case StoreErrorCode::Invalid: return fmt::format("invalid value: {}", error.message);
        case StoreErrorCode::Conflict: return fmt::format("conflict: {}", error.message);
    }
    return error.message;
}

}  // namespace tamsel::sql
