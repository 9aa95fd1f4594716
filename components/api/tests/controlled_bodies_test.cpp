/*
 * Checks the link between the HTTP side's classification bodies and the pause gate and statistics
 * of the control side. Requests go through the wrapped bodies while the test pauses, resumes and
 * advances the service's clock.
 */
#include "tamsel/api/controlled_bodies.hpp"

#include <gtest/gtest.h>

#include "flow_fixture.hpp"
#include "service_fixture.hpp"
#include "tamsel/observe/testing.hpp"

namespace tamsel::api {
namespace {

using namespace std::chrono_literals;
using protocol::ApiErrorCode;

TEST(ControlledBodies, ClassifyAnswersPausedThroughTheGateUntilResumed) {
    observe::CaptureSink events;
    testing::Runtime rt;
    testing::Service service;
    rt.state->bodies = controlled_bodies(rt.bodies, service.control);

    service.control->pause(control::PauseChoice::FiveMinutes);
    auto paused = rt.start(testing::classify_request("https://a.test/")).answer.get();
    ASSERT_FALSE(paused.has_value());
    EXPECT_EQ(paused.error().code, ApiErrorCode::Paused);
    // The refusal comes from the gate, before the wrapped bodies are asked to start anything.
    EXPECT_TRUE(rt.bodies->started().empty());

    service.control->resume();
    rt.bodies->release();
    auto classified = rt.start(testing::classify_request("https://a.test/")).answer.get();
    ASSERT_TRUE(classified.has_value());

    // The expired pause is also ended by a classification, which starts model loading again.
    service.control->pause(control::PauseChoice::FiveMinutes);
    // 300 seconds are exactly the five minutes chosen, so the pause has run out without a
    // resume().
    service.advance(300s);
    const std::size_t loads = service.jobs.size();
    rt.bodies->release();
    auto after = rt.start(testing::classify_request("https://b.test/")).answer.get();
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(service.jobs.size(), loads + 1);

    // The classifications reached the statistics of the control side.
    service.control->flush_statistics();
    // Three requests were made, but the one refused during the pause is not counted, which leaves
    // 2.
    ASSERT_EQ(events.count("daemon.classify_summary"), 1u);
    EXPECT_EQ(events.last("daemon.classify_summary")->fields.at("blocked").as_int(), 2u);
}

}  // namespace
}  // namespace tamsel::api
