#pragma once
// The browser being connected and where its pairing stands: the code asked for it, whether the page
// is waiting for the add-on, the code ran out or the add-on connected, and the last error of the
// connect card; and the address of the service's connect page that carries the code.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/desktop/app/protection.hpp"
#include "tamsel/shell/browser_rows.hpp"
#include "tamsel/views/browsers.hpp"

namespace tamsel::desktop {

// A pairing code is accepted this long after it was issued.
inline constexpr Instant k_pairing_code_life_ms = 300'000;
// The built-in endpoint's address.
inline constexpr std::string_view k_default_connect_host = "127.0.0.1";

enum class PairingState : std::uint8_t { Idle = 0, Waiting = 1, Expired = 2, Connected = 3 };
using views::ConnectError;  // what the connect card says went wrong

struct PendingPairing {
    std::optional<std::string> code{};
    PairingState state = PairingState::Idle;
    Instant waiting_since = 0;  // meaningful while waiting
    ConnectError error = ConnectError::None;

    // A code was handed out: no error, waiting from now.
    void begin(std::string issued, Instant now);
};

struct ConnectTarget {
    std::string id{};
    std::string name{};
    std::optional<std::filesystem::path> program{};
    shell::BrowserEngine engine = shell::BrowserEngine::Gecko;
    PendingPairing pairing{};
};

// Connected once a row of the target (its id, or "not-listed-" and its id) is past disconnected;
// else a code waiting for the whole life runs out. Logs the step when it turns expired or connected.
void update_pairing(std::optional<ConnectTarget>& target, const std::vector<shell::BrowserRow>& rows,
                    Instant now);

// The host part of an address: an IPv6 address in brackets.
[[nodiscard]] std::string connect_host(std::string_view address);
// "http://<host>:<port>/v1/extension/connect#code=<code>".
[[nodiscard]] std::string connect_page_url(std::string_view host, std::uint16_t port, std::string_view code);
// The page for the view: only with a target holding a valid code and a listening port.
[[nodiscard]] std::optional<std::string> pairing_connect_url(const std::optional<ConnectTarget>& target,
                                                             std::optional<std::uint16_t> port,
                                                             std::string_view host);

}  // namespace tamsel::desktop
