#include "fake_doh_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace tamsel::dns_filter::testing {
namespace {

[[noreturn]] void die(const char* what) {
    std::fprintf(stderr, "fake DoH server: %s\n", what);
    ERR_print_errors_fp(stderr);
    std::abort();
}

EVP_PKEY* new_key() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (key == nullptr) die("key generation failed");
    return key;
}

void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext == nullptr || X509_add_ext(cert, ext, -1) != 1) die("certificate extension refused");
    X509_EXTENSION_free(ext);
}

X509* new_cert(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key, long serial) {
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name),
                               -1, -1, 0);
    X509_set_issuer_name(cert, issuer != nullptr ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer != nullptr ? issuer : cert;
    if (issuer == nullptr) {
        add_extension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
        add_extension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        add_extension(cert, signer, NID_subject_key_identifier, "hash");
    } else {
        add_extension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
        add_extension(cert, signer, NID_ext_key_usage, "serverAuth");
        add_extension(cert, signer, NID_subject_alt_name, "DNS:doh.test,IP:127.0.0.1");
    }
    if (X509_sign(cert, issuer_key != nullptr ? issuer_key : key, EVP_sha256()) == 0) die("signing failed");
    return cert;
}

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

struct FakeDohServer::Tls {
    SSL_CTX* ctx = nullptr;
    ~Tls() { SSL_CTX_free(ctx); }
};

FakeDohServer::FakeDohServer() : m_tls(std::make_unique<Tls>()) {
    std::signal(SIGPIPE, SIG_IGN);
    m_fallback.a.addresses = {ipv4(93, 184, 216, 34)};
    EVP_PKEY* ca_key = new_key();
    X509* ca = new_cert(ca_key, "Tamsel test CA", nullptr, nullptr, 1);
    EVP_PKEY* server_key = new_key();
    X509* server = new_cert(server_key, "doh.test", ca, ca_key, 2);
    m_ca_file = m_folder.file("ca.pem");
    FILE* out = std::fopen(m_ca_file.c_str(), "w");
    if (out == nullptr || PEM_write_X509(out, ca) != 1) die("cannot write the CA file");
    std::fclose(out);
    m_tls->ctx = SSL_CTX_new(TLS_server_method());
    if (m_tls->ctx == nullptr || SSL_CTX_use_certificate(m_tls->ctx, server) != 1 ||
        SSL_CTX_use_PrivateKey(m_tls->ctx, server_key) != 1)
        die("TLS context refused the certificate");
    X509_free(server);
    X509_free(ca);
    EVP_PKEY_free(server_key);
    EVP_PKEY_free(ca_key);

    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listen, 64) != 0 ||
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        die("cannot listen on loopback");
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] { accept_loop(); });
}

FakeDohServer::~FakeDohServer() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        for (const int fd : m_open) ::shutdown(fd, SHUT_RDWR);
    }
    m_stop.notify_all();
    ::shutdown(m_listen, SHUT_RDWR);
    ::close(m_listen);
    m_acceptor.join();
    for (std::thread& t : m_threads) t.join();
}

void FakeDohServer::accept_loop() {
    for (;;) {
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        std::lock_guard lock(m_mutex);
        if (fd < 0 || m_stopping) {
            if (fd >= 0) ::close(fd);
            return;
        }
        m_open.push_back(fd);
        m_threads.emplace_back([this, fd] { serve(fd); });
    }
}

void FakeDohServer::serve(int fd) {
    SSL* ssl = SSL_new(m_tls->ctx);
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
    std::lock_guard lock(m_mutex);
    std::erase(m_open, fd);
    ::close(fd);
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
        row.endpoint->port = m_port;
        row.endpoint->bootstrap = {"127.0.0.1"};
        row.endpoint->ca_file = m_ca_file;
    }
    return rows;
}

}  // namespace tamsel::dns_filter::testing
