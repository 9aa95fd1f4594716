#pragma once
// The status snapshot file: a field set as one pretty-printed JSON object, keys sorted byte by byte,
// the last value of a repeated name kept.

#include <string>

#include "tamsel/observe/fields.hpp"

namespace tamsel::observe {

std::string fields_to_pretty_json(const FieldSet& fields);

}  // namespace tamsel::observe
