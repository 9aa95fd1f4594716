#pragma once
// Files: read whole at once, replaced so that readers and crashes never see them half done, and
// written in pieces under a name of their own (a download that goes on across runs) before the same
// flush, rename and folder flush put them in place.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/core/result.hpp"
#include "tamsel/platform/error.hpp"

namespace tamsel::platform {

// Makes `target` hold exactly `bytes`: writes a uniquely named temporary file beside it, flushes
// it to disk, renames it over `target` and flushes the folder. Readers see the old content or the
// new, never a mix. On failure before the rename the old file is untouched and the temporary file
// is gone; a failure to flush the folder after the rename is still reported, though the new
// content is then in place. A replaced file keeps its permission bits; a new one gets 0666 less
// the umask. The folder must exist.
Result<void, Error> replace_file_atomically(const std::filesystem::path& target, std::string_view bytes);

struct ReplaceOptions {
    // A fixed name in the target's folder for the temporary file, truncated when a crash left one
    // behind, for callers whose leftovers must keep their name; none: a unique name.
    std::optional<std::string> temporary_name{};
};
Result<void, Error> replace_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                                            const ReplaceOptions& options);

// Every byte of the file at `path`. The failure is the errno of the open or the read that failed
// (ENOENT for a file that is not there), for callers that map it to their own codes.
Result<std::string, int> read_whole_file(const std::filesystem::path& path);
// The same as bytes.
Result<std::vector<std::uint8_t>, int> read_whole_file_bytes(const std::filesystem::path& path);

// The size of the file at `path`; the failure is the errno of the stat (ENOENT for none).
Result<std::uint64_t, int> file_size(const std::filesystem::path& path);

// Writes every byte to `fd`, going on after interrupted writes; the failure is the errno.
Result<void, int> write_all(int fd, std::span<const std::uint8_t> bytes);

namespace detail {
// An open file descriptor, closed when it goes.
class OwnedFd {
public:
    explicit OwnedFd(int fd = -1) noexcept : m_fd(fd) {}
    OwnedFd(OwnedFd&& other) noexcept;
    OwnedFd& operator=(OwnedFd&& other) noexcept;
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    ~OwnedFd();

    [[nodiscard]] int get() const noexcept { return m_fd; }
    // Gives the descriptor up without closing it.
    int release() noexcept;

private:
    int m_fd;
};
}  // namespace detail

// A file read in pieces, for files too large to hold at once. Failures are the errno of the call
// that failed. Closed when it goes.
class FileReader {
public:
    static Result<FileReader, int> open(const std::filesystem::path& path);

    // The size of the open file.
    Result<std::uint64_t, int> size() const;
    // Up to `buffer.size()` bytes, 0 at the end; interrupted reads are retried.
    Result<std::size_t, int> read(std::span<std::uint8_t> buffer);

private:
    explicit FileReader(int fd) : m_fd(fd) {}
    detail::OwnedFd m_fd;
};

// A file written in pieces under a name of its own. Failures are the errno of the call that
// failed, for callers that word their own messages. Closed when it goes.
class PartialFile {
public:
    // Opens `path` for writing at its start, creating it with `mode` (less the umask) when missing;
    // its bytes are kept.
    static Result<PartialFile, int> open(const std::filesystem::path& path, mode_t mode = 0666);

    [[nodiscard]] int fd() const { return m_fd.get(); }
    // The next write goes to byte `offset`.
    Result<void, int> seek_to(std::uint64_t offset);
    // The next write goes after the last byte.
    Result<void, int> seek_to_end();
    Result<void, int> write(std::span<const std::uint8_t> bytes);
    // Drops every byte; the write position stays where it was.
    Result<void, int> clear();
    // Flushes the bytes to the disk.
    Result<void, int> sync();
    // Closes now; a close can report a write the OS could not finish.
    Result<void, int> close();

private:
    explicit PartialFile(int fd) : m_fd(fd) {}
    detail::OwnedFd m_fd;
};

// Puts the finished file `from` in place of `target`, as replace_file_atomically does: flushes it,
// renames it over the target and flushes the folder. `Flush::No` only renames, for a file whose
// content is checked again before every use, where a torn file after a crash is caught and fetched
// again. The failure names the step and its errno.
enum class Flush : std::uint8_t { Yes = 0, No = 1 };
struct MoveIntoPlaceError {
    enum class Step : std::uint8_t { FlushFile = 1, Rename = 2, FlushFolder = 3 } step = Step::Rename;
    int error = 0;
};
Result<void, MoveIntoPlaceError> move_into_place(const std::filesystem::path& from,
                                                 const std::filesystem::path& target, Flush flush = Flush::Yes);

}  // namespace tamsel::platform
