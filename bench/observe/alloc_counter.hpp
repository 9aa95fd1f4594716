#pragma once
// Counts the calls of the global operator new made on the calling thread (this benchmark
// replaces operator new; the counter lives in its own translation unit).

#include <cstdint>

namespace tamsel::bench {
std::uint64_t allocations_on_this_thread() noexcept;
}
