#pragma once
// Table-driven reading tests. Each row gives an input and, for a refused input, the failure's
// message; the input then holds one '^' where the reader stood when it failed (the marker is
// removed before reading), which gives the expected line and column.

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>

#include "tamsel/core/result.hpp"
#include "tamsel/protocol/decode.hpp"

namespace tamsel::protocol::testing {

struct DecodeCase {
    const char* name;
    std::string input;
    std::string failure;  // empty: the input reads
};

// "{failure} at line {l} column {c}" for the marked position.
inline std::string expected_failure(const DecodeCase& c, std::string& input) {
    const std::size_t mark = c.input.find('^');
    EXPECT_NE(mark, std::string::npos) << "a refused row needs a '^' marker";
    input = c.input;
    if (mark == std::string::npos) return c.failure;
    input.erase(mark, 1);
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < mark; ++i) {
        if (input[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return c.failure + " at line " + std::to_string(line) + " column " + std::to_string(mark - line_start);
}

template <class T>
void run_decode_table(Result<T, DecodeError> (*entry)(std::string_view), std::span<const DecodeCase> cases) {
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.failure.empty()) {
            const auto result = entry(c.input);
            EXPECT_TRUE(result.has_value()) << to_string(result.error());
            continue;
        }
        std::string input;
        const std::string expected = expected_failure(c, input);
        const auto result = entry(input);
        ASSERT_FALSE(result.has_value()) << input;
        EXPECT_EQ(to_string(result.error()), expected) << input;
    }
}

}  // namespace tamsel::protocol::testing
