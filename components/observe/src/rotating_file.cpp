/*
 * Appends lines to a log file through a memory buffer and moves the file aside once the next line
 * would push it past its size limit. write_line decides on rotation before it stores the line,
 * counting buffered bytes as already written. Rotation flushes first, so buffered lines land in
 * the generation they were counted for, then shifts the numbered files and opens a fresh one. With
 * Rotation::WithLock, a process may rotate only while it holds the lock on a sibling file; the
 * others go on appending.
 */
#include "tamsel/observe/rotating_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <system_error>
#include <utility>

namespace tamsel::observe {
namespace {

// Sticks at the maximum instead of wrapping: a wrapped sum would look small and suppress a
// rotation that is due.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

platform::Error failure(int err) { return platform::os_error(err, "log file"); }

// Writes every byte of the vector in as few calls as the kernel allows; with O_APPEND each call is one
// append at the end of the file.
Result<void, platform::Error> write_all(int fd, iovec* parts, int count) {
    while (count > 0) {
        ssize_t n = ::writev(fd, parts, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(failure(errno));
        }
        // Skips the parts that went out whole and trims the one cut short. With parts of 10 and 1
        // bytes and n = 4, the first part is left with its last 6 bytes. The caller's array is
        // modified on the way.
        auto left = static_cast<std::size_t>(n);
        while (count > 0 && left >= parts->iov_len) {
            left -= parts->iov_len;
            ++parts;
            --count;
        }
        if (count > 0) {
            parts->iov_base = static_cast<char*>(parts->iov_base) + left;
            parts->iov_len -= left;
        }
    }
    return {};
}

}  // namespace

platform::Error last_os_error() { return failure(errno); }

// Generation 0 is the live file; generation 2 of `a.log` is `a.log.2`.
std::filesystem::path generation_path(const std::filesystem::path& path, unsigned generation) {
    if (generation == 0) return path;
    std::filesystem::path out = path;
    out += "." + std::to_string(generation);
    return out;
}

// Opens nothing yet. `keep` counts the live file too, so 0 is raised to 1.
RotatingFile::RotatingFile(std::filesystem::path path, std::uint64_t max_bytes, unsigned keep, Rotation rotation)
    : m_path(std::move(path)), m_max_bytes(max_bytes), m_keep(keep == 0 ? 1 : keep), m_rotation(rotation) {}

// Both descriptors are replaced by -1 in the source, so its destructor neither flushes nor closes
// what now belongs to this object.
RotatingFile::RotatingFile(RotatingFile&& other) noexcept
    : m_path(std::move(other.m_path)),
      m_max_bytes(other.m_max_bytes),
      m_keep(other.m_keep),
      m_rotation(other.m_rotation),
      m_fd(std::exchange(other.m_fd, -1)),
      m_lock_fd(std::exchange(other.m_lock_fd, -1)),
      m_written(other.m_written),
      m_buffer(std::move(other.m_buffer)) {}

// The old target's lines are flushed and its descriptors closed before being overwritten. Without
// the self check, an object assigned to itself would close its own file.
RotatingFile& RotatingFile::operator=(RotatingFile&& other) noexcept {
    if (this != &other) {
        (void)flush();
        close_fd();
        if (m_lock_fd >= 0) ::close(m_lock_fd);
        m_path = std::move(other.m_path);
        m_max_bytes = other.m_max_bytes;
        m_keep = other.m_keep;
        m_rotation = other.m_rotation;
        m_fd = std::exchange(other.m_fd, -1);
        m_lock_fd = std::exchange(other.m_lock_fd, -1);
        m_written = other.m_written;
        m_buffer = std::move(other.m_buffer);
    }
    return *this;
}

RotatingFile::~RotatingFile() {
    (void)flush();
    close_fd();
    // Closing the descriptor also gives up the lock, so another process can take over rotation.
    if (m_lock_fd >= 0) ::close(m_lock_fd);
}

void RotatingFile::close_fd() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

Result<void, platform::Error> RotatingFile::open_current() {
    int fd = ::open(m_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return fail(failure(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        platform::Error err = failure(errno);
        ::close(fd);
        return fail(std::move(err));
    }
    m_fd = fd;
    // Starting from the existing size makes content from earlier runs count towards the limit.
    m_written = static_cast<std::uint64_t>(st.st_size);
    return {};
}

// The lock sits on a separate file because the log itself is renamed during rotation. Once gained
// it is kept for the object's lifetime; a refused attempt does not block and is repeated at the
// next line that exceeds the limit.
bool RotatingFile::may_rotate() {
    if (m_rotation == Rotation::Always || m_lock_fd >= 0) return true;
    std::filesystem::path lock_path = m_path;
    lock_path += ".lock";
    int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_lock_fd = fd;
    return true;
}

Result<void, platform::Error> RotatingFile::rotate() {
    if (m_fd >= 0) {
        TAMSEL_TRY(flush());
        close_fd();
    }
    if (m_keep < 2) {
        if (::unlink(m_path.c_str()) != 0 && errno != ENOENT) return fail(failure(errno));
    } else {
        // Works from the oldest generation down, so no file is overwritten before it has moved.
        // With keep = 3, `.1` replaces `.2`, then the live file becomes `.1`. Gaps in the sequence
        // are fine, hence ENOENT is ignored.
        for (unsigned n = m_keep; n >= 2; --n) {
            auto from = generation_path(m_path, n - 2);
            auto to = generation_path(m_path, n - 1);
            if (::rename(from.c_str(), to.c_str()) != 0 && errno != ENOENT) {
                platform::Error err = failure(errno);
                // The live file is reopened even though shifting failed, so later lines still have
                // somewhere to go; the caller gets the rename error.
                if (auto reopened = open_current(); !reopened) return fail(std::move(reopened).error());
                return fail(std::move(err));
            }
        }
    }
    return open_current();
}

Result<void, platform::Error> RotatingFile::append_bytes(std::string_view bytes) {
    iovec part{const_cast<char*>(bytes.data()), bytes.size()};
    return write_all(m_fd, &part, 1);
}

Result<void, platform::Error> RotatingFile::write_line(std::string_view line) {
    const std::uint64_t need = saturating_add(line.size(), 1);
    // An empty file takes a line of any length, since rotating it would gain nothing. With a limit
    // of 100 and 90 bytes written, a 9-byte line plus newline still fits exactly, while a 10-byte
    // line rotates.
    if (m_written != 0 && saturating_add(m_written, need) > m_max_bytes && may_rotate()) TAMSEL_TRY(rotate());
    if (m_fd < 0) TAMSEL_TRY(open_current());

    // Flushing before the append keeps lines whole and in order. An oversized line always triggers
    // this as well, so it cannot overtake buffered ones.
    if (m_buffer.size() + line.size() + 1 > k_buffer_bytes) TAMSEL_TRY(flush());
    if (line.size() + 1 > k_buffer_bytes) {
        // Too long for the buffer: the line and its newline still leave in one append.
        char newline = '\n';
        iovec parts[2] = {{const_cast<char*>(line.data()), line.size()}, {&newline, 1}};
        TAMSEL_TRY(write_all(m_fd, parts, 2));
    } else {
        m_buffer.append(line);
        m_buffer.push_back('\n');
    }
    m_written = saturating_add(m_written, need);
    return {};
}

Result<void, platform::Error> RotatingFile::flush() {
    if (m_fd < 0 || m_buffer.empty()) return {};
    auto result = append_bytes(m_buffer);
    // Cleared even when the write failed, so a partly written buffer is not appended a second
    // time; its lines are not retried.
    m_buffer.clear();
    return result;
}

Result<RotatingFile, platform::Error> open_rotating_file(const std::filesystem::path& path, std::uint64_t max_bytes,
                                                   unsigned keep, Rotation rotation) {
    std::error_code ec;
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec) return fail(failure(ec.value()));
    }
    RotatingFile file(path, max_bytes, keep, rotation);
    TAMSEL_TRY(file.open_current());
    // Tries to claim the rotation role at once. Failing is no error, because write_line asks again
    // when it needs to rotate.
    if (rotation == Rotation::WithLock) (void)file.may_rotate();
    file.m_buffer.reserve(RotatingFile::k_buffer_bytes);
    return file;
}

}  // namespace tamsel::observe
