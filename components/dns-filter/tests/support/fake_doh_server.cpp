/*
 * Answers DNS queries posted over HTTPS from a table of scripts, with a fallback for names that
 * have none. The server's handler parses the body, looks up the script, logs the query and then
 * builds the reply. Tests change scripts and read the log while the handler may be running, so
 * both go through `m_mutex`.
 */
#include "fake_doh_server.hpp"

#include <openssl/ssl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>

namespace tamsel::dns_filter::testing {

FakeDohServer::FakeDohServer() {
    m_fallback.a.addresses = {ipv4(93, 184, 216, 34)};
    m_server.set_handler([this](const net::testing::ServerRequest& request) { return answer(request); });
}

net::testing::ServerReply FakeDohServer::answer(const net::testing::ServerRequest& request) {
    const auto question = read_question(
        std::span(reinterpret_cast<const std::uint8_t*>(request.body.data()), request.body.size()));
    // A body that holds no question gets a 400 and is not logged, so `count` and `log` leave it
    // out.
    if (!question) return net::testing::reply_of(400);
    std::string name = question->name;
    if (name.ends_with('.')) name.pop_back();
    const auto type = static_cast<RecordType>(question->type);
    // Fetched before the block below, because `script_for` takes the same non-recursive mutex. It
    // returns a copy, so the reply is built without the lock.
    const Script script = script_for(name);
    {
        std::lock_guard lock(m_mutex);
        m_log.push_back(
            {.name = name, .type = type, .path = request.path, .head = request.head, .body = request.body});
    }
    net::testing::ServerReply reply;
    // Set before the faults are handled, so a reset or a 500 carries the delay too; both are
    // already in the log.
    reply.delay = script.delay;
    if (script.fault == Script::Fault::Reset) {
        reply.reset = true;
        return reply;
    }
    if (script.fault == Script::Fault::Http500) {
        reply.status = 500;
        return reply;
    }
    AnswerSpec spec = script.a;
    // Without an AAAA script, an A script with rcode 3 and no `aaaa` gives rcode 3 here, and one
    // with addresses gives an empty success.
    if (type == RecordType::Aaaa) spec = script.aaaa.value_or(AnswerSpec{.rcode = script.a.rcode});
    const std::vector<std::uint8_t> answer = write_answer(*question, spec);
    reply.headers = {{"Content-Type", "application/dns-message"}};
    reply.body.assign(answer.begin(), answer.end());
    return reply;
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
        // Rows without an endpoint stay as they are. The others keep their URL path, and the row
        // order is unchanged, so tests can index by `ResolverChoice`.
        if (!row.endpoint) continue;
        row.endpoint->host = std::string(k_host);
        row.endpoint->port = m_server.port();
        row.endpoint->bootstrap = {"127.0.0.1"};
        row.endpoint->ca_file = m_server.ca_file();
    }
    return rows;
}

}  // namespace tamsel::dns_filter::testing
