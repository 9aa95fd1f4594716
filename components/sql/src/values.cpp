/*
 * Converts between unsigned values and the signed 64-bit integers SQLite stores, either refusing
 * or clamping what does not fit.
 */
#include "tamsel/sql/values.hpp"


#include <fmt/format.h>

#include <limits>

namespace tamsel::sql {

Result<std::int64_t, StoreError> to_db_integer(std::uint64_t value) {
    if (value > k_max_db_integer) {
        return fail(StoreError::invalid(fmt::format("{} does not fit a database integer", value)));
    }
    return static_cast<std::int64_t>(value);
}

// Clamps to the largest storable value, so unlike `to_db_integer` it cannot fail.
std::int64_t capped_now(std::uint64_t unix_seconds) {
    return static_cast<std::int64_t>(unix_seconds > k_max_db_integer ? k_max_db_integer : unix_seconds);
}

// A negative stored time reads as 0, where `unsigned_from_column` reports corruption.
std::uint64_t time_from_column(std::int64_t stored) { return stored < 0 ? 0 : static_cast<std::uint64_t>(stored); }

Result<std::uint64_t, StoreError> unsigned_from_column(std::int64_t stored) {
    if (stored < 0) return fail(StoreError::corrupt(fmt::format("negative integer {}", stored)));
    return static_cast<std::uint64_t>(stored);
}

Result<std::uint32_t, StoreError> u32_from_column(std::int64_t stored) {
    // The limit is widened to signed 64 bits before comparing: 4294967295 passes, 4294967296 is
    // corrupt.
    if (stored < 0 || stored > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max())) {
        return fail(StoreError::corrupt(fmt::format("integer {} out of range", stored)));
    }
    return static_cast<std::uint32_t>(stored);
}

// Any non-zero number counts as true, including negative ones.
bool flag_from_column(std::int64_t stored) { return stored != 0; }

}  // namespace tamsel::sql
