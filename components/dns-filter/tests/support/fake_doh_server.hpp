#pragma once
// A DNS-over-HTTPS server on loopback for the transport and filter tests and the benchmark: the
// tests' loopback server with a certificate for `k_host` (and 127.0.0.1) and keep-alive, answering
// each name as scripted: records, a response code, a delay, an HTTP 500 or a connection reset.
// Every query is counted per name and logged in arrival order.

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "dns_wire.hpp"
#include "loopback_server.hpp"
#include "tamsel/dns-filter/providers.hpp"

namespace tamsel::dns_filter::testing {

struct Script {
    AnswerSpec a{};                      // the answer to A queries
    std::optional<AnswerSpec> aaaa{};    // to AAAA queries; none: the A answer's code with no records
    std::chrono::milliseconds delay{0};  // before answering
    enum class Fault { None, Http500, Reset } fault = Fault::None;
};

struct LoggedQuery {
    std::string name{};  // without the trailing dot
    RecordType type = RecordType::A;
    std::string path{};
    std::string head{};  // the request line and header lines as sent, up to the blank line
    std::string body{};
};

class FakeDohServer {
public:
    static constexpr std::string_view k_host = "doh.test";

    FakeDohServer();
    FakeDohServer(const FakeDohServer&) = delete;
    FakeDohServer& operator=(const FakeDohServer&) = delete;

    std::uint16_t port() const { return m_server.port(); }
    const std::string& ca_file() const { return m_server.ca_file(); }

    // Names without the trailing dot; unscripted names get `fallback`.
    void script(const std::string& name, Script script);
    void set_fallback(Script script);

    std::size_t count(const std::string& name) const;
    std::vector<LoggedQuery> log() const;

    // The real provider rows with every endpoint pointed at this server (bootstrap 127.0.0.1).
    std::vector<Provider> providers() const;

private:
    net::testing::ServerReply answer(const net::testing::ServerRequest& request);
    Script script_for(const std::string& name);

    mutable std::mutex m_mutex;
    std::map<std::string, Script> m_scripts;
    Script m_fallback;
    std::vector<LoggedQuery> m_log;
    // Last, so that it stops before the scripts and the log its connections use go.
    net::testing::LoopbackServer m_server{{.tls_host = std::string(k_host), .keep_alive = true}};
};

}  // namespace tamsel::dns_filter::testing
