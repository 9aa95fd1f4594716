#pragma once
// The database's handles that the store's face hands out and takes: a caller runs several operations
// on one connection inside its own transaction. Everything else of the SQL engine stays inside.

namespace tamsel::sql {
class Connection;
class ConnectionPool;
class PooledConnection;
}  // namespace tamsel::sql

namespace tamsel::store {

using sql::Connection;
using sql::ConnectionPool;
using sql::PooledConnection;

}  // namespace tamsel::store
