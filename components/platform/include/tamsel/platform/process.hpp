#pragma once
// The running process.

#include <cstdint>

namespace tamsel::platform {

// The OS's id of the calling process (asked each time, so it is right in a forked child too).
std::uint32_t current_process_id();

}  // namespace tamsel::platform
