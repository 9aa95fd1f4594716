#pragma once
// The host-record functions with the development switch chosen by the caller, for tests of both
// layouts in one program.

#include "tamsel/observe/helper_record.hpp"

namespace tamsel::observe::detail {

std::vector<std::string> helper_log_args_in_mode(std::uint32_t attempt, bool development);
HelperLine parse_helper_line_in_mode(std::string_view line, bool development);

}  // namespace tamsel::observe::detail
