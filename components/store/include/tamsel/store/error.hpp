#pragma once
// The store's operations fail with the database's one error (tamsel/sql/error.hpp); here it takes the
// store's names, and becomes the cause that the store's events carry.

#include "tamsel/observe/fields.hpp"
#include "tamsel/sql/error.hpp"

namespace tamsel::store {

using sql::to_string;
using sql::k_record_not_found;
using sql::store_error_code;
using sql::StoreError;
using sql::StoreErrorCode;
using sql::to_string;

// The error cause that events carry for a store failure: domain "database", kind = the upper-case
// code, message = the display text, no operating-system code. Never fails.
observe::Cause store_error_cause(const StoreError& error);

}  // namespace tamsel::store
