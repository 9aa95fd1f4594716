#pragma once
// A real HTTP client for the server's tests: libcurl over loopback, one request per call (or a kept
// connection per handle), and a raw
// socket for clients that misbehave (stop half-way, go away, say nothing).

#include <curl/curl.h>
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
#include <optional>
#include <string>
#include <vector>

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

inline size_t append_body(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

inline size_t append_header(char* data, size_t size, size_t count, void* out) {
    std::string line(data, size * count);
    const auto colon = line.find(':');
    if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        value.erase(value.find_last_not_of("\r\n ") + 1);
        static_cast<std::multimap<std::string, std::string>*>(out)->emplace(name, value);
    }
    return size * count;
}

// One request on `curl`, whose connection stays open for the next request on the same handle.
inline Reply send_on(CURL* curl, std::uint16_t port, const Request& request) {
    Reply reply;
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + request.path;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (!request.body.empty() || request.method == "POST" || request.method == "PUT") {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
    }
    curl_slist* list = nullptr;
    for (const auto& header : request.headers) list = curl_slist_append(list, header.c_str());
    list = curl_slist_append(list, "Expect:");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &append_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &append_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
    if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    curl_slist_free_all(list);
    return reply;
}

inline Reply send(std::uint16_t port, const Request& request) {
    CURL* curl = curl_easy_init();
    Reply reply = send_on(curl, port, request);
    curl_easy_cleanup(curl);
    return reply;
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
