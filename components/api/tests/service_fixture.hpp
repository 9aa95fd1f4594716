/*
 * Lets a test drive a ServiceControl and see what it asked of its surroundings. The fixture keeps
 * its own pointer to each fake it hands over, so a public field set by the test is what the fake
 * answers with from then on. The fakes and port lambdas log requests in the order they came, for
 * the test to read afterwards. Callbacks and jobs finish before the call that started them
 * returns, so the tests need no waiting.
 */
#pragma once
// A control service over fakes of its ports (model manager, resolver, pairing, connections, port,
// jobs run inline), a real store and settings file in a temporary folder, and a settable clock.

#include <atomic>
#include <fstream>
#include <mutex>
#include <stdexcept>

#include "tamsel/api/service_control.hpp"
#include "tamsel/api/settings.hpp"
#include "tamsel/platform/atomic_file.hpp"
#include "tamsel/platform/ids.hpp"
#include "tamsel/platform/testing/fake_clock.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"

namespace tamsel::api::testing {

using namespace std::chrono_literals;

// The lock is there for the call log; `states`, `report` and `broken` are plain fields, to be set
// while no other thread reads them.
class FakeModels final : public ModelManagerPort {
public:
    std::vector<control::ModelState> model_states() override {
        const std::lock_guard lock(m_lock);
        calls.emplace_back("states");
        if (broken) throw std::runtime_error("manager failed");
        return states;
    }
    SetupReport setup_report(std::uint64_t) override { return report; }
    void release() override { record("release"); }
    void restart() override { record("restart"); }
    void load(std::function<void()> done) override {
        record("load");
        // Runs after record() has let go of the lock, so `done` may call back into this fake
        // without blocking on it.
        done();
    }
    void repair(std::function<void()> done) override {
        record("repair");
        done();
    }
    void note_use() override { record("use"); }
    void follow_up(std::uint64_t, std::function<void()> done) override {
        record("follow_up");
        done();
    }

    // The calls other than the state readings that every status makes.
    std::vector<std::string> actions() {
        const std::lock_guard lock(m_lock);
        std::vector<std::string> out;
        for (const auto& call : calls)
            if (call != "states") out.push_back(call);
        // Reading empties the log, state readings included: after load() and restart() the first
        // call gives load, restart and the next gives nothing.
        calls.clear();
        return out;
    }

    std::vector<control::ModelState> states{{"marqo-nsfw-384", control::ModelPhase::Loaded, 0, true},
                                            {"nudenet-320n", control::ModelPhase::Loaded, 0, true}};
    SetupReport report{};
    bool broken = false;

private:
    // Takes the lock itself, so a method that already holds it must write to `calls` directly, as
    // model_states() does; the mutex is not recursive.
    void record(std::string call) {
        const std::lock_guard lock(m_lock);
        calls.push_back(std::move(call));
    }
    std::mutex m_lock;
    std::vector<std::string> calls;
};

class FakeResolver final : public ResolverPort {
public:
    domain::ResolverChoice resolver() const override { return choice; }
    void set_resolver(domain::ResolverChoice c) override {
        choice = c;
        // Counts calls, not changes: setting the same choice twice adds two.
        ++switches;
    }
    bool in_fault() const override { return fault; }
    domain::ResolverChoice choice = domain::ResolverChoice::AdguardFamily;
    int switches = 0;
    bool fault = false;
};

inline control::Connection live_connection(bool enforcing = true) {
    control::Connection c;
    c.installation_id = "install-1";
    c.browser_name = "Firefox";
    c.enforcing = enforcing;
    return c;
}

struct Service {
    // Without a text no settings file exists, while an empty text creates an empty file;
    // load_settings meets a different case in each.
    explicit Service(std::optional<std::string_view> settings_text = std::nullopt) {
        const auto settings = folder.path() / "settings.json";
        // The unnamed stream closes at the end of this statement, so the text is in the file
        // before load_settings reads it below.
        if (settings_text) std::ofstream(settings) << *settings_text;
        auto pool = store::open_store((folder.path() / "tamsel.sqlite3").string(), store::StoreOptions{});
        if (!pool) std::abort();
        store = std::make_shared<store::Store>(std::move(pool).value(), clock, platform::random_id_source());
        faults = std::make_shared<decision::StoreFaults>(observe::PathValue{});
        ServiceControlPorts ports;
        ports.clock = clock;
        ports.store = store;
        ports.faults = faults;
        ports.models = models;
        ports.resolver = resolver;
        ports.settings_file = settings;
        // The lambdas hold `this`. It stays valid because the mutex and atomic members keep a
        // Service from being copied or moved.
        ports.issue_pairing_code = [this](const std::optional<control::BrowserRef>& browser) {
            codes_for.push_back(browser);
            return protocol::PairingCode::parse("123456").value();
        };
        ports.connections = [this] {
            const std::lock_guard lock(m_lock);
            // A copy made under the lock, so set_connections can replace the list while the caller
            // still uses its own.
            return connections;
        };
        ports.bound_port = [this] { return port.load(); };
        ports.start_job = [this](const std::string& name, std::function<void()> job) {
            // Logged before the job runs, so a job that starts another stands ahead of it in
            // `jobs`.
            jobs.push_back(name);
            job();
        };
        control = std::make_shared<ServiceControl>(std::move(ports), load_settings(settings));
    }
    void set_connections(std::vector<control::Connection> list) {
        const std::lock_guard lock(m_lock);
        connections = std::move(list);
    }
    void advance(std::chrono::seconds by) { clock->advance(by); }
    std::string settings_file() const {
        return platform::read_whole_file(folder.path() / "settings.json").value_or("(none)");
    }

    // Members are destroyed in reverse order, so the folder goes after the store that has its file
    // open there.
    platform::testing::TempFolder folder;
    std::shared_ptr<platform::testing::FakeClock> clock =
        std::make_shared<platform::testing::FakeClock>(std::chrono::milliseconds(1'700'000'000'000));
    std::shared_ptr<FakeModels> models = std::make_shared<FakeModels>();
    std::shared_ptr<FakeResolver> resolver = std::make_shared<FakeResolver>();
    std::shared_ptr<store::Store> store;
    std::shared_ptr<decision::StoreFaults> faults;
    std::vector<std::optional<control::BrowserRef>> codes_for;
    std::vector<std::string> jobs;
    std::atomic<std::uint16_t> port{0};
    std::shared_ptr<ServiceControl> control;

private:
    std::mutex m_lock;
    std::vector<control::Connection> connections;
};

}  // namespace tamsel::api::testing
