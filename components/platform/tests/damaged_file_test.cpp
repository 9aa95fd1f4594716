/*
 * Checks two helpers for files that may not parse: one drops a leading UTF-8 byte order mark from
 * text, the other renames a damaged file so that its content is kept beside the original path.
 */
#include "tamsel/platform/damaged_file.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include "file_helpers.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"

namespace tamsel::platform {
namespace {

using test::entries;
using test::read_file;
using test::write_file;

TEST(WithoutByteOrderMark, DropsOneLeadingMarkOnly) {
    const struct {
        std::string_view text;
        std::string_view expected;
    } rows[] = {
        {"\xEF\xBB\xBF{}", "{}"},     {"\xEF\xBB\xBF\xEF\xBB\xBF{}", "\xEF\xBB\xBF{}"}, {"\xEF\xBB\xBF", ""},
        {"\xEF\xBB{}", "\xEF\xBB{}"}, {"{} \xEF\xBB\xBF", "{} \xEF\xBB\xBF"},           {"", ""},
    };
    // An incomplete mark of two bytes and a mark after other text both stay, and of two leading
    // marks the second stays as content.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(without_byte_order_mark(row.text), row.expected);
    }
}

TEST(SetAsideDamagedFile, MovesTheFileBesideItselfReplacingAnOlderOne) {
    testing::TempFolder folder;
    const auto path = folder.path() / "update-state.json";
    EXPECT_EQ(damaged_file_path(path), folder.path() / "update-state.json.corrupt");
    // The name is already taken here, so the move has to replace "older" and still leave a single
    // entry in the folder.
    write_file(damaged_file_path(path), "older");
    write_file(path, "{ damaged");
    ASSERT_TRUE(set_aside_damaged_file(path));
    EXPECT_EQ(entries(folder.path()), std::vector<std::string>{"update-state.json.corrupt"});
    EXPECT_EQ(read_file(damaged_file_path(path)), "{ damaged");

    // The first call moved the file away, so this one fails with ENOENT and must leave the copy
    // set aside earlier untouched.
    const auto missing = set_aside_damaged_file(path);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), ENOENT);
    EXPECT_EQ(read_file(damaged_file_path(path)), "{ damaged");
}

}  // namespace
}  // namespace tamsel::platform
