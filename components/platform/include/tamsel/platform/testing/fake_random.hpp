#pragma once
// A predictable random source for tests: the scripted draws first, then bytes that count up from a
// seed; it can be told to fail, and counts the draws it answered.

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "tamsel/platform/random.hpp"

namespace tamsel::platform::testing {

class FakeRandom final : public RandomSource {
public:
    explicit FakeRandom(std::uint8_t seed = 0) : m_next(seed) {}

    Result<void, Error> fill(std::span<std::byte> out) override {
        std::lock_guard lock(m_mutex);
        if (m_failing) return fail(Error{Code::Io, "could not read random bytes: fake failure"});
        ++m_draws;
        if (!m_script.empty()) {
            const std::vector<std::uint8_t> next = std::move(m_script.front());
            m_script.pop_front();
            for (std::size_t i = 0; i < out.size(); ++i)
                out[i] = std::byte{i < next.size() ? next[i] : std::uint8_t{0}};
            return {};
        }
        for (auto& b : out) b = std::byte{m_next++};
        return {};
    }

    // The next draws, in order: each fills one request, padded with zero bytes.
    void script(std::vector<std::vector<std::uint8_t>> draws) {
        std::lock_guard lock(m_mutex);
        for (auto& draw : draws) m_script.push_back(std::move(draw));
    }

    void set_failing(bool failing) {
        std::lock_guard lock(m_mutex);
        m_failing = failing;
    }

    // The requests answered with bytes (failed ones do not count).
    [[nodiscard]] int draws() const {
        std::lock_guard lock(m_mutex);
        return m_draws;
    }

private:
    mutable std::mutex m_mutex;
    std::deque<std::vector<std::uint8_t>> m_script;
    std::uint8_t m_next;
    bool m_failing = false;
    int m_draws = 0;
};

}  // namespace tamsel::platform::testing
