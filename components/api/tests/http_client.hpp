#pragma once
// A real HTTP client for the server's tests: the net client over loopback, one request per call (or
// a kept connection per client), and a raw socket for clients that misbehave (stop half-way, go
// away, say nothing).

#include <poll.h>
#include <sys/socket.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <cerrno>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tamsel/net/http.hpp"

namespace tamsel::api::testing {

struct Reply {
    long status = 0;
    std::multimap<std::string, std::string> headers;  // names lower-cased
    std::string body;

    [[nodiscard]] std::optional<std::string> header(const std::string& name) const {
        const auto it = headers.find(name);
        if (it == headers.end()) return std::nullopt;
        return it->second;
    }
};

struct Request {
    std::string method = "GET";
    std::string path = "/";
    std::vector<std::string> headers{};  // "Name: value"; "Host:" removes the Host header
    std::string body{};
};

// A client whose connection stays open from one request to the next, for one thread at a time.
inline std::shared_ptr<net::HttpClient> kept_connection() {
    net::ClientOptions options;
    options.protocols = "http";
    options.timeout = std::chrono::seconds(30);
    options.idle_handles = 1;
    return net::make_curl_client(std::move(options)).value();
}

// One request on `client`; status 0 when no answer came.
inline Reply send_on(net::HttpClient& client, std::uint16_t port, const Request& request) {
    net::Request sent{.method = request.method,
                      .url = "http://127.0.0.1:" + std::to_string(port) + request.path,
                      .headers = {},
                      .body = request.body,
                      .range_from = std::nullopt,
                      .timeout = std::nullopt};
    for (const std::string& line : request.headers) {
        const std::size_t colon = line.find(':');
        const std::size_t value = line.find_first_not_of(' ', colon + 1);
        sent.headers.emplace_back(line.substr(0, colon), value == std::string::npos ? "" : line.substr(value));
    }
    auto answer = net::fetch(client, sent);
    Reply reply;
    if (!answer) return reply;
    reply.status = answer->status;
    for (auto& [name, value] : answer->headers) reply.headers.emplace(name, value);
    reply.body = std::move(answer->body);
    return reply;
}

inline Reply send(std::uint16_t port, const Request& request) {
    net::ClientOptions options;
    options.protocols = "http";
    options.timeout = std::chrono::seconds(30);
    return send_on(*net::make_curl_client(std::move(options)).value(), port, request);
}

// A plain TCP connection to the server.
class RawClient {
public:
    explicit RawClient(std::uint16_t port) : m_socket(m_io) {
        m_socket.connect({boost::asio::ip::make_address("127.0.0.1"), port});
    }
    void write(const std::string& bytes) { boost::asio::write(m_socket, boost::asio::buffer(bytes)); }
    // Everything the server sends until it closes the connection.
    std::string read_to_end() {
        std::string out;
        boost::system::error_code error;
        boost::asio::read(m_socket, boost::asio::dynamic_buffer(out), error);
        return out;
    }
    // One answer: the head up to the blank line and as many body bytes as it declares.
    std::string read_answer() {
        std::string out;
        boost::system::error_code error;
        const std::size_t head =
            boost::asio::read_until(m_socket, boost::asio::dynamic_buffer(m_pending), "\r\n\r\n", error);
        if (error) return {};
        out = m_pending.substr(0, head);
        m_pending.erase(0, head);
        std::size_t length = 0;
        if (const auto at = out.find("Content-Length: "); at != std::string::npos)
            length = std::stoul(out.substr(at + 16));
        if (m_pending.size() < length)
            boost::asio::read(m_socket, boost::asio::dynamic_buffer(m_pending),
                              boost::asio::transfer_exactly(length - m_pending.size()), error);
        out += m_pending.substr(0, length);
        m_pending.erase(0, length);
        return out;
    }
    // Sends `bytes` once the server has ended its side, and whether the server then resets the
    // connection: it does when it has closed its socket, not while it still reads what comes. The
    // bound only ends a wait for a reset that never comes.
    bool reset_after_sending(const std::string& bytes) {
        boost::system::error_code error;
        boost::asio::write(m_socket, boost::asio::buffer(bytes), error);
        if (error)
            return error == boost::asio::error::connection_reset || error == boost::asio::error::broken_pipe;
        pollfd watched{m_socket.native_handle(), 0, 0};
        if (::poll(&watched, 1, 10'000) != 1 || !(watched.revents & POLLERR)) return false;
        // A reset of a connection whose peer had ended its side reads as a broken pipe.
        int code = 0;
        socklen_t size = sizeof code;
        ::getsockopt(m_socket.native_handle(), SOL_SOCKET, SO_ERROR, &code, &size);
        return code == ECONNRESET || code == EPIPE;
    }
    void close() {
        boost::system::error_code ignored;
        m_socket.close(ignored);
    }

private:
    boost::asio::io_context m_io;
    boost::asio::ip::tcp::socket m_socket;
    std::string m_pending;
};

}  // namespace tamsel::api::testing
