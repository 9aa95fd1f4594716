/*
 * Replaces the global operator new and delete with malloc and free, and counts allocations in a
 * thread-local variable, so a thread reads its own count without locking.
 */
#include "alloc_counter.hpp"

#include <cstdlib>
#include <new>

namespace {
thread_local std::uint64_t t_allocations = 0;
}

namespace tamsel::bench {
std::uint64_t allocations_on_this_thread() noexcept { return t_allocations; }
}  // namespace tamsel::bench

void* operator new(std::size_t size) {
    ++t_allocations;
    // malloc(0) may return null, which would look like exhausted memory here, so a zero size asks
    // for one byte.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
