#pragma once
// A predictable random source for tests: bytes count up from a seed, and it can be told to fail.

#include <cstdint>
#include <mutex>

#include "tamsel/platform/random.hpp"

namespace tamsel::platform::testing {

class FakeRandom final : public RandomSource {
public:
    explicit FakeRandom(std::uint8_t seed = 0) : m_next(seed) {}

    Result<void, Error> fill(std::span<std::byte> out) override {
        std::lock_guard lock(m_mutex);
        if (m_failing) return fail(Error{Code::Io, "could not read random bytes: fake failure"});
        for (auto& b : out) b = std::byte{m_next++};
        return {};
    }

    void set_failing(bool failing) {
        std::lock_guard lock(m_mutex);
        m_failing = failing;
    }

private:
    std::mutex m_mutex;
    std::uint8_t m_next;
    bool m_failing = false;
};

}  // namespace tamsel::platform::testing
