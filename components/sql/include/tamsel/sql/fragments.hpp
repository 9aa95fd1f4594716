#pragma once
// The statement fragments that every area of the store builds its statements from: the insert
// records and the assignment lists.

#include "tamsel/sql/insert_records.hpp"
#include "tamsel/sql/set_lists.hpp"
