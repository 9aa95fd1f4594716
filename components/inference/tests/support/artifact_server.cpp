#include "artifact_server.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace tamsel::inference::testing {
namespace {

constexpr std::size_t kChunk = 64 * 1024;

[[noreturn]] void die(const char* what) {
    std::fprintf(stderr, "artifact server: %s\n", what);
    ERR_print_errors_fp(stderr);
    std::abort();
}

void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext == nullptr || X509_add_ext(cert, ext, -1) != 1) die("certificate extension refused");
    X509_EXTENSION_free(ext);
}

// A CA when `issuer` is null, else a server certificate for 127.0.0.1 signed by it.
X509* make_cert(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key, long serial) {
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
        add_extension(cert, signer, NID_subject_alt_name, "IP:127.0.0.1");
    }
    if (X509_sign(cert, issuer_key != nullptr ? issuer_key : key, EVP_sha256()) == 0) die("signing failed");
    return cert;
}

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

struct ArtifactServer::Tls {
    SSL_CTX* ctx = nullptr;
    ~Tls() { SSL_CTX_free(ctx); }
};

ArtifactServer::ArtifactServer() : m_tls(std::make_unique<Tls>()) {
    std::signal(SIGPIPE, SIG_IGN);
    EVP_PKEY* ca_key = EVP_EC_gen("P-256");
    EVP_PKEY* server_key = EVP_EC_gen("P-256");
    if (ca_key == nullptr || server_key == nullptr) die("key generation failed");
    X509* ca = make_cert(ca_key, "Tamsel artifact test CA", nullptr, nullptr, 1);
    X509* server = make_cert(server_key, "127.0.0.1", ca, ca_key, 2);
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

ArtifactServer::~ArtifactServer() {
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

std::optional<std::string> Request::header(std::string_view name) const {
    const std::string wanted = lowered(name);
    for (const auto& [key, value] : headers)
        if (lowered(key) == wanted) return value;
    return std::nullopt;
}

std::string ArtifactServer::origin() const { return fmt::format("https://127.0.0.1:{}", m_port); }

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

void ArtifactServer::accept_loop() {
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

void ArtifactServer::serve(int fd) {
    SSL* ssl = SSL_new(m_tls->ctx);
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
    {
        std::lock_guard lock(m_mutex);
        std::erase(m_open, fd);
    }
    ::close(fd);
}

}  // namespace tamsel::inference::testing
