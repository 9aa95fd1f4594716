/*
 * Checks that split cuts at each separator and returns views into the given text.
 */
#include "tamsel/core/split.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace tamsel::core {
namespace {

// A text with n separators gives n + 1 pieces, so "a..b" gives three and an empty text gives one
// empty piece, never an empty list.
TEST(Split, KeepsEveryPieceEmptyOnesIncluded) {
    const struct {
        std::string_view text;
        std::vector<std::string_view> pieces;
    } rows[] = {
        {"", {""}},
        {"a", {"a"}},
        {"a.b.c", {"a", "b", "c"}},
        {".", {"", ""}},
        {"a..b", {"a", "", "b"}},
        {".a.", {"", "a", ""}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(split(row.text, '.'), row.pieces);
    }
    const std::string_view text = "x/y";
    const auto pieces = split(text, '/');
    ASSERT_EQ(pieces.size(), 2U);
    EXPECT_EQ(pieces[1].data(), text.data() + 2);  // views into the text, nothing copied
}

}  // namespace
}  // namespace tamsel::core
