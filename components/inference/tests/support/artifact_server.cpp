/*
 * Answers each request from a handler if one is set, otherwise from files held in memory or read
 * from disk. A test can change these while connections are served, so m_mutex guards the maps and
 * the handler, and is held only to copy what an answer needs.
 */
#include "artifact_server.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <optional>

#include "tamsel/platform/atomic_file.hpp"

namespace tamsel::inference::testing {

ArtifactServer::ArtifactServer() {
    m_server.set_handler([this](const Request& request) {
        Handler handler;
        {
            std::lock_guard lock(m_mutex);
            handler = m_handler;
        }
        // Called outside the lock: the handler receives this server and may call file_reply or
        // set_handler, which take the same non-recursive mutex.
        return handler ? handler(request, *this) : file_reply(request);
    });
}

void ArtifactServer::serve_file(const std::string& path, std::string bytes) {
    std::lock_guard lock(m_mutex);
    m_files[path] = std::move(bytes);
}

void ArtifactServer::serve_file_from(const std::string& path, std::filesystem::path source) {
    std::lock_guard lock(m_mutex);
    m_sources[path] = std::move(source);
}

void ArtifactServer::set_handler(Handler handler) {
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
}

Reply ArtifactServer::file_reply(const Request& request) const {
    std::string file;
    std::optional<std::filesystem::path> source;
    {
        std::lock_guard lock(m_mutex);
        if (const auto found = m_files.find(request.path); found != m_files.end()) {
            file = found->second;
        } else if (const auto from = m_sources.find(request.path); from != m_sources.end()) {
            source = from->second;
        } else {
            return reply_of(404);
        }
    }
    if (source) {
        auto read = platform::read_whole_file(*source);
        if (!read) return reply_of(404);
        file = std::move(read).value();
    }
    if (!request.range) return reply_of(200, {}, std::move(file));
    // Skips the six characters of "bytes="; strtoull stops at the dash. For a file of 1000 bytes,
    // "bytes=400-" gives 400-999/1000 and 600 bytes.
    const std::uint64_t start = std::strtoull(request.range->c_str() + 6, nullptr, 10);  // "bytes={start}-"
    // A start equal to the size is refused too, which keeps size() - 1 below from wrapping for an
    // empty file.
    if (start >= file.size())
        return reply_of(416, {{"Content-Range", fmt::format("bytes */{}", file.size())}});
    return reply_of(206,
                    {{"Content-Range", fmt::format("bytes {}-{}/{}", start, file.size() - 1, file.size())}},
                    file.substr(start));
}

}  // namespace tamsel::inference::testing
