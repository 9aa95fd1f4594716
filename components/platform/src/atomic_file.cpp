/*
 * Replaces files so that a reader finds either the old content or the new, and supplies the
 * reading, writing and moving helpers around that. A replacement goes through a temporary file in
 * the target's own folder: create it, copy the old permissions, write, flush, close, rename over
 * the target, then flush the folder. That order is what makes it hold across a crash. The
 * lower-level helpers return a bare errno value, while the replacing functions turn theirs into an
 * Error with the path in its text.
 */
#include "tamsel/platform/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <utility>

#include <fmt/core.h>
#include <fmt/std.h>

#include "tamsel/platform/error.hpp"

namespace tamsel::platform {

namespace {

// Room left in a file name (255 bytes on Linux) for the temporary name's own additions.
constexpr std::size_t max_name_part = 200;
constexpr int max_name_attempts = 100;

std::atomic<std::uint64_t> g_temporary_counter{0};

// Closes its descriptor at the end of the scope, so the early returns below need no close of their
// own; -1 means it holds none.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(); }

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    // Closes now; close reports write-back failures on some file systems, so its result counts.
    int close_checked() {
        const int result = ::close(m_fd);
        // Forgotten even when close failed: Linux has released the number by then, and a second
        // close could hit a file another thread has just opened.
        m_fd = -1;
        return result;
    }

private:
    void reset() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

    int m_fd;
};

// Takes the reason from errno, so it must be called before anything else can overwrite that.
Error failure(std::string_view action, const std::filesystem::path& path) {
    return os_error(errno, fmt::format("could not {} {}", action, path));
}

Result<void, Error> write_all(int fd, std::string_view bytes, const std::filesystem::path& path) {
    // The qualifier is needed: inside this unnamed namespace a bare write_all would find just the
    // three-argument overload.
    if (!platform::write_all(fd, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())))
        return fail(failure("write", path));
    return {};
}

// Every byte of the file, into a string or a byte vector.
template <typename Bytes>
Result<Bytes, int> read_whole(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(errno);
    Descriptor file(fd);
    Bytes bytes;
    struct stat info {};
    // The size is only a hint to save reallocations. The loop reads until read returns 0, so a
    // file that reports size 0, as those in /proc do, or grows meanwhile is still read to its end.
    if (::fstat(fd, &info) == 0 && info.st_size > 0) bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[16 * 1024];
    while (true) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return fail(errno);
        if (got == 0) break;
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    return bytes;
}

// Flushes a file or a folder through a descriptor of its own; fsync covers the file's unwritten
// data whichever descriptor wrote it. Gives 0 or the errno value, which is copied before the
// destructor's close can change it.
int sync_path(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    Descriptor file(fd);
    if (::fsync(fd) != 0) return errno;
    return 0;
}

// Creates the temporary file in `folder_fd`; names carry the process id and a counter, and
// O_EXCL skips names left behind by an earlier crash. A fixed name is truncated instead.
Result<std::string, Error> create_temporary(int folder_fd, const std::string& target_name,
                                            const std::filesystem::path& folder, const ReplaceOptions& options,
                                            int& fd_out) {
    // A fixed name is reused without O_EXCL, so two replacements with the same fixed name in one
    // folder must not overlap.
    if (options.temporary_name) {
        const int fd =
            ::openat(folder_fd, options.temporary_name->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) return fail(failure("create a temporary file in", folder));
        fd_out = fd;
        return *options.temporary_name;
    }
    // Cut so that the whole name fits: 200 bytes, a 7-digit process id, a 20-digit counter and 7
    // bytes of punctuation and ending make 234, below 255.
    const std::string stem = target_name.substr(0, max_name_part);
    for (int attempt = 0; attempt < max_name_attempts; ++attempt) {
        // For target "a.json", process 42 and counter 0 this gives ".a.json.42-0.tmp". Every
        // attempt takes a new number, also across threads.
        std::string name = fmt::format(".{}.{}-{}.tmp", stem, ::getpid(), g_temporary_counter.fetch_add(1));
        const int fd = ::openat(folder_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            fd_out = fd;
            return name;
        }
        // Only a taken name is worth another attempt; a full disk or a missing permission would
        // fail the same way each time.
        if (errno != EEXIST) return fail(failure("create a temporary file in", folder));
    }
    return fail(Error{Code::Io, fmt::format("could not create a temporary file in {}: every name was taken", folder)});
}

