#pragma once
// The sample data the preview scenes are made of: paired add-ons, sites turned off, discovered
// browsers, model rows, the newer version and the texts of the details report. Every host is on a
// reserved example domain; every value is fixed, so that a scene looks the same on every run.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "tamsel/control/records.hpp"
#include "tamsel/shell/discovery.hpp"

namespace tamsel::desktop::preview {

// A paired add-on named `name`: its installation and chosen browser are the name in lower case, its
// version "0.1.0", its last heartbeat 2 s ago; `enforcing` is the flag the browsers view shows as
// live.
[[nodiscard]] control::Connection sample_browser(std::string_view name, control::BrowserFamily engine,
                                                 bool enforcing);

// A site turned off at `at` (Unix seconds) by the browser named `browser`, whose installation is
// the name in lower case; its browser is online, nothing pending, no conflict.
[[nodiscard]] control::SiteRow sample_site(std::string_view browser, std::string_view host, std::uint64_t at);

// A discovered browser whose program is "C:/browsers/<id>.exe".
[[nodiscard]] shell::DetectedBrowser sample_discovered_browser(std::string_view id, std::string_view name,
                                                               shell::BrowserEngine engine);

// The four browsers every scene discovers unless it says otherwise, in this order.
[[nodiscard]] std::array<shell::DetectedBrowser, 4> standard_discovered_browsers();

// A model row named "model" at 40 percent, present.
[[nodiscard]] control::ModelState preview_model_entry(control::ModelPhase state);

// The version the update scenes offer: "0.2.0".
[[nodiscard]] std::string preview_update_version();

// The eight sample sites, H1 to H8: a bare reserved example domain, then hosts one label in front of
// one (H4 under a two-label country suffix).
inline constexpr std::array<std::string_view, 8> k_sample_hosts{
    "example.com",         "news.example.org", "gallery.example.net", "photos.example.co.uk",
    "streams.example.com", "www.example.org",  "video.example.net",   "chat.example.com",
};

// Times the site scenes use (Unix seconds, UTC).
inline constexpr std::uint64_t k_2026_11_04_16_12 = 1'793'808'720;
inline constexpr std::uint64_t k_2026_11_03_12_00 = 1'793'707'200;
inline constexpr std::uint64_t k_2026_11_01_12_16_40 = 1'793'535'400;
inline constexpr std::uint64_t k_2026_11_01_12_00 = 1'793'534'400;
inline constexpr std::uint64_t k_2026_10_28_12_00 = 1'793'188'800;
inline constexpr std::uint64_t k_2026_10_08_12_00 = 1'791'460'800;

// The port the service reports in the unlisted-browser scenes.
inline constexpr std::uint16_t k_preview_service_port = 4321;

// The local time the details report of every scene starts with; its platform and log path texts
// are the installed program's (details.hpp).
inline constexpr std::string_view k_preview_local_time = "2026-11-02 08:13 -0800";

}  // namespace tamsel::desktop::preview
