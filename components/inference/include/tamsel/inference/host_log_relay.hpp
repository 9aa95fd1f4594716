#pragma once
// How the desktop reads the host's standard error: split into lines of at most 2,048 bytes (the
// rest of a longer line is dropped), made valid UTF-8, and let through at most 200 lines per
// 10-second window; the dropped lines are counted and reported when the next window opens.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tamsel::inference {

inline constexpr std::size_t kHelperLineLimit = 2'048;
inline constexpr std::uint32_t kHelperLinesPerWindow = 200;
inline constexpr std::int64_t kHelperLineWindowMs = 10'000;

class HelperLineSplitter {
public:
    // The lines completed by `bytes`, without their line ends and trailing carriage returns.
    [[nodiscard]] std::vector<std::string> feed(std::span<const char> bytes);
    // The unterminated rest at the end of the stream, if any.
    [[nodiscard]] std::optional<std::string> finish();

private:
    std::string take_line();
    std::string m_line;
    bool m_had_bytes = false;
};

class HelperLineLimiter {
public:
    struct Verdict {
        bool pass = false;
        std::optional<std::uint32_t> dropped;  // when this line opened a window after drops

        bool operator==(const Verdict&) const = default;
    };
    // `now_ms` on the monotonic clock.
    [[nodiscard]] Verdict admit(std::int64_t now_ms);

private:
    std::optional<std::int64_t> m_window_start;
    std::uint32_t m_passed = 0;
    std::uint32_t m_dropped = 0;
};

}  // namespace tamsel::inference
