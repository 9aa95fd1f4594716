#pragma once
// Small helpers to look into a database file directly. Tests take their temporary folder, clock and
// ids from the platform's test kit (tamsel/platform/testing/).

#include "store_sql.hpp"
#include "tamsel/platform/testing/fake_clock.hpp"
#include "tamsel/platform/testing/fake_ids.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"
#include "tamsel/sql/connection.hpp"
#include "tamsel/sql/testing/database.hpp"
#include "tamsel/store/store.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

namespace tamsel::store::testing {

using sql::testing::count_of;
using sql::testing::exec_raw;
using sql::testing::raw_connection;

}  // namespace tamsel::store::testing
