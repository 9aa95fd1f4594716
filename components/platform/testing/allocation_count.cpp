/*
 * Replaces the global operator new and delete with malloc and free plus counting. The count per
 * thread always runs, while the process-wide one grows only as long as a ProcessAllocations object
 * exists. Each such object reports the growth since its construction. Frees are not subtracted, so
 * these are numbers of allocations, not of live blocks.
 */
#include "tamsel/platform/testing/allocation_count.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

// g++ takes the free() in these replacements for a mismatch with the operator new they pair with.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {

thread_local std::uint64_t t_allocations = 0;
// A number rather than a flag, so that overlapping counters can end in any order.
std::atomic<std::uint32_t> g_process_counters{0};
std::atomic<std::uint64_t> g_process_allocations{0};

}  // namespace

namespace tamsel::platform::testing {

std::uint64_t allocations_on_this_thread() noexcept { return t_allocations; }

ProcessAllocations::ProcessAllocations() noexcept {
    g_process_counters.fetch_add(1, std::memory_order_seq_cst);
    m_start = g_process_allocations.load(std::memory_order_seq_cst);
}

ProcessAllocations::~ProcessAllocations() { g_process_counters.fetch_sub(1, std::memory_order_seq_cst); }

std::uint64_t ProcessAllocations::count() const noexcept {
    return g_process_allocations.load(std::memory_order_seq_cst) - m_start;
}

}  // namespace tamsel::platform::testing

void* operator new(std::size_t size) {
    ++t_allocations;
    if (g_process_counters.load(std::memory_order_relaxed) != 0)
        g_process_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like exhausted memory here.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// Forwards to the single form, which does the counting, so an array counts once.
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
