/*
 * Each override turns its call into one line of text, appends it to a shared list through note,
 * and then gives back a value from RecordedAnswers or a literal. The answers do not depend on
 * earlier calls, so pause leaves status at paused(42) and a setter changes nothing that its getter
 * returns. A test drives the backend and then compares both calls() and the returned values with
 * what it expects.
 */
#pragma once
// A control backend for the handle's tests: it records each call with its arguments and answers
// with fixed values that differ from every in-memory backend's.

#include <fmt/format.h>

#include <mutex>
#include <string>
#include <vector>

#include "tamsel/control/backend.hpp"

namespace tamsel::control::testing {

// Each function builds a fresh value, so a test can call the same function for its expected value
// and compare the two.
struct RecordedAnswers {
    static ControlStatus status() { return ControlStatus::paused(42); }
    // The parse result is dereferenced unchecked, so the literal must stay one that
    // PairingCode::parse accepts.
    static PairingCode code() { return *PairingCode::parse("424242"); }
    static std::vector<Connection> connections() {
        return {{.installation_id = "rec",
                 .browser_name = "Vivaldi",
                 .extension_version = "2.0.0",
                 .browser_id = std::nullopt,
                 .heartbeat_age_secs = 7,
                 .enforcing = true,
                 .browser_family = BrowserFamily::Firefox}};
    }
    // Both setters fail with this, which lets a test follow the code and the message through the
    // error path.
    static ControlError save_failed() { return {ControlErrorCode::SettingsNotSaved, "disk full"}; }
    static std::vector<ModelState> models() {
        return {{.id = "rec-model", .state = ModelPhase::Downloading, .percent = 12}};
    }
    static DecisionEpoch epoch() { return {.lineage = "0123456789abcdef0123456789abcdef", .counter = 9}; }
    static SitesOverview sites() {
        return {.records = {{.installation_id = "rec", .site_key = "r.example"}}, .outdated = {}};
    }
    static std::vector<SiteOffDay> days() { return {{.day = "2026-01-02", .sites_now = 3}}; }
};

class RecordingBackend final : public ControlBackend {
public:
    // Returns a copy made under the lock, so the caller can walk it while other threads go on
    // recording.
    std::vector<std::string> calls() const {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

    ControlStatus status() override { return noted("status", RecordedAnswers::status()); }
    // The choice is recorded as its underlying number, not as a word.
    void pause(PauseChoice choice) override { note(fmt::format("pause {}", static_cast<int>(choice))); }
    void resume() override { note("resume"); }
    PairingCode issue_pairing_code() override { return noted("issue_pairing_code", RecordedAnswers::code()); }
    PairingCode issue_pairing_code_for(const BrowserRef& browser) override {
        note(fmt::format("issue_pairing_code_for {} {}", browser.id, browser.name));
        return RecordedAnswers::code();
    }
    std::vector<Connection> connections() override {
        return noted("connections", RecordedAnswers::connections());
    }
    ResolverChoice resolver() override { return noted("resolver", ResolverChoice::CloudflareFamily); }
    // Records the word of the choice and fails; resolver() keeps answering CloudflareFamily
    // afterwards.
    Result<void, ControlError> set_resolver(ResolverChoice choice) override {
        note(fmt::format("set_resolver {}", core::word(choice)));
        return fail(RecordedAnswers::save_failed());
    }
    bool show_undecided_images() override { return noted("show_undecided_images", false); }
    // fmt writes a bool as a word, so the line reads "set_show_undecided_images true" or "...
    // false".
    Result<void, ControlError> set_show_undecided_images(bool show) override {
        note(fmt::format("set_show_undecided_images {}", show));
        return fail(RecordedAnswers::save_failed());
    }
    std::vector<ModelState> model_states() override {
        return noted("model_states", RecordedAnswers::models());
    }
    void load_models() override { note("load_models"); }
    bool restart_protection() override { return noted("restart_protection", true); }
    bool repair_models() override { return noted("repair_models", true); }
    bool retry_start() override { return noted("retry_start", true); }
    // T is deduced as int here and the result converts to the optional port; 40000 fits in 16
    // bits.
    std::optional<std::uint16_t> listening_port() override { return noted("listening_port", 40000); }
    std::optional<DecisionEpoch> decision_epoch() override {
        return noted("decision_epoch", RecordedAnswers::epoch());
    }
    SitesOverview sites_overview() override { return noted("sites_overview", RecordedAnswers::sites()); }
    // The arguments are joined by single spaces in parameter order, with the scope as its word;
    // the answer is true whatever they are.
    bool request_site_turn_on(std::string_view installation_id, std::string_view site_key,
                              SiteScope scope) override {
        note(fmt::format("request_site_turn_on {} {} {}", installation_id, site_key, core::word(scope)));
        return true;
    }
    bool cancel_site_turn_on(std::string_view installation_id, std::string_view site_key,
                             SiteScope scope) override {
        note(fmt::format("cancel_site_turn_on {} {} {}", installation_id, site_key, core::word(scope)));
        return true;
    }
    std::vector<SiteOffDay> site_off_history() override {
        return noted("site_off_history", RecordedAnswers::days());
    }

private:
    // T comes from the answer, not from the override's return type, so an optional result is
    // wrapped only on return.
    template <class T>
    T noted(std::string call, T answer) {
        note(std::move(call));
        return answer;
    }
    // The text is already formatted when the lock is taken, so the lock covers just the append.
    // The list order is the order in which callers got the lock.
    void note(std::string call) {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(std::move(call));
    }

    // Mutable so that the const calls() can lock it.
    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

}  // namespace tamsel::control::testing
