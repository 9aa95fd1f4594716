#pragma once
// The statement fragments that every area of the store builds its statements from: the insert
// records and the assignment lists.

#include "tamsel/store/insert_records.hpp"
#include "tamsel/store/set_lists.hpp"
