#pragma once
// The real service behind the desktop's control operations: status (the protection computation over
// fresh readings), pause and resume, pairing codes, connections, the resolver and the
// undecided-images choice (saved in settings.json), the model operations, the listening port and the
// site turn-on requests. Also the steps that the HTTP side shares with them: note_activity before
// every pause test, start_model_load, and the classification and heartbeat statistics.
//
// What other parts of the service do (the model manager, pairing, the connections list, the DNS
// resolver) is reached through the ports below. Every operation may be called from any thread; each
// record keeps its own lock.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tamsel/api/daemon.hpp"
#include "tamsel/api/protection.hpp"
#include "tamsel/api/statistics.hpp"
#include "tamsel/control/backend.hpp"
#include "tamsel/core/result.hpp"
#include "tamsel/domain/resolver.hpp"
#include "tamsel/domain/site_scope.hpp"
#include "tamsel/platform/clock.hpp"
#include "tamsel/protocol/pairing.hpp"
#include "tamsel/protocol/responses.hpp"
#include "tamsel/protocol/settings.hpp"
#include "tamsel/store/store.hpp"

namespace tamsel::dns_filter {
class DnsFilter;
}

namespace tamsel::api {

// The model manager as the service drives it. Completion handlers may run on any thread.
class ModelManagerPort {
public:
    virtual ~ModelManagerPort() = default;

