#pragma once
// An append-only log file with a size cap and numbered older generations (events.log, events.log.1,
// ...). Lines are buffered and always reach the file whole, one line or several in a single append,
// so two processes appending to the same file never interleave inside a line.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "tamsel/core/result.hpp"
#include "tamsel/platform/error.hpp"

namespace tamsel::observe {

// A log file operation fails with the platform's error, which carries the call's errno.

// The failure of the call that set the current errno.
platform::Error last_os_error();

// Who may rotate a shared file: in the installed layout another copy of the program may append to the
// same files, and only the copy that holds the rotation lock renames generations.
enum class Rotation : std::uint8_t {
    Always = 0,   // this process is the file's only writer
    WithLock = 1, // rotate only while holding an exclusive lock on "<file>.lock"
};

class RotatingFile {
public:
    static constexpr std::size_t k_buffer_bytes = 8192;

    RotatingFile(RotatingFile&& other) noexcept;
    RotatingFile& operator=(RotatingFile&& other) noexcept;
    RotatingFile(const RotatingFile&) = delete;
    RotatingFile& operator=(const RotatingFile&) = delete;
    ~RotatingFile();

    // Appends `line` and a newline, rotating first when the line would take the file past its cap.
    // A line longer than the cap goes whole into an empty file.
    [[nodiscard]] Result<void, platform::Error> write_line(std::string_view line);
    // Writes out the buffer; a closed file (after a failed reopen) flushes nothing.
    [[nodiscard]] Result<void, platform::Error> flush();

    const std::filesystem::path& path() const { return m_path; }
    std::uint64_t written() const { return m_written; }
    bool is_open() const { return m_fd >= 0; }

private:
    friend Result<RotatingFile, platform::Error> open_rotating_file(const std::filesystem::path&, std::uint64_t,
                                                              unsigned, Rotation);
    RotatingFile(std::filesystem::path path, std::uint64_t max_bytes, unsigned keep, Rotation rotation);

    Result<void, platform::Error> open_current();
    Result<void, platform::Error> rotate();
    bool may_rotate();
    Result<void, platform::Error> append_bytes(std::string_view bytes);
    void close_fd();

    std::filesystem::path m_path;
    std::uint64_t m_max_bytes = 0;
    unsigned m_keep = 1;
    Rotation m_rotation = Rotation::Always;
    int m_fd = -1;
    int m_lock_fd = -1;  // held for the life of the file once taken
    std::uint64_t m_written = 0;
    std::string m_buffer;
};

// Creates the parent folders, opens `path` for appending (creating it) and counts its present length.
// `keep` generations are kept: the current file and keep - 1 older ones (0 counts as 1).
[[nodiscard]] Result<RotatingFile, platform::Error> open_rotating_file(const std::filesystem::path& path,
                                                                 std::uint64_t max_bytes, unsigned keep,
                                                                 Rotation rotation = Rotation::Always);

// Generation k of a file: the full file name followed by "." and k (events.log.1); 0 is the file.
std::filesystem::path generation_path(const std::filesystem::path& path, unsigned generation);

}  // namespace tamsel::observe
