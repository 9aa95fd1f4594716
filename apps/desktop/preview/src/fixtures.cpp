/*
 * Builds the records that the scene scripts combine, filling in fixed values wherever the caller
 * has no say. Text arguments are copied into owned strings, so a result may outlive the views it
 * was built from.
 */
#include "tamsel/desktop/preview/fixtures.hpp"

#include "tamsel/core/ascii.hpp"

namespace tamsel::desktop::preview {

namespace {

constexpr std::string_view k_sample_extension_version = "0.1.0";
constexpr std::uint64_t k_sample_heartbeat_age_secs = 2;
constexpr std::uint8_t k_preview_model_percent = 40;
constexpr std::string_view k_preview_model_name = "model";
constexpr std::string_view k_sample_program_folder = "C:/browsers/";

}  // namespace

control::Connection sample_browser(std::string_view name, control::BrowserFamily engine, bool enforcing) {
    // One key serves as both ids: "Chrome" gives "chrome", the id of a standard discovered
    // browser, so a scene can pair that browser by name alone. A name that differs from the
    // discovered one needs its `browser_id` replaced afterwards.
    const std::string key = core::ascii_lowered(name);
    return control::Connection{.installation_id = key,
                               .browser_name = std::string(name),
                               .extension_version = std::string(k_sample_extension_version),
                               .browser_id = key,
                               .heartbeat_age_secs = k_sample_heartbeat_age_secs,
                               .enforcing = enforcing,
                               .browser_family = engine};
}

control::SiteRow sample_site(std::string_view browser, std::string_view host, std::uint64_t at) {
    // Spaces survive the lowering: "Google Chrome" becomes "google chrome", not the "chrome" that
    // `sample_browser("Chrome")` uses.
    const std::string key = core::ascii_lowered(browser);
    return control::SiteRow{.installation_id = key,
                            .browser = std::string(browser),
                            .site_key = std::string(host),
                            .browser_id = key,
                            .at = at,
                            .scope = control::SiteScope::Domain,
                            .pending = false,
                            .conflict = false,
                            .online = true};
}

shell::DetectedBrowser sample_discovered_browser(std::string_view id, std::string_view name,
                                                 shell::BrowserEngine engine) {
    return shell::DetectedBrowser{
        .id = std::string(id),
        .name = std::string(name),
        .program = std::string(k_sample_program_folder) + std::string(id) + ".exe",
        .engine = engine,
    };
}

std::array<shell::DetectedBrowser, 4> standard_discovered_browsers() {
    using shell::BrowserEngine;
    // Scene scripts refer to these ids by literal text, for example "msedge" as the default
    // browser, so an id changed here has to change there too.
    return {
        sample_discovered_browser("msedge", "Microsoft Edge", BrowserEngine::Chromium),
        sample_discovered_browser("firefox", "Firefox", BrowserEngine::Gecko),
        sample_discovered_browser("chrome", "Google Chrome", BrowserEngine::Chromium),
        sample_discovered_browser("brave", "Brave", BrowserEngine::Chromium),
    };
}

control::ModelState preview_model_entry(control::ModelPhase state) {
    // Name and percentage do not depend on the phase: a missing model carries 40 as well, and two
    // rows made here share the id "model".
    return control::ModelState{.id = std::string(k_preview_model_name),
                               .state = state,
                               .percent = k_preview_model_percent,
                               .flag = true};
}

std::string preview_update_version() { return "0.2.0"; }

}  // namespace tamsel::desktop::preview
