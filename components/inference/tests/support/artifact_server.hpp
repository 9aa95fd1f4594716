#pragma once
// A scripted HTTPS server on loopback for the download tests, the kill test, the benchmark and the
// update engine's release feed: the tests' loopback server, every connection answering one request
// and closing. By default it serves its files with byte ranges (200, 206 or 416); a handler decides
// each answer otherwise, down to lying headers and dropped connections.

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "loopback_server.hpp"

namespace tamsel::inference::testing {

using Request = net::testing::ServerRequest;
using Reply = net::testing::ServerReply;
using net::testing::reply_of;

class ArtifactServer {
public:
    using Handler = std::function<Reply(const Request&, ArtifactServer&)>;

    ArtifactServer();
    ArtifactServer(const ArtifactServer&) = delete;
    ArtifactServer& operator=(const ArtifactServer&) = delete;

    // "https://127.0.0.1:{port}"
    [[nodiscard]] std::string origin() const { return m_server.origin(); }
    [[nodiscard]] const std::string& ca_file() const { return m_server.ca_file(); }

    void serve_file(const std::string& path, std::string bytes);
    // Serves the file at `source`, read again for each request, so that the server keeps none of its
    // bytes between requests (a file that cannot be read is answered 404).
    void serve_file_from(const std::string& path, std::filesystem::path source);
    // Null restores the file answers.
    void set_handler(Handler handler);
    // The ranged answer for a served file: 200 without a range, 206 from the range's start, 416
    // from beyond the end, 404 for an unknown path.
    [[nodiscard]] Reply file_reply(const Request& request) const;

    [[nodiscard]] std::vector<Request> requests() const { return m_server.requests(); }
    void clear_requests() { m_server.clear_requests(); }

private:
    mutable std::mutex m_mutex;
    std::map<std::string, std::string> m_files;
    std::map<std::string, std::filesystem::path> m_sources;
    Handler m_handler;
    // Last, so that it stops before the files and the handler its connections use go.
    net::testing::LoopbackServer m_server{{.tls_host = "127.0.0.1", .ca_name = "Tamsel artifact test CA"}};
};

}  // namespace tamsel::inference::testing
