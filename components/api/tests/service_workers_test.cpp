/*
 * Starts and stops the daemon's workers once with a trainer and once without, checking that the
 * model load runs in both cases and that shutdown deals with the thread.
 */
#include "tamsel/api/service_workers.hpp"

#include <gtest/gtest.h>

#include "decision_fixture.hpp"
#include "tamsel/platform/testing/fake_system_probe.hpp"

namespace tamsel::api {
namespace {

TEST(ServiceWorkers, TheModelsLoadFirstAndTheTrainerRunsUntilTheServiceStops) {
    decision::testing::DecisionFixture f;
    bool loaded = false;
    personalization::PersonalizationConfig config;
    config.wake_interval = std::chrono::hours(1);  // the stop, not a pass, ends the wait
    auto trainer = personalization::personalization_new(
        *f.store, f.clock, std::make_shared<platform::testing::FakeSystemProbe>(), [] { return false; },
        config);
    DaemonWorkers workers = start_daemon_workers([&] { loaded = true; }, trainer);
    // Read without waiting: the load callback has to have run by the time start_daemon_workers
    // returns.
    EXPECT_TRUE(loaded);
    ASSERT_TRUE(workers.personalization_thread.joinable());

    std::optional<std::int64_t> stopped_at;
    signal_daemon_shutdown(workers, *f.clock, [&](std::int64_t at) { stopped_at = at; });
    EXPECT_TRUE(trainer->stopping());
    EXPECT_EQ(stopped_at, f.clock->unix_ms());
    // Shutdown itself finishes with the thread; the caller is left nothing to join.
    EXPECT_FALSE(workers.personalization_thread.joinable());
}

TEST(ServiceWorkers, WithoutPersonalizationOnlyTheModelsLoad) {
    decision::testing::DecisionFixture f;
    int loads = 0;
    DaemonWorkers workers = start_daemon_workers([&] { ++loads; }, nullptr);
    EXPECT_EQ(loads, 1);
    EXPECT_FALSE(workers.personalization_thread.joinable());
    // Neither a missing trainer nor an empty stop callback may trouble shutdown.
    signal_daemon_shutdown(workers, *f.clock, nullptr);
}

}  // namespace
}  // namespace tamsel::api
