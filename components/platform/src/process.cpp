#include "tamsel/platform/process.hpp"

#include <unistd.h>

namespace tamsel::platform {

std::uint32_t current_process_id() {
    return static_cast<std::uint32_t>(getpid());
}

}  // namespace tamsel::platform
