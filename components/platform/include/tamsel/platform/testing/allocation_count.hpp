#pragma once
// The count of the global operator new (and new[]) calls, for the tests and benchmarks that show
// how often a road allocates. The library `tamsel_platform_allocation_count` replaces the global
// allocation functions of the program that links it; nothing else does.

#include <cstdint>

namespace tamsel::platform::testing {

// The calls made on the calling thread since it started; counting them costs a call one
// thread-local increment, so the timed benchmarks may read it.
[[nodiscard]] std::uint64_t allocations_on_this_thread() noexcept;

// The calls made by every thread while one of these lives, from its construction on. The count is
// shared by all threads, so it is kept only while asked for.
class ProcessAllocations {
public:
    ProcessAllocations() noexcept;
    ~ProcessAllocations();
    ProcessAllocations(const ProcessAllocations&) = delete;
    ProcessAllocations& operator=(const ProcessAllocations&) = delete;

    [[nodiscard]] std::uint64_t count() const noexcept;

private:
    std::uint64_t m_start = 0;
};

}  // namespace tamsel::platform::testing
