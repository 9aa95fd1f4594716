#pragma once
// What a test reads of the process's own memory: whether freed blocks went back to the system.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>

namespace tamsel::platform::testing {

// The resident size of the calling process in bytes.
inline std::uint64_t resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t size = 0;
    std::uint64_t resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

// Keeps the optimiser from dropping a block that is only written.
inline void* volatile g_touched_block = nullptr;

// A block of `bytes` from malloc, every page written; the caller frees it.
inline void* touched_block(std::size_t bytes) {
    auto* block = static_cast<volatile char*>(std::malloc(bytes));
    for (std::size_t i = 0; block != nullptr && i < bytes; i += 4096) block[i] = 1;
    g_touched_block = const_cast<char*>(block);
    return g_touched_block;
}

}  // namespace tamsel::platform::testing
