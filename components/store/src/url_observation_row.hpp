#pragma once
// The six columns of a `url_observations` row as the store reads it, and its checked reading.

#include <vector>

#include "store_sql.hpp"
#include "tamsel/sql/connection.hpp"
#include "tamsel/store/media.hpp"
#include "tamsel/sql/sql.hpp"

namespace tamsel::store {

const std::vector<Column>& url_observation_columns();
// CORRUPT "stored media hash is invalid" or "negative integer {}"; negative times read as 0.
Result<UrlObservation, StoreError> url_observation_from_row(const Row& row);

}  // namespace tamsel::store
