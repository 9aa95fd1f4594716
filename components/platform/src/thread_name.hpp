#pragma once
// The part of a thread name the OS keeps.

#include <string>
#include <string_view>

namespace tamsel::platform {

// At most os_thread_name_limit bytes of `name`, ending on a whole UTF-8 character and before any
// NUL byte, so the OS never shows half a character.
std::string os_thread_name(std::string_view name);

}  // namespace tamsel::platform
