/*
 * Builds connection records from named defaults, so a list test spells out only the fields it is
 * about.
 */
#pragma once
// Add-on connections for the list tests, made in one line each.

#include <cstdint>
#include <optional>
#include <string>

#include "tamsel/control/records.hpp"

namespace tamsel::shell::testing {

// Designated initialisers must follow the order of declaration here, so moving a member can break
// callers.
struct ConnectionFields {
    std::optional<std::string> browser_id{};
    std::string browser_name = "Firefox";
    domain::BrowserFamily family = domain::BrowserFamily::Firefox;
    std::uint64_t age = 0;
    bool enforcing = true;
    std::string installation = "install-1";
};

// Name and family are independent: changing only one leaves the other at Firefox.
inline control::Connection connection(ConnectionFields fields) {
    return control::Connection{.installation_id = std::move(fields.installation),
                               .browser_name = std::move(fields.browser_name),
                               .extension_version = "1.0.0",
                               .browser_id = std::move(fields.browser_id),
                               .heartbeat_age_secs = fields.age,
                               .enforcing = fields.enforcing,
                               .browser_family = fields.family};
}

}  // namespace tamsel::shell::testing
