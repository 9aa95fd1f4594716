/*
 * Checks how Result carries a value or an error, with small digit functions that feed each other
 * through TAMSEL_TRY. A failure in an inner function leaves the outer one at once with the same
 * error, while a success yields the value for the next step.
 */
#include "tamsel/core/result.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace tamsel {
namespace {

// No enumerator is 0, so the empty `code` of the success row equals neither failure.
enum class Code { bad = 1, worse = 2 };
struct Error {
    Code code = Code::bad;
    std::string message;
    bool operator==(const Error&) const = default;
};

Result<int, Error> parse_digit(char c) {
    if (c < '0' || c > '9') return fail(Error{Code::bad, "not a digit"});
    return c - '0';
}

Result<int, Error> sum_two(const char* text) {
    // A failure here returns before text[1] is read, so an empty string stops at its terminator.
    int a = TAMSEL_TRY(parse_digit(text[0]));
    int b = TAMSEL_TRY(parse_digit(text[1]));
    return a + b;
}

Result<void, Error> check_even(int v) {
    if (v % 2 != 0) return fail(Error{Code::worse, "odd"});
    return {};
}

// "46" gives 4 + 6 = 10, which is even, and so 5; "45" gives 9 and fails with Code::worse.
Result<int, Error> half_of_even_sum(const char* text) {
    int s = TAMSEL_TRY(sum_two(text));
    // The void result has no value to take, so the macro stands as a statement.
    TAMSEL_TRY(check_even(s));
    return s / 2;
}

TEST(Result, TryPropagatesTheFirstFailureAndYieldsValues) {
    struct Row {
        const char* name;
        const char* input;
        bool ok;
        int value;
        Code code;
    };
    const Row rows[] = {
        {.name = "both digits, even", .input = "46", .ok = true, .value = 5, .code = {}},
        {.name = "first not a digit", .input = "x6", .ok = false, .value = 0, .code = Code::bad},
        {.name = "second not a digit", .input = "4x", .ok = false, .value = 0, .code = Code::bad},
        {.name = "odd sum", .input = "45", .ok = false, .value = 0, .code = Code::worse},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto r = half_of_even_sum(row.input);
        // Has to stop the test on a mismatch, as `*r` and `r.error()` each need the matching
        // state.
        ASSERT_EQ(r.has_value(), row.ok);
        if (row.ok) {
            EXPECT_EQ(*r, row.value);
        } else {
            EXPECT_EQ(r.error().code, row.code);
        }
    }
}

TEST(Result, SameValueAndErrorTypeStayDistinct) {
    // With equal types only fail() marks an error; a plain string becomes the value.
    Result<std::string, std::string> ok = std::string("value");
    Result<std::string, std::string> bad = fail(std::string("error"));
    EXPECT_TRUE(ok.has_value());
    EXPECT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error(), "error");
}

TEST(Result, MoveOnlyValuesAndCombinators) {
    Result<std::unique_ptr<int>, Error> r = std::make_unique<int>(7);
    // The move is needed because a unique_ptr cannot be copied out of the result.
    auto doubled = std::move(r).transform([](std::unique_ptr<int> p) { return *p * 2; });
    ASSERT_TRUE(doubled);
    EXPECT_EQ(*doubled, 14);

    // 3 becomes the character '4', which parses to 4.
    auto chained = parse_digit('3').and_then([](int v) { return parse_digit(static_cast<char>('0' + v + 1)); });
    EXPECT_EQ(chained.value_or(-1), 4);

    auto failed = parse_digit('z').and_then([](int v) { return parse_digit(static_cast<char>('0' + v)); });
    EXPECT_EQ(failed.value_or(-1), -1);

    // The error changes type here, from Error to the message's length, 11.
    auto mapped = parse_digit('z').transform_error([](Error e) { return e.message.size(); });
    EXPECT_EQ(mapped.error(), std::string("not a digit").size());
}

}  // namespace
}  // namespace tamsel
