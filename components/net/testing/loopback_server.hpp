#pragma once
// The tests' one HTTP server on loopback: HTTPS with a test CA and a server certificate made when it
// starts (or plain HTTP), every request recorded as sent and answered by a handler, down to lying
// headers, pauses, dropped connections and resets. The download tests, the release feed, the fake
// DNS-over-HTTPS server and the client's own tests are handlers over it.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "loopback_listener.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"
#include "test_tls.hpp"

namespace tamsel::net::testing {

struct ServerRequest {
    std::string head{};  // the request line and header lines as sent, up to the blank line
    std::string method{};
    std::string path{};
    std::optional<std::string> range{};  // the Range header's value
    std::string user_agent{};
    // Every header as sent, in order: name and value.
    std::vector<std::pair<std::string, std::string>> headers{};
    std::string body{};  // as many bytes as its Content-Length says

    // The first header of that name (any letter case), if sent.
    [[nodiscard]] std::optional<std::string> header(std::string_view name) const;
};

struct ServerReply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::optional<std::uint64_t> content_length;   // none: the body's size
    std::optional<std::uint64_t> drop_after;       // close the connection after this many body bytes
    std::chrono::milliseconds pause_per_chunk{0};  // between 64 KiB writes
    std::chrono::milliseconds delay{0};            // before answering
    bool reset = false;                            // answer nothing and reset the connection
};

// An answer of that status with the given headers and body.
inline ServerReply reply_of(int status, std::vector<std::pair<std::string, std::string>> headers = {},
                            std::string body = {}) {
    ServerReply reply;
    reply.status = status;
    reply.headers = std::move(headers);
    reply.body = std::move(body);
    return reply;
}

struct ServerOptions {
    // The name the certificate gives (a DNS name, then also 127.0.0.1, or an IPv4 literal); empty:
    // plain HTTP.
    std::string tls_host = "127.0.0.1";
    std::string ca_name = "Tamsel test CA";
    // Connections answer requests until the client closes them; otherwise each answers one
    // request, says "Connection: close" and closes.
    bool keep_alive = false;
};

class LoopbackServer {
public:
    using Handler = std::function<ServerReply(const ServerRequest&)>;

    explicit LoopbackServer(ServerOptions options = {});
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    [[nodiscard]] std::uint16_t port() const { return m_listener.port(); }
    // "https://127.0.0.1:{port}" (or http).
    [[nodiscard]] std::string origin() const;
    // The CA to trust; empty for plain HTTP.
    [[nodiscard]] const std::string& ca_file() const { return m_ca_file; }

    // Answers every request from now on; without one, every answer is 404.
    void set_handler(Handler handler);

    [[nodiscard]] std::vector<ServerRequest> requests() const;
    void clear_requests();
    // Connections accepted so far.
    [[nodiscard]] std::size_t connections() const;

    // Waits up to `time` unless the server is stopping; false when it is.
    bool wait_unless_stopping(std::chrono::milliseconds time);

private:
    void serve(int fd);

    ServerOptions m_options;
    platform::testing::TempFolder m_folder;
    std::string m_ca_file;
    ServerTls m_tls;
    mutable std::mutex m_mutex;
    std::condition_variable m_stop;
    Handler m_handler;
    std::vector<ServerRequest> m_requests;
    std::size_t m_connections = 0;
    bool m_stopping = false;
    LoopbackListener m_listener;
};

}  // namespace tamsel::net::testing
