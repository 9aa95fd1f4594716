#pragma once
// Named threads. Linux keeps only 15 bytes of a thread's name (what ps, top and debuggers show), so
// the full name is also kept per thread for logs and panic reports.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "tamsel/core/result.hpp"
#include "tamsel/platform/error.hpp"

namespace tamsel::platform {

// Bytes of a thread name the OS keeps; longer names are cut at a character boundary.
inline constexpr std::size_t os_thread_name_limit = 15;

// Starts `body` on a new thread whose OS name is `name` cut to the limit and whose
// current_thread_name() is all of `name`. The caller owns the returned thread and joins it.
Result<std::thread, Error> start_thread(std::string name, std::function<void()> body);

// Names the calling thread, for threads not started through start_thread (such as main).
void set_current_thread_name(std::string_view name);

// The full name of the calling thread; the OS's name for it when it was never named here.
const std::string& current_thread_name();

}  // namespace tamsel::platform
