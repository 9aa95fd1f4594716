/*
 * Checks the file functions against a real file system, each test in a temporary folder of its
 * own. The replacement tests look at the target's content and often at the folder's entries as
 * well, since a failed replacement must keep the old file and leave no temporary behind. The
 * others cover whole-file and piecewise reading, and a partial file that is written in steps and
 * then renamed into place. Some tests change state of the whole process (umask, working directory,
 * file size limit) and put it back before they assert.
 */
#include "tamsel/platform/atomic_file.hpp"

#include <signal.h>
#include <cerrno>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "file_helpers.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"

namespace tamsel::platform {
namespace {

using test::entries;
using test::read_file;
using testing::TempFolder;
using test::write_file;

TEST(ReplaceFileAtomically, CreatesANewFileWithDefaultPermissions) {
    TempFolder folder;
    const auto target = folder.path() / "settings.toml";
    // The mask belongs to the whole process, so it is pinned for this one call and restored before
    // an assertion can leave the test. With it, 0666 & ~022 gives the 0644 expected below.
    const mode_t mask = ::umask(022);
    auto done = replace_file_atomically(target, "mode = \"auto\"\n");
    ::umask(mask);
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_EQ(read_file(target), "mode = \"auto\"\n");
    // The target as the only entry shows that no temporary file was left.
    EXPECT_EQ(entries(folder.path()), std::vector<std::string>{"settings.toml"});
    struct stat info{};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST(ReplaceFileAtomically, ReplacesContentAndKeepsPermissions) {
    TempFolder folder;
    const auto target = folder.path() / "state.json";
    // Longer than the first replacement, so a tail of old bytes would show in the comparison.
    write_file(target, std::string(10'000, 'o'));
    // Differs from the 0644 a new file would get under the usual mask, so the final check can tell
    // kept permissions from default ones.
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);

    // Seven bytes, none, and 1 MiB: shorter than the old file, empty, and too large to take one
    // small write for granted.
    for (const std::string& content : {std::string("{\"v\":2}"), std::string(), std::string(1 << 20, 'n')}) {
        auto done = replace_file_atomically(target, content);
        ASSERT_TRUE(done) << done.error().message;
        EXPECT_EQ(read_file(target), content);
    }
    struct stat info{};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(entries(folder.path()), std::vector<std::string>{"state.json"});
}

TEST(ReplaceFileAtomically, WorksOnAPathWithoutFolder) {
    TempFolder folder;
    const auto previous = std::filesystem::current_path();
    // A bare name has an empty parent path and must resolve against the working directory. That
    // directory is restored before the assertions, so a failure cannot leave later tests in a
    // deleted folder.
    std::filesystem::current_path(folder.path());
    auto done = replace_file_atomically("plain.txt", "here");
    std::filesystem::current_path(previous);
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_EQ(read_file(folder.path() / "plain.txt"), "here");
}

// Lowers the file size limit for the scope so that writes fail part-way with EFBIG.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        // Going over the limit raises SIGXFSZ, which ends the process by default. It is ignored
        // before the limit drops, so that write returns EFBIG instead.
        m_saved_handler = ::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = m_saved;
        // Only the soft limit is lowered; a lowered hard limit could not be raised again without
        // privileges.
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    // Undone in reverse: the limit goes back up before the signal regains its old handling.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        ::signal(SIGXFSZ, m_saved_handler);
    }

private:
    rlimit m_saved{};
    sighandler_t m_saved_handler{};
};

TEST(ReplaceFileAtomically, WriteFailingHalfwayLeavesOldFileAndNoTemporary) {
    TempFolder folder;
    const auto target = folder.path() / "history.json";
    const std::string old_content = "[\"old\"]";
    write_file(target, old_content);

    Result<void, Error> done;
    {
        // The 65536 bytes exceed the limit of 4096, so the failure comes after part of the data is
        // written. The scope ends before the checks, which then run under the normal limit.
        FileSizeLimit limit(4096);
        done = replace_file_atomically(target, std::string(64 * 1024, 'x'));
    }
    ASSERT_FALSE(done);
    // EFBIG is reported under the same code as a full disk; the message still carries the system's
    // own text.
    EXPECT_EQ(done.error().code, Code::NoSpace);
    EXPECT_NE(done.error().message.find("could not write"), std::string::npos) << done.error().message;
    EXPECT_NE(done.error().message.find("File too large"), std::string::npos) << done.error().message;
    EXPECT_EQ(read_file(target), old_content);
    EXPECT_EQ(entries(folder.path()), std::vector<std::string>{"history.json"});
}

TEST(ReplaceFileAtomically, RenameRefusedLeavesTargetAndNoTemporary) {
    TempFolder folder;
    // A non-empty folder in the target's place: everything succeeds up to the rename.
    const auto target = folder.path() / "models";
    std::filesystem::create_directory(target);
    write_file(target / "keep.onnx", "weights");

    auto done = replace_file_atomically(target, "not a folder");
    ASSERT_FALSE(done);
    // The wording shows that the failure came from the rename and not from an earlier step.
    EXPECT_NE(done.error().message.find("could not rename"), std::string::npos) << done.error().message;
    EXPECT_EQ(read_file(target / "keep.onnx"), "weights");
    EXPECT_EQ(entries(folder.path()), std::vector<std::string>{"models"});
}

TEST(ReplaceFileAtomically, RefusesBadTargets) {
    TempFolder folder;
    struct Case {
        const char* name;
        std::filesystem::path target;
        Code code;
    };
    // In order: the parent folder does not exist, the trailing slash leaves an empty file name,
    // ".." names a folder, and 300 bytes exceed the 255 that Linux file systems commonly allow for
    // a name.
    const Case cases[] = {
        {"missing folder", folder.path() / "absent" / "file.txt", Code::NotFound},
        {"folder path", folder.path() / "", Code::InvalidArgument},
        {"dot dot", folder.path() / "..", Code::InvalidArgument},
        {"name too long", folder.path() / std::string(300, 'a'), Code::InvalidArgument},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto done = replace_file_atomically(c.target, "x");
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error().code, c.code) << done.error().message;
        // A refused target must not leave even a temporary file behind.
        EXPECT_TRUE(entries(folder.path()).empty());
    }
}

}  // namespace
}  // namespace tamsel::platform

