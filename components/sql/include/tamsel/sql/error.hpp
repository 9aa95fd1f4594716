#pragma once
// The one error of the database and of every store operation over it: a kind with a stable upper-case
// code and the text that kind carries. Callers decide from the kind what to do; nothing here retries.

#include <cstdint>
#include <string>
#include <string_view>

namespace tamsel::sql {

enum class StoreErrorCode : std::uint8_t {
    Pool = 0,          // no pooled connection could be had
    Connection = 1,    // opening or setting up a connection failed
    Query = 2,         // SQLite refused a statement or a step of a transaction
    Migration = 3,     // the applied versions could not be read, or a migration failed
    SchemaTooNew = 4,  // the file records a migration this build does not know
    SchemaBehind = 5,  // an open that does not migrate found the file behind this build
    Corrupt = 6,       // a stored value failed its check as it was read
    Invalid = 7,       // a value handed in cannot be stored
    Conflict = 8,      // the request contradicts what is stored
};

struct StoreError {
    StoreErrorCode code = StoreErrorCode::Query;
    // The payload: the pool's or the engine's text, or the found version for the two schema kinds.
    std::string message;
    // The newest version this build knows; only the two schema kinds carry it.
    std::string known_version;

    bool operator==(const StoreError&) const = default;

    static StoreError pool(std::string text) { return {StoreErrorCode::Pool, std::move(text), {}}; }
    static StoreError connection(std::string text) { return {StoreErrorCode::Connection, std::move(text), {}}; }
    static StoreError query(std::string text) { return {StoreErrorCode::Query, std::move(text), {}}; }
    static StoreError migration(std::string text) { return {StoreErrorCode::Migration, std::move(text), {}}; }
    static StoreError schema_too_new(std::string found, std::string known) {
        return {StoreErrorCode::SchemaTooNew, std::move(found), std::move(known)};
    }
    static StoreError schema_behind(std::string found, std::string known) {
        return {StoreErrorCode::SchemaBehind, std::move(found), std::move(known)};
    }
    static StoreError corrupt(std::string text) { return {StoreErrorCode::Corrupt, std::move(text), {}}; }
    static StoreError invalid(std::string text) { return {StoreErrorCode::Invalid, std::move(text), {}}; }
    static StoreError conflict(std::string text) { return {StoreErrorCode::Conflict, std::move(text), {}}; }
};

// "POOL", "CONNECTION", ... "CONFLICT".
std::string_view store_error_code(StoreErrorCode code);
std::string_view to_string(StoreErrorCode code);

// The display text, such as "database query failed: database is locked".
std::string to_string(const StoreError& error);

// The text of QUERY when a statement that must return a row returned none.
inline constexpr std::string_view k_record_not_found = "Record not found";

}  // namespace tamsel::sql
