// The product's download client as the environment sets it up, against loopback stand-ins: a mirror
// of the hub at HF_ENDPOINT, trusted through the CA bundle the hub's own clients read, and reached
// through an HTTPS proxy (a CONNECT tunnel, with the server's certificate issued for the hub's name,
// as a TLS-inspecting proxy presents it).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <mutex>

#include "body_text.hpp"
#include "loopback_listener.hpp"
#include "loopback_server.hpp"
#include "tamsel/inference/download.hpp"
#include "tamsel/platform/testing/fixed_environment.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"
#include "test_tls.hpp"

namespace tamsel::inference {
namespace {

using testing::drain;

using platform::testing::environment_of;

std::string outcome_of(OpenResult result) {
    if (auto* retry = std::get_if<open_result::Retry>(&result)) return "retry: " + retry->message;
    if (auto* fail = std::get_if<open_result::Fail>(&result)) return "fail: " + fail->message;
    return drain(*std::get<open_result::Stream>(result).body);
}

// A proxy that tunnels every CONNECT to one loopback port, whatever host it names, and keeps the
// targets it was asked for.
class TunnelProxy {
public:
    explicit TunnelProxy(std::uint16_t to_port) : m_to_port(to_port) {
        m_listener.start([this](int fd) { serve(fd); });
    }
    ~TunnelProxy() { m_listener.stop(); }

