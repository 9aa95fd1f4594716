/*
 * Drives the rotating log file against real temporary folders and reads back the bytes in the live
 * file and its numbered generations. A test opens a file through one helper, writes lines, then
 * makes them visible either with flush or by letting the file go out of scope. Where rotation is
 * the subject the caps are a few bytes, so one or two lines reach them. Expected sizes count the
 * newline that write_line adds to the text.
 */
#include "tamsel/observe/rotating_file.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "writer_fixtures.hpp"

namespace tamsel::observe {
namespace {

using testing::read_file;
using platform::testing::TempFolder;

// The ASSERT macros need a void function, so a failed open is recorded with ADD_FAILURE. That does
// not return, and value() is still called on the error.
RotatingFile open_or_die(const std::filesystem::path& path, std::uint64_t cap, unsigned keep,
                         Rotation rotation = Rotation::Always) {
    auto file = open_rotating_file(path, cap, keep, rotation);
    if (!file) ADD_FAILURE() << file.error().error_code().message();
    return std::move(file).value();
}

TEST(RotatingFile, CreatesFoldersAndCountsWhatIsAlreadyThere) {
    TempFolder temp;
    const auto path = temp.path() / "logs" / "runs" / "x" / "events.log";
    {
        RotatingFile file = open_or_die(path, 1000, 2);
        ASSERT_TRUE(file.write_line("first").has_value());
    }
    // The first file ended with the block above, which put its buffered line on disk. Reopening
    // appends, and written() starts at the size already there: "first" plus its newline is 6.
    RotatingFile again = open_or_die(path, 1000, 2);
    EXPECT_EQ(again.written(), 6u);
    ASSERT_TRUE(again.write_line("second").has_value());
    ASSERT_TRUE(again.flush().has_value());
    EXPECT_EQ(read_file(path), "first\nsecond\n");
}

TEST(RotatingFile, RotatesBeforeTheLineThatWouldPassTheCap) {
    TempFolder temp;
    const auto path = temp.path() / "tamsel-desktop.log";
    RotatingFile file = open_or_die(path, 20, 2);
    ASSERT_TRUE(file.write_line("aaaaaaaaa").has_value());  // 10 bytes
    ASSERT_TRUE(file.write_line("bbbbbbbbb").has_value());  // 20: exactly at the cap, no rotation
    // 20 + 2 = 22 is over the cap of 20, so the two earlier lines move to generation 1 first and
    // written() starts again with these 2 bytes.
    ASSERT_TRUE(file.write_line("c").has_value());          // would pass it
    ASSERT_TRUE(file.flush().has_value());
    EXPECT_EQ(read_file(generation_path(path, 1)), "aaaaaaaaa\nbbbbbbbbb\n");
    EXPECT_EQ(read_file(path), "c\n");
    EXPECT_EQ(file.written(), 2u);

    // The next rotation replaces the older generation; only two are kept.
    ASSERT_TRUE(file.write_line(std::string(25, 'd')).has_value());
    ASSERT_TRUE(file.flush().has_value());
    EXPECT_EQ(read_file(generation_path(path, 1)), "c\n");
    EXPECT_EQ(read_file(path), std::string(25, 'd') + "\n") << "a line longer than the cap goes whole into an empty file";
    // The keep count of 2 includes the live file, which leaves room for generation 1 alone.
    EXPECT_FALSE(std::filesystem::exists(generation_path(path, 2)));
}

TEST(RotatingFile, KeepCountsGenerations) {
    TempFolder temp;
    const auto path = temp.path() / "events.log";
    {
        // Each line takes 4 bytes with its newline and fills the cap, so every write after the
        // first rotates. Three rotations leave "ten" live, "six" and "two" as generations 1 and 2,
        // and drop "one".
        RotatingFile file = open_or_die(path, 4, 3);
        for (std::string line : {"one", "two", "six", "ten"}) ASSERT_TRUE(file.write_line(line).has_value());
    }
    EXPECT_EQ(read_file(path), "ten\n");
    EXPECT_EQ(read_file(generation_path(path, 1)), "six\n");
    EXPECT_EQ(read_file(generation_path(path, 2)), "two\n");
    EXPECT_FALSE(std::filesystem::exists(generation_path(path, 3)));

    const auto single = temp.path() / "single.log";
    {
        RotatingFile file = open_or_die(single, 4, 0);  // 0 counts as 1: the file is started over
        ASSERT_TRUE(file.write_line("one").has_value());
        ASSERT_TRUE(file.write_line("two").has_value());
    }
    EXPECT_EQ(read_file(single), "two\n");
    EXPECT_FALSE(std::filesystem::exists(generation_path(single, 1)));
}

TEST(RotatingFile, LinesLongerThanTheBufferArriveWhole) {
    TempFolder temp;
    const auto path = temp.path() / "events.jsonl";
    // More than two buffers long, so it cannot be held in the buffer at once. The three lines come
    // to 2 * k_buffer_bytes + 20 bytes, which must stay within the cap below or a rotation would
    // split the expected text.
    const std::string big(RotatingFile::k_buffer_bytes * 2 + 7, 'x');
    {
        RotatingFile file = open_or_die(path, 1 << 20, 2);
        ASSERT_TRUE(file.write_line("small").has_value());
        ASSERT_TRUE(file.write_line(big).has_value());
        ASSERT_TRUE(file.write_line("after").has_value());
    }
    EXPECT_EQ(read_file(path), "small\n" + big + "\nafter\n");
}

TEST(RotatingFile, OnlyTheHolderOfTheRotationLockRotatesASharedFile) {
    TempFolder temp;
    const auto path = temp.path() / "tamsel-desktop.log";
    // Held in an optional so that the test can end this copy, and with it the lock, while the
    // guest stays open.
    auto owner = std::make_optional(open_or_die(path, 10, 2, Rotation::WithLock));
    RotatingFile guest = open_or_die(path, 10, 2, Rotation::WithLock);

    ASSERT_TRUE(guest.write_line("guest-one").has_value());
    ASSERT_TRUE(guest.write_line("guest-two").has_value());  // over the cap, but another copy owns rotation
    ASSERT_TRUE(guest.flush().has_value());
    EXPECT_FALSE(std::filesystem::exists(generation_path(path, 1)));
    EXPECT_EQ(read_file(path), "guest-one\nguest-two\n");

    owner.reset();  // the running copy ended: the lock is free to take
    // The guest tries for the lock again when a line needs a rotation, not just when it opens. The
    // 20 bytes it wrote past the cap move to generation 1 together.
    ASSERT_TRUE(guest.write_line("three").has_value());
    ASSERT_TRUE(guest.flush().has_value());
    EXPECT_EQ(read_file(generation_path(path, 1)), "guest-one\nguest-two\n");
    EXPECT_EQ(read_file(path), "three\n");
}

TEST(RotatingFile, OpenFailsWhereNoFolderCanBeMade) {
    TempFolder temp;
    // A regular file stands where the parent folder is needed, so the failure does not depend on
    // permissions. The temporary stream closes at the end of this statement, leaving the file in
    // place.
    ASSERT_TRUE(std::ofstream(temp.path() / "plain").good());
    auto file = open_rotating_file(temp.path() / "plain" / "events.log", 100, 2);
    ASSERT_FALSE(file.has_value());
    EXPECT_EQ(file.error().os_error, ENOTDIR);
}

}  // namespace
}  // namespace tamsel::observe
