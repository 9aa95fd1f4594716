#pragma once
// The records that the control operations carry besides the status: paired add-ons, model states,
// the browser a pairing code is asked for, pause choices, the decision epoch and the sites overview.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tamsel/core/words.hpp"
#include "tamsel/domain/browser.hpp"
#include "tamsel/domain/resolver.hpp"
#include "tamsel/domain/site_scope.hpp"

namespace tamsel::control {

using domain::BrowserFamily;
using domain::ResolverChoice;
using domain::SiteScope;

// One paired browser add-on.
struct Connection {
    std::string installation_id{};
    std::string browser_name{};
    std::string extension_version{};
    std::optional<std::string> browser_id{};
    std::uint64_t heartbeat_age_secs = 0;  // since its last heartbeat
    bool enforcing = false;
    BrowserFamily browser_family = BrowserFamily::Firefox;

    bool operator==(const Connection&) const = default;
};

enum class ModelPhase : std::uint8_t { Missing = 0, Downloading = 1, Installed = 2, Loaded = 3, Failed = 4 };
constexpr auto enum_words(core::WordsOf<ModelPhase>) {
    return core::word_table<ModelPhase>("missing", "downloading", "installed", "loaded", "failed");
}

struct ModelState {
    std::string id{};  // a model id such as "nudenet-320n"
    ModelPhase state = ModelPhase::Missing;
    std::uint8_t percent = 0;  // meaningful while downloading
    bool flag = false;
    // Why a failed model cannot be had, as its record words it (which sources answered what, and
    // how to supply it); empty otherwise.
    std::string problem{};

    bool operator==(const ModelState&) const = default;
};

// The browser being connected: its stable id and its display name.
struct BrowserRef {
    std::string id{};
    std::string name{};

    bool operator==(const BrowserRef&) const = default;
};

enum class PauseChoice : std::uint8_t { FiveMinutes = 0, ThirtyMinutes = 1, OneHour = 2, UntilResumed = 3 };
constexpr auto enum_words(core::WordsOf<PauseChoice>) {
    return core::word_table<PauseChoice>("5m", "30m", "1h", "until_resumed");
}

// The service's decision epoch.
struct DecisionEpoch {
    std::string lineage{};  // 32 hexadecimal characters
    std::uint64_t counter = 0;
    std::uint64_t scrutiny = 0;  // the personalization revision
    std::uint64_t blocks = 0;
    std::uint64_t undecided = 0;
    std::uint64_t marks = 0;

    bool operator==(const DecisionEpoch&) const = default;
};

// One browser installation's record of one site turned off there.
struct SiteRow {
    std::string installation_id{};
    std::string browser{};   // the browser's display name
    std::string site_key{};  // as stored: ASCII, Punycode labels encoded
    std::optional<std::string> browser_id{};
    std::uint64_t at = 0;  // Unix seconds: turned off (for a conflict, turned off again)
    SiteScope scope = SiteScope::Domain;
    bool pending = false;   // the person asked to turn it back on and the browser has not yet
    bool conflict = false;  // the browser turned it off again after that request
    bool online = false;    // the browser is connected now

    bool operator==(const SiteRow&) const = default;
};

// A browser whose add-on is too old to report its list of sites.
struct OutdatedBrowser {
    std::string browser{};  // display name

    bool operator==(const OutdatedBrowser&) const = default;
};

struct SitesOverview {
    std::vector<SiteRow> records{};
    std::vector<OutdatedBrowser> outdated{};

    bool operator==(const SitesOverview&) const = default;
};

}  // namespace tamsel::control
