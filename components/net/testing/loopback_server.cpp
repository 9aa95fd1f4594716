/*
 * Runs a small scripted HTTP/1.1 server over TLS or plain sockets. The listener calls `serve` on
 * one thread per connection; it reads a request through a `Channel`, records it, asks the handler
 * for a reply and writes that reply, faults included. `m_mutex` guards the handler, the records,
 * the connection count and the stop flag shared by those threads. Shutting down raises the flag
 * and wakes sleeping replies before the listener joins its threads.
 */
#include "loopback_server.hpp"

#include <fmt/format.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace tamsel::net::testing {
namespace {

constexpr std::size_t kChunk = 64 * 1024;

std::string lowered(std::string_view text) {
    std::string out(text);
    // `tolower` is undefined for negative values other than EOF, hence the cast to unsigned char
    // first.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::vector<std::pair<std::string, std::string>> all_headers(std::string_view head) {
    std::vector<std::pair<std::string, std::string>> out;
    // The search starts at the first line end, which skips the request line.
    std::size_t at = head.find("\r\n");
    while (at != std::string_view::npos) {
        const std::size_t begin = at + 2;
        const std::size_t end = head.find("\r\n", begin);
        // Each header line must end in CRLF to be taken, so the caller has to leave the last one's
        // in `head`.
        if (end == std::string_view::npos || end == begin) break;
        const std::string_view line = head.substr(begin, end - begin);
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos) {
            std::size_t value = colon + 1;
            while (value < line.size() && line[value] == ' ') ++value;
            out.emplace_back(std::string(line.substr(0, colon)), std::string(line.substr(value)));
        }
        // Stays on this line's CRLF, because the next round steps over it with `at + 2`.
        at = end;
    }
    return out;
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
        case 400:
            return "Bad Request";
        case 404:
            return "Not Found";
        case 416:
            return "Range Not Satisfiable";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

// The connection's bytes, through TLS or straight on the socket.
class Channel {
public:
    // The descriptor is only borrowed: `LoopbackListener::run` closes it after `serve` returns, by
    // which time the channel is gone. A null context means plain HTTP.
    Channel(int fd, SSL_CTX* tls) : m_fd(fd) {
        if (tls == nullptr) return;
        m_ssl = SSL_new(tls);
        SSL_set_fd(m_ssl, fd);
    }
    ~Channel() {
        if (m_ssl != nullptr) SSL_free(m_ssl);
    }
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    bool accept() { return m_ssl == nullptr || SSL_accept(m_ssl) == 1; }

