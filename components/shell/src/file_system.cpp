/*
 * Answers file questions from the disk through std::filesystem and POSIX reads. Failures come back
 * as plain answers, false, a short or empty list, or no value, so a caller cannot tell a missing
 * path from an unreadable one. File names that are not valid UTF-8 are repaired, while file text
 * that is not valid UTF-8 is refused whole.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "tamsel/core/utf8.hpp"
#include "tamsel/shell/ports.hpp"

namespace tamsel::shell {
namespace {

namespace fs = std::filesystem;

class SystemFileSystem final : public FileSystem {
public:
    bool exists(const fs::path& path) const override {
        std::error_code error;
        return fs::exists(path, error);
    }
    bool is_file(const fs::path& path) const override {
        std::error_code error;
        return fs::is_regular_file(path, error);
    }
    bool is_dir(const fs::path& path) const override {
        std::error_code error;
        // symlink_status does not follow links, so a link to a folder is not a folder here,
        // whereas exists and is_file do follow links.
        return fs::is_directory(fs::symlink_status(path, error));
    }
    std::vector<std::string> read_dir(const fs::path& path) const override {
        std::vector<std::string> names;
        std::error_code error;
        fs::directory_iterator entries(path, error);
        if (error) return names;
        for (; entries != fs::directory_iterator(); entries.increment(error)) {
            if (error) break;
            names.push_back(core::replace_invalid_utf8(entries->path().filename().native()));
        }
        return names;
    }
    std::optional<std::string> read_text(const fs::path& path) const override {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return std::nullopt;
        // The buffer starts at the full limit, so a longer file is cut there and the UTF-8 check
        // sees only what was read.
        std::string text(k_read_text_limit, '\0');
        std::size_t filled = 0;
        bool failed = false;
        while (filled < text.size()) {
            const ssize_t got = ::read(fd, text.data() + filled, text.size() - filled);
            // A signal may interrupt the read before a byte arrives, which is no failure; zero
            // bytes mean the end of the file.
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                failed = got < 0;
                break;
            }
            filled += static_cast<std::size_t>(got);
        }
        ::close(fd);
        if (failed) return std::nullopt;
        text.resize(filled);
        if (!core::is_valid_utf8(text)) return std::nullopt;
        return text;
    }
    std::optional<fs::path> resolve_links(const fs::path& path) const override {
        std::error_code error;
        // canonical needs the whole path to exist, so a dangling link gives no value.
        fs::path target = fs::canonical(path, error);
        if (error) return std::nullopt;
        return target;
    }
};

}  // namespace

std::shared_ptr<FileSystem> system_file_system() { return std::make_shared<SystemFileSystem>(); }

}  // namespace tamsel::shell
