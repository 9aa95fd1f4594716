#pragma once
// A scripted HTTPS server on loopback for the download tests, the kill test, the benchmark and the
// update engine's release feed:
// a test CA and a server certificate for 127.0.0.1 are made when it starts, every connection
// answers one request and closes. By default it serves its files with byte ranges (200, 206 or
// 416); a handler decides each answer otherwise, down to lying headers and dropped connections.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "loopback_listener.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"
#include "test_tls.hpp"

namespace tamsel::inference::testing {

struct Request {
    std::string path;
    std::optional<std::string> range;  // the Range header's value
    std::string user_agent;
    // Every header as sent, in order: name and value.
    std::vector<std::pair<std::string, std::string>> headers;

    // The first header of that name (any letter case), if sent.
    [[nodiscard]] std::optional<std::string> header(std::string_view name) const;
};

struct Reply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::optional<std::uint64_t> content_length;   // none: the body's size
    std::optional<std::uint64_t> drop_after;       // close the connection after this many body bytes
    std::chrono::milliseconds pause_per_chunk{0};  // between 64 KiB writes
};

// An answer of that status with the given headers and body.
inline Reply reply_of(int status, std::vector<std::pair<std::string, std::string>> headers = {},
                      std::string body = {}) {
    Reply reply;
    reply.status = status;
    reply.headers = std::move(headers);
    reply.body = std::move(body);
    return reply;
}

class ArtifactServer {
public:
    using Handler = std::function<Reply(const Request&, ArtifactServer&)>;

    ArtifactServer();
    ~ArtifactServer();
    ArtifactServer(const ArtifactServer&) = delete;
    ArtifactServer& operator=(const ArtifactServer&) = delete;

    // "https://127.0.0.1:{port}"
    [[nodiscard]] std::string origin() const;
    [[nodiscard]] const std::string& ca_file() const { return m_ca_file; }

    void serve_file(const std::string& path, std::string bytes);
    // Null restores the file answers.
    void set_handler(Handler handler);
    // The ranged answer for a served file: 200 without a range, 206 from the range's start, 416
    // from beyond the end, 404 for an unknown path.
    [[nodiscard]] Reply file_reply(const Request& request) const;

    [[nodiscard]] std::vector<Request> requests() const;
    void clear_requests();

private:
    void serve(int fd);

    platform::testing::TempFolder m_folder;
    platform::testing::ServerTls m_tls;
    std::string m_ca_file;
    mutable std::mutex m_mutex;
    std::condition_variable m_stop;
    std::map<std::string, std::string> m_files;
    Handler m_handler;
    std::vector<Request> m_requests;
    bool m_stopping = false;
    platform::testing::LoopbackListener m_listener;
};

}  // namespace tamsel::inference::testing
