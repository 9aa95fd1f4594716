/*
 * Checks the TLS and listener helpers with a bare OpenSSL client, independent of the HTTP client.
 * make_server_tls() writes a CA file and returns a server context; a LoopbackListener hands each
 * accepted socket to a callback that serves the handshake, while client_accepts() connects from
 * the test thread and reports whether chain and name both pass. The last test covers how stop()
 * ends a connection that is still open.
 */
#include "test_tls.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <latch>
#include <string>

#include "loopback_listener.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"

namespace tamsel::net::testing {
namespace {

// The caller owns the returned descriptor and closes it.
int connect_to(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
}

// Whether a client trusting only `ca_file` completes a handshake while checking for `name`.
bool client_accepts(std::uint16_t port, const std::string& ca_file, const std::string& name) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    // Without SSL_VERIFY_PEER an OpenSSL client completes the handshake even when the certificate
    // fails its check.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    EXPECT_EQ(SSL_CTX_load_verify_locations(ctx, ca_file.c_str(), nullptr), 1);
    SSL* ssl = SSL_new(ctx);
    in_addr ip{};
    // Certificates list addresses and host names as different kinds of entry, so a name that
    // parses as IPv4 must be checked as an address.
    if (::inet_pton(AF_INET, name.c_str(), &ip) == 1)
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), name.c_str());
    else
        SSL_set1_host(ssl, name.c_str());
    const int fd = connect_to(port);
    SSL_set_fd(ssl, fd);
    const bool accepted = SSL_connect(ssl) == 1 && SSL_get_verify_result(ssl) == X509_V_OK;
    // OpenSSL does not allow SSL_shutdown after a handshake that failed fatally.
    if (accepted) SSL_shutdown(ssl);
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    ::close(fd);
    return accepted;
}

struct NameCase {
    const char* host;
    const char* checked;
    bool accepted;
};

TEST(TestTls, TheServerCertificateNamesItsHostAndNothingElse) {
    const NameCase cases[] = {
        {"doh.test", "doh.test", true},   {"doh.test", "127.0.0.1", true},  {"doh.test", "other.test", false},
        {"127.0.0.1", "127.0.0.1", true}, {"127.0.0.1", "doh.test", false}, {"127.0.0.1", "127.0.0.2", false},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(std::string(c.host) + " checked as " + c.checked);
        platform::testing::TempFolder folder;
        const std::string ca_file = folder.file("ca.pem");
        const ServerTls tls = make_server_tls(c.host, "Tamsel test CA", ca_file);
        LoopbackListener listener;
        listener.start([&](int fd) {
            SSL* ssl = SSL_new(tls.get());
            SSL_set_fd(ssl, fd);
            if (SSL_accept(ssl) == 1) SSL_shutdown(ssl);
            SSL_free(ssl);
        });
        EXPECT_EQ(client_accepts(listener.port(), ca_file, c.checked), c.accepted);
        // Waits for the connection thread, which uses tls by reference, before the round's objects
        // go away.
        listener.stop();
    }
}

TEST(TestTls, AnotherCaIsNotTrusted) {
    platform::testing::TempFolder folder;
    const ServerTls tls = make_server_tls("doh.test", "Tamsel test CA", folder.file("ca.pem"));
    // Made for the CA file it writes; no listener serves it. Host and CA name match the first
    // context, so a refusal cannot come from a differing name.
    const ServerTls other = make_server_tls("doh.test", "Tamsel test CA", folder.file("other.pem"));
    LoopbackListener listener;
    listener.start([&](int fd) {
        SSL* ssl = SSL_new(tls.get());
        SSL_set_fd(ssl, fd);
        SSL_accept(ssl);
        SSL_free(ssl);
    });
    EXPECT_FALSE(client_accepts(listener.port(), folder.file("other.pem"), "doh.test"));
}

TEST(LoopbackListener, StopEndsConnectionsTheClientStillHoldsOpen) {
    LoopbackListener listener;
    // Holds the test back until the callback runs, so stop() meets a live connection and not one
    // still to be accepted.
    std::latch serving(1);
    bool ended = false;
    listener.start([&](int fd) {
        serving.count_down();
        char byte;
        // recv blocks until stop() acts, and 0 means an orderly end of the stream rather than an
        // error.
        ended = ::recv(fd, &byte, 1, 0) == 0;  // the client never sends nor closes
    });
    const int client = connect_to(listener.port());
    serving.wait();
    listener.stop();  // returns only once the connection thread is done
    EXPECT_TRUE(ended);
    ::close(client);
}

}  // namespace
}  // namespace tamsel::net::testing
