#pragma once
// Inside the store, operations are written in the SQL engine's own terms (statements, schema names,
// records, transactions, column values) without naming its namespace at every use.

namespace tamsel::sql {}

namespace tamsel::store {

using namespace tamsel::sql;

}  // namespace tamsel::store
