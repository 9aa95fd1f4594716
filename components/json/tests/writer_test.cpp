#include "tamsel/json/writer.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tamsel::json {
namespace {

TEST(WriterTest, EscapesOnlyWhatMustBe) {
    std::string out;
    append_quoted(out, "a\"b\\c\n\x01/\xc3\xa9");
    EXPECT_EQ(out, "\"a\\\"b\\\\c\\n\\u0001/\xc3\xa9\"");
}

}  // namespace
}  // namespace tamsel::json
