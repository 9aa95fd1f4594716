#pragma once
// A DNS-over-HTTPS server on loopback for the transport and filter tests and the benchmark. It
// makes its own test CA and a server certificate for `k_host` (and 127.0.0.1) when it starts,
// speaks HTTP/1.1 over TLS with keep-alive, and answers each name as scripted: records, a response
// code, a delay, an HTTP 500 or a connection reset. Every query is counted per name and logged in
// arrival order.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dns_wire.hpp"
#include "loopback_listener.hpp"
#include "tamsel/dns-filter/providers.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"
#include "test_tls.hpp"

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
};

class FakeDohServer {
public:
    static constexpr std::string_view k_host = "doh.test";

    FakeDohServer();
    ~FakeDohServer();
    FakeDohServer(const FakeDohServer&) = delete;
    FakeDohServer& operator=(const FakeDohServer&) = delete;

    std::uint16_t port() const { return m_listener.port(); }
    const std::string& ca_file() const { return m_ca_file; }

    // Names without the trailing dot; unscripted names get `fallback`.
    void script(const std::string& name, Script script);
    void set_fallback(Script script);

    std::size_t count(const std::string& name) const;
    std::vector<LoggedQuery> log() const;

    // The real provider rows with every endpoint pointed at this server (bootstrap 127.0.0.1).
    std::vector<Provider> providers() const;

private:
    void serve(int fd);
    Script script_for(const std::string& name);

    platform::testing::TempFolder m_folder;
    std::string m_ca_file;
    platform::testing::ServerTls m_tls;
    mutable std::mutex m_mutex;
    std::map<std::string, Script> m_scripts;
    Script m_fallback;
    std::vector<LoggedQuery> m_log;
    bool m_stopping = false;
    std::condition_variable m_stop;
    platform::testing::LoopbackListener m_listener;
};

}  // namespace tamsel::dns_filter::testing