    bool read_some(std::string& buffer) {
        char chunk[4096];
        const long n = m_ssl != nullptr ? SSL_read(m_ssl, chunk, sizeof chunk) : ::recv(m_fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    bool write_all(std::string_view bytes) {
        while (!bytes.empty()) {
            // Capped so that the size fits the int `SSL_write` takes, however long the reply is.
            const int size = static_cast<int>(std::min(bytes.size(), kChunk));
            const long n = m_ssl != nullptr ? SSL_write(m_ssl, bytes.data(), size)
                                            : ::send(m_fd, bytes.data(), static_cast<std::size_t>(size), MSG_NOSIGNAL);
            if (n <= 0) return false;
            // A write may take fewer bytes than offered; the loop goes on with what is left.
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    void end_cleanly() {
        if (m_ssl != nullptr) SSL_shutdown(m_ssl);
    }

    void reset() {
        // Lingering with a zero timeout turns the later close of the socket into a TCP reset,
        // dropping unsent data. Nothing is reset until the listener closes the descriptor.
        linger hard{.l_onoff = 1, .l_linger = 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }

private:
    int m_fd;
    SSL* m_ssl = nullptr;
};

}  // namespace

std::optional<std::string> ServerRequest::header(std::string_view name) const {
    const std::string wanted = lowered(name);
    for (const auto& [key, value] : headers)
        if (lowered(key) == wanted) return value;
    return std::nullopt;
}

LoopbackServer::LoopbackServer(ServerOptions options) : m_options(std::move(options)) {
    if (!m_options.tls_host.empty()) {
        m_ca_file = m_folder.file("ca.pem");
        m_tls = make_server_tls(m_options.tls_host, m_options.ca_name, m_ca_file);
    }
    // Started last, since a connection can be served at once and `serve` reads the options and the
    // TLS context without a lock.
    m_listener.start([this](int fd) { serve(fd); });
}

LoopbackServer::~LoopbackServer() {
    {
        std::lock_guard lock(m_mutex);
        // Set under the lock so that a reply about to sleep cannot miss the wake-up. Without this
        // step `m_listener.stop()` would have to sit out each running delay or pause.
        m_stopping = true;
    }
    m_stop.notify_all();
    m_listener.stop();
}

std::string LoopbackServer::origin() const {
    return fmt::format("{}://127.0.0.1:{}", m_tls ? "https" : "http", m_listener.port());
}

void LoopbackServer::set_handler(Handler handler) {
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
}

std::vector<ServerRequest> LoopbackServer::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void LoopbackServer::clear_requests() {
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

bool LoopbackServer::wait_unless_stopping(std::chrono::milliseconds time) {
    std::unique_lock lock(m_mutex);
    // The predicate is checked before sleeping and after each wake, so a stopping server returns
    // false at once and a spurious wake does not cut the wait short.
    return !m_stop.wait_for(lock, time, [this] { return m_stopping; });
}

std::size_t LoopbackServer::connections() const {
    std::lock_guard lock(m_mutex);
    return m_connections;
}

void LoopbackServer::serve(int fd) {
    {
        std::lock_guard lock(m_mutex);
        // Counted before the TLS handshake, so a client that rejects the certificate still counts
        // as a connection.
        ++m_connections;
    }
    Channel channel(fd, m_tls.get());
    if (!channel.accept()) return;
    std::string buffer;
    bool clean = true;
    for (;;) {
        std::size_t head_end;
        // One read can bring part of a head or more than one request, so the buffer outlives each
        // round and is searched before more is read.
        while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos)
            if (!channel.read_some(buffer)) return;
        ServerRequest request;
        // Keeps the last header's CRLF but not the blank line. For "GET / HTTP/1.1" and no
        // headers, `head_end` is 14, the head is 16 bytes and the body starts at 18.
        request.head = buffer.substr(0, head_end + 2);
        request.headers = all_headers(request.head);
        const std::size_t first = request.head.find(' ');
        request.method = request.head.substr(0, first);
        // In "GET /a HTTP/1.1" the spaces are at 3 and 6, so the path is the 6 - 3 - 1 = 2
        // characters from 4.
        request.path = request.head.substr(first + 1, request.head.find(' ', first + 1) - first - 1);
        request.range = request.header("range");
        request.user_agent = request.header("user-agent").value_or("");
        const std::size_t body_length =
            std::strtoull(request.header("content-length").value_or("0").c_str(), nullptr, 10);
        while (buffer.size() < head_end + 4 + body_length)
            if (!channel.read_some(buffer)) return;
        request.body = buffer.substr(head_end + 4, body_length);
        // Bytes beyond this body belong to the next request on a kept-alive connection and must
        // stay.
        buffer.erase(0, head_end + 4 + body_length);

        Handler handler;
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(request);
            // Copied so that it runs without the lock: a handler may then call `requests` or
            // `wait_unless_stopping`, which lock the same mutex. Handlers on different connections
            // can run at the same time, so state they share needs its own guard.
            handler = m_handler;
        }
        const ServerReply reply = handler ? handler(request) : reply_of(404);
        if (reply.delay.count() > 0 && !wait_unless_stopping(reply.delay)) break;
        if (reply.reset) {
            channel.reset();
            return;
        }
        std::string out = fmt::format("HTTP/1.1 {} {}\r\n", reply.status, reason_of(reply.status));
        if (!m_options.keep_alive) out += "Connection: close\r\n";
        // A declared length that differs from the body goes out as given; a larger one leaves the
        // client waiting for bytes that never come.
        out += fmt::format("Content-Length: {}\r\n", reply.content_length.value_or(reply.body.size()));
        for (const auto& [name, value] : reply.headers) out += fmt::format("{}: {}\r\n", name, value);
        out += "\r\n";
        bool sent = channel.write_all(out);
        const std::uint64_t limit = reply.drop_after.value_or(reply.body.size());
        std::string_view body =
            std::string_view(reply.body).substr(0, std::min<std::uint64_t>(limit, reply.body.size()));
        while (sent && !body.empty()) {
            // A body of 150000 bytes goes out as 65536, 65536 and 18928, with the pause after each
            // of them.
            const std::size_t n = std::min(body.size(), kChunk);
            sent = channel.write_all(body.substr(0, n));
            body.remove_prefix(n);
            if (reply.pause_per_chunk.count() > 0 && !wait_unless_stopping(reply.pause_per_chunk)) break;
        }
        // With `drop_after` set the reply counts as cut off even when the whole body fitted, so
        // the connection ends here despite keep-alive.
        clean = sent && !reply.drop_after && body.empty();
        if (!clean || !m_options.keep_alive) break;
    }
    // Only a complete reply gets the TLS closing alert; after a cut one the client sees the stream
    // end without it, as with a lost connection.
    if (clean) channel.end_cleanly();
}

}  // namespace tamsel::net::testing
