#include "tamsel/desktop/window/raise_request.hpp"

#include <system_error>

namespace tamsel::desktop {

bool consume_raise_request(const std::filesystem::path& folder) {
    const std::filesystem::path request = folder / k_raise_file_name;
    std::error_code error;
    // A link is not followed: only a regular file of that name is a request.
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(request, error))) return false;
    // A request that cannot be removed would show the window again at every wake-up.
    return std::filesystem::remove(request, error) && !error;
}

}  // namespace tamsel::desktop