Result<void, Error> fill_temporary(int fd, int folder_fd, const std::string& target_name,
                                   std::string_view bytes, const std::filesystem::path& temporary_path) {
    struct stat old{};
    // The rename puts a new file in the target's place, so the old one's permission bits are
    // copied first. With no old file (ENOENT) the temporary file keeps the mode it was opened
    // with.
    if (::fstatat(folder_fd, target_name.c_str(), &old, 0) == 0) {
        if (::fchmod(fd, old.st_mode & 07777) != 0) return fail(failure("set the permissions of", temporary_path));
    } else if (errno != ENOENT) {
        return fail(failure("inspect", temporary_path.parent_path() / target_name));
    }
    TAMSEL_TRY(write_all(fd, bytes, temporary_path));
    // Must come before the rename: otherwise a crash could leave the target's name on a file whose
    // content never reached the disk.
    if (::fsync(fd) != 0) return fail(failure("flush", temporary_path));
    return {};
}

}  // namespace

Result<void, Error> replace_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
    return replace_file_atomically(target, bytes, ReplaceOptions{});
}

// On an error before the rename the target is untouched and the temporary file is removed. An
// error from the final folder flush is different: the new content is already in place by then.
Result<void, Error> replace_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                                            const ReplaceOptions& options) {
    const std::string target_name = target.filename().string();
    if (target_name.empty() || target_name == "." || target_name == "..")
        return fail(Error{Code::InvalidArgument, fmt::format("cannot replace {}: not a file path", target)});
    // A bare "notes.txt" has an empty parent path, which cannot be opened, so the current folder
    // is named instead.
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";

    // Kept open for the whole replacement: creating, inspecting, renaming and unlinking all go
    // through it, so they meet the same folder even if its path is renamed meanwhile.
    Descriptor folder_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder_fd.valid()) return fail(failure("open the folder", folder));

    int raw_fd = -1;
    const std::string temporary_name = TAMSEL_TRY(create_temporary(folder_fd.get(), target_name, folder, options, raw_fd));
    Descriptor file(raw_fd);
    const std::filesystem::path temporary_path = folder / temporary_name;

    auto written = fill_temporary(file.get(), folder_fd.get(), target_name, bytes, temporary_path);
    // Each step runs only if the ones before it succeeded, so a file with a failed write or close
    // is never renamed over the target.
    if (written && file.close_checked() != 0) written = fail(failure("close", temporary_path));
    if (written && ::renameat(folder_fd.get(), temporary_name.c_str(), folder_fd.get(), target_name.c_str()) != 0)
        written = fail(failure("rename the temporary file over", target));
    if (!written) {
        const int saved = errno;
        ::unlinkat(folder_fd.get(), temporary_name.c_str(), 0);
        // unlinkat may have changed errno; the caller gets back the value of the step that failed.
        errno = saved;
        return written;
    }
    // The new content is in place; this makes the rename itself survive a crash.
    if (::fsync(folder_fd.get()) != 0) return fail(failure("flush the folder", folder));
    return {};
}

Result<std::string, int> read_whole_file(const std::filesystem::path& path) { return read_whole<std::string>(path); }

Result<std::vector<std::uint8_t>, int> read_whole_file_bytes(const std::filesystem::path& path) {
    return read_whole<std::vector<std::uint8_t>>(path);
}

Result<std::uint64_t, int> file_size(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return fail(errno);
    return static_cast<std::uint64_t>(info.st_size);
}

