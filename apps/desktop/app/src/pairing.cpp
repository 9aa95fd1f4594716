#include "tamsel/desktop/app/pairing.hpp"

#include <fmt/format.h>

#include "tamsel/observe/events.hpp"
#include "tamsel/protocol/pairing.hpp"
#include "tamsel/shell/connections.hpp"

namespace tamsel::desktop {

namespace {

constexpr std::string_view k_not_listed_prefix = "not-listed-";

bool row_is_target(const shell::BrowserRow& row, std::string_view id) {
    if (row.id == id) return true;
    return row.id.size() == k_not_listed_prefix.size() + id.size() &&
           row.id.starts_with(k_not_listed_prefix) &&
           std::string_view(row.id).substr(k_not_listed_prefix.size()) == id;
}

}  // namespace

void PendingPairing::begin(std::string issued, Instant now) {
    code = std::move(issued);
    error = ConnectError::None;
    state = PairingState::Waiting;
    waiting_since = now;
}

void update_pairing(std::optional<ConnectTarget>& target, const std::vector<shell::BrowserRow>& rows,
                    Instant now) {
    if (!target) return;
    PendingPairing& pairing = target->pairing;
    const PairingState before = pairing.state;
    bool connected = false;
    for (const auto& row : rows)
        if (row_is_target(row, target->id) && row.state > shell::ConnectionState::Disconnected)
            connected = true;
    if (connected)
        pairing.state = PairingState::Connected;
    else if (pairing.state == PairingState::Waiting && now - pairing.waiting_since >= k_pairing_code_life_ms)
        pairing.state = PairingState::Expired;
    if (pairing.state == before) return;
    if (pairing.state == PairingState::Expired)
        observe::emit_app_connect_step(shell::browser_tag(target->id), "code_expired");
    else if (pairing.state == PairingState::Connected)
        observe::emit_app_connect_step(shell::browser_tag(target->id), "connected");
}

std::string connect_host(std::string_view address) {
    if (address.find(':') != std::string_view::npos) return fmt::format("[{}]", address);
    return std::string(address);
}

std::string connect_page_url(std::string_view host, std::uint16_t port, std::string_view code) {
    return fmt::format("http://{}:{}/v1/extension/connect#code={}", host, port, code);
}

std::optional<std::string> pairing_connect_url(const std::optional<ConnectTarget>& target,
                                               std::optional<std::uint16_t> port, std::string_view host) {
    if (!target || !target->pairing.code || !port) return std::nullopt;
    const auto code = protocol::PairingCode::parse(*target->pairing.code);
    if (!code) return std::nullopt;
    return connect_page_url(host, *port, code->text());
}

}  // namespace tamsel::desktop
