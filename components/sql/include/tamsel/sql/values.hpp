#pragma once
// How values go into and come out of columns: integers, times, flags and digests. Values going
// in are checked before any statement runs (INVALID); values coming out are checked as each row is
// read (CORRUPT), never silently defaulted, except times, where a negative stored value reads as 0.

#include "tamsel/core/result.hpp"
#include "tamsel/sql/error.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace tamsel::sql {

inline constexpr std::uint64_t k_max_db_integer = 9'223'372'036'854'775'807ULL;

// An unsigned value as a signed 64-bit integer; above 2^63 - 1 INVALID "{} does not fit a database integer".
Result<std::int64_t, StoreError> to_db_integer(std::uint64_t value);

// A clock reading capped at the largest database integer (what a writing operation stores as "now").
std::int64_t capped_now(std::uint64_t unix_seconds);

// A stored time: a negative value reads as 0.
std::uint64_t time_from_column(std::int64_t stored);
// A stored count or other unsigned value: a negative value is CORRUPT "negative integer {}".
Result<std::uint64_t, StoreError> unsigned_from_column(std::int64_t stored);
// A stored value read into an unsigned 32-bit field: outside 0..4294967295 CORRUPT "integer {} out of range".
Result<std::uint32_t, StoreError> u32_from_column(std::int64_t stored);
// A stored flag: any value other than 0 is true.
bool flag_from_column(std::int64_t stored);

}  // namespace tamsel::sql