// write may take fewer bytes than offered: of 10 bytes with 4 taken, the next round offers the
// remaining 6. A result of 0 becomes EIO, since repeating it might never end. Empty input succeeds
// without a write.
Result<void, int> write_all(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        if (written == 0) return fail(EIO);
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return {};
}

detail::OwnedFd::OwnedFd(OwnedFd&& other) noexcept : m_fd(other.release()) {}

detail::OwnedFd& detail::OwnedFd::operator=(OwnedFd&& other) noexcept {
    // Without this check a self-assignment would close the descriptor and then keep its dead
    // number.
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = other.release();
    }
    return *this;
}

detail::OwnedFd::~OwnedFd() {
    if (m_fd >= 0) ::close(m_fd);
}

int detail::OwnedFd::release() noexcept { return std::exchange(m_fd, -1); }

Result<FileReader, int> FileReader::open(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(errno);
    return FileReader(fd);
}

// Asks the open descriptor, not the path, so the answer is about the opened file even after the
// path was replaced.
Result<std::uint64_t, int> FileReader::size() const {
    struct stat info {};
    if (::fstat(m_fd.get(), &info) != 0) return fail(errno);
    return static_cast<std::uint64_t>(info.st_size);
}

// One read, repeated only when a signal interrupts it. It may fill less than the buffer; 0 for a
// non-empty buffer means the end of the file.
Result<std::size_t, int> FileReader::read(std::span<std::uint8_t> buffer) {
    for (;;) {
        const ssize_t got = ::read(m_fd.get(), buffer.data(), buffer.size());
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) return fail(errno);
    }
}

// Existing content is kept, as there is no O_TRUNC, but writing starts at offset 0: call
// seek_to_end first to continue a file. The mode counts only when the file is created.
Result<PartialFile, int> PartialFile::open(const std::filesystem::path& path, mode_t mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, mode);
    if (fd < 0) return fail(errno);
    return PartialFile(fd);
}

Result<void, int> PartialFile::seek_to(std::uint64_t offset) {
    if (::lseek(m_fd.get(), static_cast<off_t>(offset), SEEK_SET) < 0) return fail(errno);
    return {};
}

Result<void, int> PartialFile::seek_to_end() {
    if (::lseek(m_fd.get(), 0, SEEK_END) < 0) return fail(errno);
    return {};
}

Result<void, int> PartialFile::write(std::span<const std::uint8_t> bytes) { return write_all(m_fd.get(), bytes); }

// The write position stays where it was; without seek_to(0) the next write leaves a gap of zero
// bytes before it.
Result<void, int> PartialFile::clear() {
    if (::ftruncate(m_fd.get(), 0) != 0) return fail(errno);
    return {};
}

Result<void, int> PartialFile::sync() {
    if (::fsync(m_fd.get()) != 0) return fail(errno);
    return {};
}

// Released before closing, so the destructor cannot close the number again; a second call finds -1
// and succeeds.
Result<void, int> PartialFile::close() {
    const int fd = m_fd.release();
    if (fd >= 0 && ::close(fd) != 0) return fail(errno);
    return {};
}

// The step in the error tells where things stand: after FlushFile or Rename the file is still at
// `from`, after FlushFolder it is already at `target`. Both paths must be on one file system, or
// rename fails.
Result<void, MoveIntoPlaceError> move_into_place(const std::filesystem::path& from,
                                                 const std::filesystem::path& target, Flush flush) {
    using Step = MoveIntoPlaceError::Step;
    if (flush == Flush::Yes) {
        if (const int error = sync_path(from); error != 0) return fail(MoveIntoPlaceError{Step::FlushFile, error});
    }
    if (::rename(from.c_str(), target.c_str()) != 0) return fail(MoveIntoPlaceError{Step::Rename, errno});
    if (flush == Flush::No) return {};
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    if (const int error = sync_path(folder); error != 0) return fail(MoveIntoPlaceError{Step::FlushFolder, error});
    return {};
}

}  // namespace tamsel::platform
