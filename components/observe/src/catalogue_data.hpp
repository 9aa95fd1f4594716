#pragma once
// The generated catalogue arrays (src/catalogue_table.cpp in the build tree).

#include <cstdint>

#include "tamsel/observe/catalogue.hpp"

namespace tamsel::observe::detail {

extern const CatalogEntry k_catalogue[k_catalogue_size];
extern const CatalogEntry* const k_catalogue_index[k_catalogue_size];
// Bit n set: Program n raises the event.
extern const std::uint8_t k_programs[k_catalogue_size];

}  // namespace tamsel::observe::detail
