#include "artifact_server.hpp"

#include <fmt/format.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace tamsel::inference::testing {
namespace {

constexpr std::size_t kChunk = 64 * 1024;

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::optional<std::string> header_value(std::string_view head, std::string_view name) {
    const std::string lower = lowered(head);
    const auto at = lower.find(fmt::format("\r\n{}:", name));
    if (at == std::string::npos) return std::nullopt;
    std::size_t begin = at + 3 + name.size();
    const std::size_t end = head.find("\r\n", begin);
    while (begin < end && head[begin] == ' ') ++begin;
    return std::string(head.substr(begin, end - begin));
}

std::vector<std::pair<std::string, std::string>> all_headers(std::string_view head) {
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t at = head.find("\r\n");
    while (at != std::string_view::npos) {
        const std::size_t begin = at + 2;
        const std::size_t end = head.find("\r\n", begin);
        if (end == std::string_view::npos || end == begin) break;
        const std::string_view line = head.substr(begin, end - begin);
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos) {
            std::size_t value = colon + 1;
            while (value < line.size() && line[value] == ' ') ++value;
            out.emplace_back(std::string(line.substr(0, colon)), std::string(line.substr(value)));
        }
        at = end;
    }
    return out;
}

bool write_all(SSL* ssl, std::string_view bytes) {
    while (!bytes.empty()) {
        const int n =
            SSL_write(ssl, bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), kChunk)));
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

const char* reason_of(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 206:
            return "Partial Content";
        case 302:
            return "Found";
        case 304:
            return "Not Modified";
        case 404:
            return "Not Found";
        case 416:
            return "Range Not Satisfiable";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

}  // namespace

ArtifactServer::ArtifactServer() {
    m_ca_file = m_folder.file("ca.pem");
    m_tls = platform::testing::make_server_tls("127.0.0.1", "Tamsel artifact test CA", m_ca_file);
    m_listener.start([this](int fd) { serve(fd); });
}

ArtifactServer::~ArtifactServer() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_stop.notify_all();
    m_listener.stop();
}

std::optional<std::string> Request::header(std::string_view name) const {
    const std::string wanted = lowered(name);
    for (const auto& [key, value] : headers)
        if (lowered(key) == wanted) return value;
    return std::nullopt;
}

std::string ArtifactServer::origin() const { return fmt::format("https://127.0.0.1:{}", m_listener.port()); }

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

std::vector<Request> ArtifactServer::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void ArtifactServer::clear_requests() {
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

void ArtifactServer::serve(int fd) {
    SSL* ssl = SSL_new(m_tls.get());
    SSL_set_fd(ssl, fd);
    bool clean = false;
    if (SSL_accept(ssl) == 1) {
        std::string head;
        char chunk[4096];
        while (head.find("\r\n\r\n") == std::string::npos) {
            const int n = SSL_read(ssl, chunk, sizeof chunk);
            if (n <= 0) break;
            head.append(chunk, static_cast<std::size_t>(n));
        }
        if (head.find("\r\n\r\n") != std::string::npos) {
            const std::size_t first = head.find(' ');
            Request request{.path = head.substr(first + 1, head.find(' ', first + 1) - first - 1),
                            .range = header_value(head, "range"),
                            .user_agent = header_value(head, "user-agent").value_or(""),
                            .headers = all_headers(head)};
            Handler handler;
            {
                std::lock_guard lock(m_mutex);
                m_requests.push_back(request);
                handler = m_handler;
            }
            const Reply reply = handler ? handler(request, *this) : file_reply(request);
            std::string out =
                fmt::format("HTTP/1.1 {} {}\r\nConnection: close\r\nContent-Length: {}\r\n", reply.status,
                            reason_of(reply.status), reply.content_length.value_or(reply.body.size()));
            for (const auto& [name, value] : reply.headers) out += fmt::format("{}: {}\r\n", name, value);
            out += "\r\n";
            bool sent = write_all(ssl, out);
            const std::uint64_t limit = reply.drop_after.value_or(reply.body.size());
            std::string_view body =
                std::string_view(reply.body).substr(0, std::min<std::uint64_t>(limit, reply.body.size()));
            while (sent && !body.empty()) {
                const std::size_t n = std::min(body.size(), kChunk);
                sent = write_all(ssl, body.substr(0, n));
                body.remove_prefix(n);
                std::unique_lock lock(m_mutex);
                if (m_stop.wait_for(lock, reply.pause_per_chunk, [this] { return m_stopping; })) break;
            }
            clean = sent && !reply.drop_after;
        }
    }
    if (clean) SSL_shutdown(ssl);
    SSL_free(ssl);
}

}  // namespace tamsel::inference::testing