namespace tamsel::platform {
namespace {

TEST(ReadWholeFile, EveryByteOrTheErrnoOfTheFailure) {
    testing::TempFolder dir;
    // Larger than one read, with a NUL and bytes that are not UTF-8.
    std::string bytes(40'000, 'x');
    // A reader that stops at a NUL would return 7 bytes instead of 40,000.
    bytes[7] = '\0';
    bytes[39'999] = '\xFF';
    test::write_file(dir.path() / "data", bytes);
    test::write_file(dir.path() / "empty", "");
    auto read = read_whole_file(dir.path() / "data");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, bytes);
    auto empty = read_whole_file(dir.path() / "empty");
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(*empty, "");
    auto missing = read_whole_file(dir.path() / "missing");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), ENOENT);
    // Linux opens a folder read-only and fails only when it is read, so an error after the open
    // has to be reported too.
    auto folder = read_whole_file(dir.path());
    ASSERT_FALSE(folder.has_value());
    EXPECT_EQ(folder.error(), EISDIR);

    auto as_bytes = read_whole_file_bytes(dir.path() / "data");
    ASSERT_TRUE(as_bytes.has_value());
    EXPECT_EQ(std::string(as_bytes->begin(), as_bytes->end()), bytes);
    EXPECT_EQ(read_whole_file_bytes(dir.path() / "missing").error(), ENOENT);
    EXPECT_EQ(platform::file_size(dir.path() / "data").value(), 40'000u);
    EXPECT_EQ(platform::file_size(dir.path() / "missing").error(), ENOENT);
}

TEST(FileReader, ReadsInPiecesAndTellsTheSize) {
    testing::TempFolder dir;
    test::write_file(dir.path() / "data", "abcdefg");
    auto opened = FileReader::open(dir.path() / "data");
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->size().value(), 7u);
    // Seven bytes through a buffer of three normally arrive as "abc", "def" and "g"; a read of
    // zero bytes marks the end.
    std::vector<std::uint8_t> buffer(3);
    std::string got;
    for (;;) {
        const auto n = opened->read(buffer);
        ASSERT_TRUE(n.has_value());
        if (*n == 0) break;
        // Only the first n bytes are new: after "g" the buffer still holds "ef" from the piece
        // before.
        got.append(reinterpret_cast<const char*>(buffer.data()), *n);
    }
    EXPECT_EQ(got, "abcdefg");
    EXPECT_EQ(FileReader::open(dir.path() / "missing").error(), ENOENT);
}

// A view without ownership: the text must outlive the span, as the string literals below do.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// A download's file: kept bytes, writes where asked, cleared on a restart, then put in place.
TEST(PartialFile, KeepsItsBytesAcrossOpensAndGoesInPlaceByOneRename) {
    testing::TempFolder dir;
    const auto partial = dir.path() / "model.part";
    const auto target = dir.path() / "model.bin";
    test::write_file(partial, "12345");
    test::write_file(target, "old");
    {
        // Opening must keep the five bytes that are there. Writing "678" at the end gives
        // "12345678", and "x" at offset 2 replaces one byte without cutting the rest: "12x45678".
        auto file = PartialFile::open(partial);
        ASSERT_TRUE(file.has_value());
        ASSERT_TRUE(file->seek_to_end().has_value());
        ASSERT_TRUE(file->write(bytes_of("678")).has_value());
        ASSERT_TRUE(file->seek_to(2).has_value());
        ASSERT_TRUE(file->write(bytes_of("x")).has_value());
        ASSERT_TRUE(file->sync().has_value());
        ASSERT_TRUE(file->close().has_value());
    }
    EXPECT_EQ(test::read_file(partial), "12x45678");
    {
        auto file = PartialFile::open(partial);
        ASSERT_TRUE(file.has_value());
        // Without the clear, the five new bytes would leave the old tail and give "fresh678".
        ASSERT_TRUE(file->clear().has_value());
        ASSERT_TRUE(file->seek_to(0).has_value());
        ASSERT_TRUE(file->write(bytes_of("fresh")).has_value());
    }
    EXPECT_EQ(test::read_file(partial), "fresh");
    ASSERT_TRUE(move_into_place(partial, target).has_value());
    EXPECT_EQ(test::read_file(target), "fresh");
    // The partial file's name is gone, so the content was moved and not copied.
    EXPECT_FALSE(std::filesystem::exists(partial));

    EXPECT_EQ(PartialFile::open(dir.path() / "none" / "x.part").error(), ENOENT);
    // The partial file has just been moved away. By default the file is flushed before the rename,
    // so its absence shows in that first step.
    const auto missing = move_into_place(partial, target);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().step, MoveIntoPlaceError::Step::FlushFile);
    EXPECT_EQ(missing.error().error, ENOENT);
    // A folder with entries in the way refuses the rename and keeps the finished file.
    test::write_file(partial, "again");
    std::filesystem::create_directories(dir.path() / "busy" / "inside");
    const auto refused = move_into_place(partial, dir.path() / "busy");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().step, MoveIntoPlaceError::Step::Rename);
    EXPECT_EQ(test::read_file(partial), "again");
    // Without the flushes only the rename can fail.
    const auto unflushed = move_into_place(dir.path() / "gone.part", target, Flush::No);
    ASSERT_FALSE(unflushed.has_value());
    EXPECT_EQ(unflushed.error().step, MoveIntoPlaceError::Step::Rename);
    EXPECT_EQ(unflushed.error().error, ENOENT);
    ASSERT_TRUE(move_into_place(partial, target, Flush::No).has_value());
    EXPECT_EQ(test::read_file(target), "again");
}

// A fixed temporary name: a leftover is truncated, and what sits there in the way fails the write
// with the old file kept.
TEST(ReplaceFileAtomically, AFixedTemporaryNameIsReusedAndItsFailureKeepsTheOldFile) {
    testing::TempFolder dir;
    const auto target = dir.path() / "settings.toml";
    const ReplaceOptions options{.temporary_name = "settings.toml.tmp"};
    // If the leftover were not truncated, "one" would be followed by 997 old bytes.
    test::write_file(dir.path() / "settings.toml.tmp", std::string(1000, 'x'));
    ASSERT_TRUE(replace_file_atomically(target, "one", options).has_value());
    EXPECT_EQ(test::read_file(target), "one");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "settings.toml.tmp"));
    // A folder under the temporary name cannot be opened for writing, so the failure comes before
    // the target is touched, and os_error holds the plain errno.
    std::filesystem::create_directories(dir.path() / "settings.toml.tmp");
    const auto failed = replace_file_atomically(target, "two", options);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().os_error, EISDIR);
    EXPECT_EQ(test::read_file(target), "one");
}

}  // namespace
}  // namespace tamsel::platform
