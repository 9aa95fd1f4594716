#pragma once
// The request file through which a second copy of the program asks the running one to show its
// window.

#include <filesystem>
#include <string_view>

namespace tamsel::desktop {

inline constexpr std::string_view k_raise_file_name = "raise-window";

// Deletes the request in `folder`: true when there was one and it is gone. Only a regular file is a
// request; anything else of that name is left alone.
bool consume_raise_request(const std::filesystem::path& folder);

}  // namespace tamsel::desktop
