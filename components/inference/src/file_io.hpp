#pragma once
// The plain file operations of the model store and the downloads. Failures are the errno of the
// call that failed, for the callers to word.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "tamsel/core/result.hpp"

namespace tamsel::inference {

struct FdCloser {
    int fd = -1;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

inline Result<std::uint64_t, int> file_size_of(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return fail(errno);
    return static_cast<std::uint64_t>(info.st_size);
}

inline Result<std::vector<std::uint8_t>, int> read_file_bytes(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(errno);
    const FdCloser closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) return fail(errno);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
    // What the file held when it was opened; the callers check size and digest afterwards.
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    return bytes;
}

// Flushes a file or a folder (the names in it) to the disk.
inline Result<void, int> sync_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(errno);
    const FdCloser closer{fd};
    if (::fsync(fd) != 0) return fail(errno);
    return {};
}

}  // namespace tamsel::inference
