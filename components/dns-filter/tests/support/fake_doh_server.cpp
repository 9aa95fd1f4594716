#include "fake_doh_server.hpp"

#include <openssl/ssl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>

namespace tamsel::dns_filter::testing {
namespace {

bool read_some(SSL* ssl, std::string& buffer) {
    char chunk[4096];
    const int n = SSL_read(ssl, chunk, sizeof chunk);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
    return true;
}

bool write_all(SSL* ssl, const std::string& bytes) {
    return SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
}

std::size_t content_length(std::string_view head) {
    std::string lowered(head);
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto at = lowered.find("\r\ncontent-length:");
    if (at == std::string::npos) return 0;
    return static_cast<std::size_t>(std::strtoul(lowered.c_str() + at + 17, nullptr, 10));
}

}  // namespace

FakeDohServer::FakeDohServer() {
    m_fallback.a.addresses = {ipv4(93, 184, 216, 34)};
    m_ca_file = m_folder.file("ca.pem");
    m_tls = platform::testing::make_server_tls(k_host, "Tamsel test CA", m_ca_file);
    m_listener.start([this](int fd) { serve(fd); });
}

FakeDohServer::~FakeDohServer() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_stop.notify_all();
    m_listener.stop();
}

void FakeDohServer::serve(int fd) {
    SSL* ssl = SSL_new(m_tls.get());
    SSL_set_fd(ssl, fd);
    bool reset = false;
    if (SSL_accept(ssl) == 1) {
        std::string buffer;
        for (;;) {
            std::size_t head_end;
            while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos)
                if (!read_some(ssl, buffer)) goto done;
            const std::string head = buffer.substr(0, head_end);
            const std::size_t body_length = content_length(head);
            while (buffer.size() < head_end + 4 + body_length)
                if (!read_some(ssl, buffer)) goto done;
            const std::string body = buffer.substr(head_end + 4, body_length);
            buffer.erase(0, head_end + 4 + body_length);
            const std::string path =
                head.substr(head.find(' ') + 1, head.find(' ', head.find(' ') + 1) - head.find(' ') - 1);
            const auto question =
                read_question(std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
            if (!question) {
                if (!write_all(ssl, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n")) break;
                continue;
            }
            std::string name = question->name;
            if (name.ends_with('.')) name.pop_back();
            const auto type = static_cast<RecordType>(question->type);
            const Script script = script_for(name);
            {
                std::unique_lock lock(m_mutex);
                m_log.push_back({.name = name, .type = type, .path = path});
                if (script.delay.count() > 0)
                    m_stop.wait_for(lock, script.delay, [this] { return m_stopping; });
                if (m_stopping) break;
            }
            if (script.fault == Script::Fault::Reset) {
                reset = true;
                break;
            }
            if (script.fault == Script::Fault::Http500) {
                if (!write_all(ssl, "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n")) break;
                continue;
            }
            AnswerSpec spec = script.a;
            if (type == RecordType::Aaaa) spec = script.aaaa.value_or(AnswerSpec{.rcode = script.a.rcode});
            const std::vector<std::uint8_t> answer = write_answer(*question, spec);
            std::string response =
                "HTTP/1.1 200 OK\r\nContent-Type: application/dns-message\r\nContent-Length: " +
                std::to_string(answer.size()) + "\r\n\r\n";
            response.append(answer.begin(), answer.end());
            if (!write_all(ssl, response)) break;
        }
    }
done:
    if (reset) {
        linger hard{.l_onoff = 1, .l_linger = 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    } else {
        SSL_shutdown(ssl);
    }
    SSL_free(ssl);
}

Script FakeDohServer::script_for(const std::string& name) {
    std::lock_guard lock(m_mutex);
    const auto found = m_scripts.find(name);
    return found == m_scripts.end() ? m_fallback : found->second;
}

void FakeDohServer::script(const std::string& name, Script script) {
    std::lock_guard lock(m_mutex);
    m_scripts[name] = std::move(script);
}

void FakeDohServer::set_fallback(Script script) {
    std::lock_guard lock(m_mutex);
    m_fallback = std::move(script);
}

std::size_t FakeDohServer::count(const std::string& name) const {
    std::lock_guard lock(m_mutex);
    return static_cast<std::size_t>(
        std::count_if(m_log.begin(), m_log.end(), [&](const LoggedQuery& q) { return q.name == name; }));
}

std::vector<LoggedQuery> FakeDohServer::log() const {
    std::lock_guard lock(m_mutex);
    return m_log;
}

std::vector<Provider> FakeDohServer::providers() const {
    std::vector<Provider> rows = provider_table();
    for (Provider& row : rows) {
        if (!row.endpoint) continue;
        row.endpoint->host = std::string(k_host);
        row.endpoint->port = m_listener.port();
        row.endpoint->bootstrap = {"127.0.0.1"};
        row.endpoint->ca_file = m_ca_file;
    }
    return rows;
}

}  // namespace tamsel::dns_filter::testing
