/*
 * Turns raw bytes from a helper into text lines and caps how many lines pass per time window. The
 * splitter keeps an unfinished line between feed calls, and finish hands over what is left at the
 * end of the stream. The limiter decides on one line at a time and counts those it turns away.
 */
#include "tamsel/inference/host_log_relay.hpp"

#include <limits>

#include "tamsel/core/utf8.hpp"

namespace tamsel::inference {

std::string HelperLineSplitter::take_line() {
    while (!m_line.empty() && m_line.back() == '\r') m_line.pop_back();
    std::string line = core::replace_invalid_utf8(m_line);
    m_line.clear();
    m_had_bytes = false;
    return line;
}

std::vector<std::string> HelperLineSplitter::feed(std::span<const char> bytes) {
    std::vector<std::string> lines;
    for (const char c : bytes) {
        if (c == '\n') {
            lines.push_back(take_line());
            continue;
        }
        m_had_bytes = true;
        // Bytes past the limit are discarded up to the next newline, so a long line is cut, not
        // split in two.
        if (m_line.size() < kHelperLineLimit) m_line.push_back(c);
    }
    return lines;
}

std::optional<std::string> HelperLineSplitter::finish() {
    if (!m_had_bytes) return std::nullopt;
    return take_line();
}

HelperLineLimiter::Verdict HelperLineLimiter::admit(std::int64_t now_ms) {
    Verdict verdict;
    if (!m_window_start || now_ms - *m_window_start >= kHelperLineWindowMs) {
        // The count goes out with the first line of a new window.
        if (m_dropped != 0) verdict.dropped = m_dropped;
        m_dropped = 0;
        m_passed = 0;
        m_window_start = now_ms;
    }
    if (m_passed < kHelperLinesPerWindow) {
        ++m_passed;
        verdict.pass = true;
    } else if (m_dropped < std::numeric_limits<std::uint32_t>::max()) {
        ++m_dropped;
    }
    return verdict;
}

}  // namespace tamsel::inference
