/*
 * Turns browser and connection state into the copy keys, flags and steps that the page shows while
 * a browser is being connected. The functions keep no shared state and build a fresh value from
 * their arguments. The view for another browser is filled in layers: the engine choice comes
 * first, and the steps follow once they were requested, a flow exists and an engine is chosen.
 * Phase and error are mapped to copy keys by two file-local switches that give nothing when there
 * is no line to show.
 */
#include "tamsel/views/browsers.hpp"

namespace tamsel::views {

std::vector<std::string> connection_browser_names(const std::vector<shell::Connection>& connections) {
    std::vector<std::string> names;
    names.reserve(connections.size());
    for (const shell::Connection& connection : connections) names.push_back(connection.browser_name);
    return names;
}

StoreSteps store_steps(const shell::BrowserRow& row) {
    if (row.engine == BrowserEngine::Gecko) {
        return {
            {"connect.store.step.firefox.1", "connect.store.step.firefox.2", "connect.store.step.firefox.3"},
            std::nullopt};
    }
    const std::string_view id = row.id;
    // Without a '-' find gives npos and substr keeps the whole id, so "msedge" and "msedge-beta"
    // both yield "msedge", while "msedgex" does not match.
    const std::string_view family = id.substr(0, id.find('-'));
    return {{"connect.store.step.1", "connect.store.step.2", "connect.store.step.3"},
            family == "msedge" ? std::optional<std::string_view>("connect.store.note.edge") : std::nullopt};
}

// Comparing an empty optional with an engine is false, so without a choice neither row is
// selected.
std::vector<EngineOption> engine_options(std::optional<BrowserEngine> chosen) {
    return {
        {BrowserEngine::Chromium, "other.chromium.name", "other.chromium.description",
         chosen == BrowserEngine::Chromium},
        {BrowserEngine::Gecko, "other.gecko.name", "other.gecko.description", chosen == BrowserEngine::Gecko},
    };
}

namespace {

std::optional<std::string> phase_key(ConnectPhase phase) {
    switch (phase) {
        case ConnectPhase::Waiting:
            return "other.waiting";
        case ConnectPhase::Expired:
            return "other.expired";
        case ConnectPhase::Connected:
            return "other.connected";
        case ConnectPhase::Instructions:
            break;
    }
    return std::nullopt;
}

std::optional<std::string> error_key(ConnectError error) {
    switch (error) {
        case ConnectError::NoProgram:
            return "connect.error.no_program";
        case ConnectError::LaunchFailed:
            return "connect.error.launch";
        case ConnectError::NoLocalService:
            return "connect.error.no_daemon";
        case ConnectError::None:
            break;
    }
    return std::nullopt;
}

}  // namespace

OtherBrowserView other_browser_view(const OtherBrowserInput& input) {
    OtherBrowserView view;
    view.engines = engine_options(input.chosen);
    view.can_continue = input.chosen.has_value();
    // The dereferences below rely on this test; a view returned here has no steps and keeps its
    // default stage.
    if (!input.steps_requested || !input.flow || !input.chosen) return view;

    const OtherFlowState& flow = *input.flow;
    const bool gecko = *input.chosen == BrowserEngine::Gecko;
    const std::optional<std::string>& store = gecko ? input.store_links.firefox : input.store_links.chromium;
    OtherStepsView steps;
    if (store) {
        steps.intro_key = gecko ? "other.intro.gecko" : "other.intro.chromium";
        steps.steps.push_back({gecko ? "other.steps.store.gecko" : "other.steps.store.chromium", *store});
    } else {
        // Without a store link the store step is left out, and pairing becomes the first step.
        steps.intro_key = "connect.store.unavailable";
    }
    // The address goes out only while the flow is waiting; in other phases the step stands without
    // one.
    steps.steps.push_back(
        {"other.steps.pair", flow.phase == ConnectPhase::Waiting ? input.address : std::nullopt});
    steps.phase = flow.phase;
    steps.phase_key = phase_key(flow.phase);
    steps.error_key = error_key(flow.error);
    steps.can_renew = flow.phase == ConnectPhase::Instructions || flow.phase == ConnectPhase::Expired;
    view.stage = OtherStage::Steps;
    view.steps = std::move(steps);
    return view;
}

}  // namespace tamsel::views
