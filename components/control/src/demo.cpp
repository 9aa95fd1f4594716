/*
 * Simulates pairing without a timer or thread: issuing a code stores the clock's time, and each
 * request for connections compares that stamp with the present. The codes themselves come from the
 * base class.
 */
#include "tamsel/control/fake.hpp"

namespace tamsel::control {

namespace {

Connection demo_connection() {
    return Connection{.installation_id = "demo",
                      .browser_name = "Chrome",
                      .extension_version = "0.1.0",
                      .browser_id = "chrome",
                      .heartbeat_age_secs = 1,
                      .enforcing = true,
                      .browser_family = BrowserFamily::Chromium};
}

}  // namespace

DemoControl::DemoControl(std::shared_ptr<platform::Clock> clock) : m_clock(std::move(clock)) {}

void DemoControl::note_issue() {
    const std::int64_t now = m_clock->unix_ms();
    std::lock_guard lock(m_issue_mutex);
    // A later code overwrites the stamp, so a connection already shown disappears until the delay
    // has passed again.
    m_issued_at_ms = now;
}

PairingCode DemoControl::issue_pairing_code() {
    // The stamp's lock is released before the base class takes its own.
    note_issue();
    return FakeControl::issue_pairing_code();
}

PairingCode DemoControl::issue_pairing_code_for(const BrowserRef& browser) {
    note_issue();
    return FakeControl::issue_pairing_code_for(browser);
}

std::vector<Connection> DemoControl::connections() {
    std::optional<std::int64_t> issued;
    {
        std::lock_guard lock(m_issue_mutex);
        issued = m_issued_at_ms;
    }
    if (!issued) return {};
    const std::int64_t now = m_clock->unix_ms();
    // With a code issued at 10,000 ms, 13,999 still gives an empty list and 14,000 gives the
    // connection.
    if (now < *issued || now - *issued < k_demo_pairing_delay_ms) return {};
    return {demo_connection()};
}

std::shared_ptr<DemoControl> build_fake_daemon() {
    auto demo = std::make_shared<DemoControl>(platform::system_clock());
    demo->set_models(
        {ModelState{.id = "demo-model", .state = ModelPhase::Missing, .percent = 0, .flag = true}});
    return demo;
}

}  // namespace tamsel::control
