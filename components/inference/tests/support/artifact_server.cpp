#include "artifact_server.hpp"

#include <fmt/format.h>

#include <cstdlib>

namespace tamsel::inference::testing {

ArtifactServer::ArtifactServer() {
    m_server.set_handler([this](const Request& request) {
        Handler handler;
        {
            std::lock_guard lock(m_mutex);
            handler = m_handler;
        }
        return handler ? handler(request, *this) : file_reply(request);
    });
}

void ArtifactServer::serve_file(const std::string& path, std::string bytes) {
    std::lock_guard lock(m_mutex);
    m_files[path] = std::move(bytes);
}

void ArtifactServer::set_handler(Handler handler) {
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
}

Reply ArtifactServer::file_reply(const Request& request) const {
    std::string file;
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_files.find(request.path);
        if (found == m_files.end()) return reply_of(404);
        file = found->second;
    }
    if (!request.range) return reply_of(200, {}, std::move(file));
    const std::uint64_t start = std::strtoull(request.range->c_str() + 6, nullptr, 10);  // "bytes={start}-"
    if (start >= file.size())
        return reply_of(416, {{"Content-Range", fmt::format("bytes */{}", file.size())}});
    return reply_of(206,
                    {{"Content-Range", fmt::format("bytes {}-{}/{}", start, file.size() - 1, file.size())}},
                    file.substr(start));
}

}  // namespace tamsel::inference::testing