    // One entry per model, required or not; `flag` is the required flag.
    virtual std::vector<control::ModelState> model_states() = 0;
    virtual SetupReport setup_report(std::uint64_t now) = 0;
    // Lets go of the loaded models.
    virtual void release() = 0;
    // Back to a fresh start (the inference helper's supervision too), before loading again.
    virtual void restart() = 0;
    virtual void load(std::function<void()> done) = 0;
    virtual void repair(std::function<void()> done) = 0;
    // The service is in use; `follow_up` then gets the time for what the manager does next.
    virtual void note_use() = 0;
    virtual void follow_up(std::uint64_t now, std::function<void()> done) = 0;
    // At service stop: a running download is cancelled and nothing more starts.
    virtual void stop() {}
};

// The family resolver of the DNS filter.
class ResolverPort {
public:
    virtual ~ResolverPort() = default;
    virtual domain::ResolverChoice resolver() const = 0;
    virtual void set_resolver(domain::ResolverChoice choice) = 0;
    // 3 or more lookups failed in a row, the last less than 121 s ago.
    virtual bool in_fault() const = 0;
};

// The DNS filter's resolver; its health tells the fault.
[[nodiscard]] std::shared_ptr<ResolverPort> filter_resolver(std::shared_ptr<dns_filter::DnsFilter> filter,
                                                            std::shared_ptr<platform::Clock> clock);
// A choice held for a service that runs without a DNS filter.
[[nodiscard]] std::shared_ptr<ResolverPort> held_resolver(domain::ResolverChoice choice);

struct SessionServices;

// The pairing codes and the connections of the paired sessions.
void wire_sessions(ServiceControlPorts& ports, std::shared_ptr<SessionServices> sessions);

struct ServiceControlPorts {
    std::shared_ptr<platform::Clock> clock;
    std::shared_ptr<store::Store> store;
    std::shared_ptr<decision::StoreFaults> faults;
    std::shared_ptr<ModelManagerPort> models;  // none: the service runs without one, and says so
    std::shared_ptr<ResolverPort> resolver;
    std::filesystem::path settings_file;
    // A fresh six-digit code, for any browser (none) or for one.
    std::function<protocol::PairingCode(const std::optional<control::BrowserRef>&)> issue_pairing_code;
    // One entry per paired session, oldest pairing first.
    std::function<std::vector<control::Connection>()> connections;
    // The server's port, 0 while it does not listen.
    std::function<std::uint16_t()> bound_port;
    // The decision epoch, or none when it cannot be read (the port reports why).
    std::function<std::optional<control::DecisionEpoch>()> decision_epoch;
    // Starts a named background job.
    std::function<void(const std::string&, std::function<void()>)> start_job = decision::spawn_background_job;
};

// Made with std::make_shared: the jobs and completion handlers it starts hold it.
class ServiceControl final : public control::ControlBackend,
                             public std::enable_shared_from_this<ServiceControl> {
public:
    // Applies the choices read from settings.json when the service was built; the start time is now.
    ServiceControl(ServiceControlPorts ports, const protocol::Settings& settings);

    // The control interface, in slot order.
    control::ControlStatus status() override;
    void pause(control::PauseChoice choice) override;
    void resume() override;
    protocol::PairingCode issue_pairing_code() override;
    protocol::PairingCode issue_pairing_code_for(const control::BrowserRef& browser) override;
    std::vector<control::Connection> connections() override;
    domain::ResolverChoice resolver() override;
    Result<void, control::ControlError> set_resolver(domain::ResolverChoice choice) override;
    // True when undecided images are shown.
    bool show_undecided_images() override;
    Result<void, control::ControlError> set_show_undecided_images(bool show) override;
    std::vector<control::ModelState> model_states() override;
    void load_models() override;
    // These three answer whether the action is known to have failed at once.
    bool restart_protection() override;
    bool repair_models() override;
    bool retry_start() override;
    std::optional<std::uint16_t> listening_port() override;
    std::optional<control::DecisionEpoch> decision_epoch() override;
    // Each store read on its own: one that fails is reported and read as empty.
    control::SitesOverview sites_overview() override;
    // False for an argument that names no site, when nothing was recorded, or when the store fails.
    bool request_site_turn_on(std::string_view installation_id, std::string_view site_key,
                              domain::SiteScope scope) override;
    bool cancel_site_turn_on(std::string_view installation_id, std::string_view site_key,
                             domain::SiteScope scope) override;
    // The site-off presses of the last 35 days by local day, with the sites turned off now.
    std::vector<control::SiteOffDay> site_off_history() override;

    // Shared with the HTTP side.
    void note_activity();
    void start_model_load();
    [[nodiscard]] bool is_paused() const;
    [[nodiscard]] ClassifyStats& classify_stats() noexcept { return m_classify_stats; }
    [[nodiscard]] HeartbeatStats& heartbeat_stats() noexcept { return m_heartbeat_stats; }
    // One classification for the statistics: its verdict, or the code it failed with.
    void record_classify(const Result<protocol::ClassifyResponse, protocol::ApiError>& outcome,
                         std::uint64_t duration_ms);
    // An installation whose add-on takes part in site switches (from its heartbeats).
    void note_site_switch_installation(const std::string& installation_id);
    [[nodiscard]] std::set<std::string> site_switch_installations() const;
    // Told each change of the undecided-images choice (the decision side keeps its own copy).
    void set_show_undecided_listener(std::function<void(bool)> listener);
    // At service stop: the statistics windows are written out.
    void flush_statistics();
    // At service stop: the model download is cancelled and no model job starts any more.
    void stop_models();
    // The service clock in Unix seconds, 0 before 1970.
    [[nodiscard]] std::uint64_t now_seconds() const;

private:
    [[nodiscard]] control::ControlStatus measure(std::uint64_t now);
    [[nodiscard]] Result<void, control::ControlError> save_choices(
        std::optional<domain::ResolverChoice> resolver);
    bool restart();
    void launch_model_load();
    template <class T>
    T read_or_empty(Result<T, store::StoreError> read, std::string_view kind);

    ServiceControlPorts m_ports;
    std::uint64_t m_started_at = 0;
    PauseGate m_pause;
    GettingReadyTimer m_ready_timer;
    FaultEpisode m_episode;
    ClassifyStats m_classify_stats;
    HeartbeatStats m_heartbeat_stats;
    std::atomic<bool> m_show_undecided{false};
    std::mutex m_listener_lock;
    std::mutex m_settings_lock;
    std::function<void(bool)> m_show_listener{};
    mutable std::mutex m_switch_lock;
    std::set<std::string> m_switch_installations{};
};

}  // namespace tamsel::api