    [[nodiscard]] std::string url() const { return "http://127.0.0.1:" + std::to_string(m_listener.port()); }
    [[nodiscard]] std::vector<std::string> targets() const {
        std::lock_guard lock(m_mutex);
        return m_targets;
    }

private:
    void serve(int client) {
        std::string head;
        char c = 0;
        while (!head.ends_with("\r\n\r\n") && head.size() < 8192 && ::recv(client, &c, 1, 0) == 1) head += c;
        const std::size_t space = head.find(' ');
        if (!head.starts_with("CONNECT ") || space == std::string::npos) return;
        {
            std::lock_guard lock(m_mutex);
            m_targets.push_back(head.substr(space + 1, head.find(' ', space + 1) - space - 1));
        }
        const int upstream = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(m_to_port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(upstream, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(upstream);
            return;
        }
        constexpr std::string_view kEstablished = "HTTP/1.1 200 Connection established\r\n\r\n";
        if (::send(client, kEstablished.data(), kEstablished.size(), MSG_NOSIGNAL) < 0) {
            ::close(upstream);
            return;
        }
        pollfd fds[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
        char buffer[16384];
        for (bool open = true; open;) {
            if (::poll(fds, 2, 10000) <= 0) break;
            for (int i = 0; i < 2 && open; ++i) {
                if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
                const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
                open = n > 0 && ::send(fds[1 - i].fd, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) == n;
            }
        }
        ::close(upstream);
    }

    std::uint16_t m_to_port;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_targets;
    net::testing::LoopbackListener m_listener;
};

// Sets a variable of this process for the test's life (libcurl reads the proxy variables itself).
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : m_name(name) { ::setenv(name, value.c_str(), 1); }
    ~ScopedVariable() { ::unsetenv(m_name); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* m_name;
};

constexpr std::string_view kFile = "/Xenova/all-MiniLM-L6-v2/resolve/751bff37182d3f1213fa05d7196b954e230abad9/tokenizer.json";

net::testing::ServerReply the_file(const net::testing::ServerRequest& request) {
    if (request.path != kFile) return net::testing::reply_of(404);
    return net::testing::reply_of(200, {}, "the tokenizer's bytes");
}

TEST(DownloadEnvironment, AMirrorAtHfEndpointIsAskedAndTrustedThroughTheCaBundleVariables) {
    net::testing::LoopbackServer mirror;
    mirror.set_handler(the_file);
    const std::string url = mirror.origin() + std::string(kFile);

    // Without HF_ENDPOINT the mirror is outside the allowed origins: nothing is asked.
    EXPECT_EQ(outcome_of(open_artifact(download_client_from(environment_of({})), url, 0)),
              "fail: refusing url outside the allowed download origins: " + url);
    EXPECT_TRUE(mirror.requests().empty());

    // The mirror's CA is trusted only when a CA bundle variable names it.
    const std::string untrusted =
        outcome_of(open_artifact(download_client_from(environment_of({{"HF_ENDPOINT", mirror.origin() + "/"}})), url, 0));
    EXPECT_TRUE(untrusted.starts_with("retry: ")) << untrusted;
    for (const char* variable : {"SSL_CERT_FILE", "REQUESTS_CA_BUNDLE", "CURL_CA_BUNDLE"}) {
        SCOPED_TRACE(variable);
        const DownloadClient client =
            download_client_from(environment_of({{"HF_ENDPOINT", mirror.origin() + "/"}, {variable, mirror.ca_file()}}));
        EXPECT_EQ(outcome_of(open_artifact(client, url, 0)), "the tokenizer's bytes");
    }
    // A bundle that cannot be read fails the request rather than falling back to the system's.
    const std::string unreadable = outcome_of(open_artifact(
        download_client_from(environment_of({{"HF_ENDPOINT", mirror.origin()}, {"SSL_CERT_FILE", "/nonexistent/ca.pem"}})),
        url, 0));
    EXPECT_TRUE(unreadable.starts_with("retry: ")) << unreadable;
}

// A folder of hashed CAs at SSL_CERT_DIR that holds only the mirror's, as `openssl rehash` makes it;
// SSL_CERT_FILE, when set too, is taken instead and the folder is not read.
TEST(DownloadEnvironment, AFolderOfHashedCasIsTrustedUnlessACaFileIsNamedToo) {
    net::testing::LoopbackServer mirror;
    mirror.set_handler(the_file);
    const std::string url = mirror.origin() + std::string(kFile);
    platform::testing::TempFolder temp;
    const auto folder = net::testing::rehashed_ca_folder(mirror.ca_file(), temp.path() / "cas");
    if (!folder) GTEST_SKIP() << "openssl rehash cannot run here";
    const DownloadClient client =
        download_client_from(environment_of({{"HF_ENDPOINT", mirror.origin()}, {"SSL_CERT_DIR", folder->string()}}));
    EXPECT_EQ(outcome_of(open_artifact(client, url, 0)), "the tokenizer's bytes");

    net::testing::LoopbackServer other({.ca_name = "Another test CA"});
    const std::string file_first = outcome_of(open_artifact(
        download_client_from(environment_of(
            {{"HF_ENDPOINT", mirror.origin()}, {"SSL_CERT_FILE", other.ca_file()}, {"SSL_CERT_DIR", folder->string()}})),
        url, 0));
    EXPECT_TRUE(file_first.starts_with("retry: ")) << file_first;
}

TEST(DownloadEnvironment, TheHubIsReachedThroughTheHttpsProxyWithTheProxysCa) {
    // The certificate names the hub's host, as a TLS-inspecting proxy's would, issued by its own CA.
    net::testing::LoopbackServer hub({.tls_host = "hub.example.test", .ca_name = "Inspecting proxy CA"});
    hub.set_handler(the_file);
    TunnelProxy proxy(hub.port());
    const std::string origin = "https://hub.example.test";
    const auto environment = environment_of({{"HF_ENDPOINT", origin}, {"SSL_CERT_FILE", hub.ca_file()}});
    for (const char* variable : {"https_proxy", "HTTPS_PROXY"}) {
        SCOPED_TRACE(variable);
        const ScopedVariable set(variable, proxy.url());
        EXPECT_EQ(outcome_of(open_artifact(download_client_from(environment), origin + std::string(kFile), 0)),
                  "the tokenizer's bytes");
    }
    EXPECT_EQ(proxy.targets(), (std::vector<std::string>{"hub.example.test:443", "hub.example.test:443"}));
    EXPECT_EQ(hub.requests().size(), 2u);
}

}  // namespace
}  // namespace tamsel::inference
