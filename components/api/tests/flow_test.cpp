/*
 * Drives classify flights, admission, cancellation and the gateway step through a real runtime
 * whose service bodies are fakes. A classify body blocks in the fake until the test calls release,
 * which lets a test hold one request in place while others join, queue or leave. Starting a
 * request returns at once, so each test waits for the state it needs, through wait_started or
 * eventually, before taking the next step. Every classify body that starts needs a release, or the
 * wait for its answer never ends. Releases add up, so one given early is kept for a later body.
 */
#include "tamsel/api/flow.hpp"

#include <gtest/gtest.h>

#include "flow_fixture.hpp"
#include "tamsel/observe/testing.hpp"

namespace tamsel::api {
namespace {

using namespace std::chrono_literals;
using protocol::ApiErrorCode;
using testing::classify_request;
using testing::Runtime;

// The answer the fake classify body gives, wrapped as a response so that it compares directly with
// an answer's value.
protocol::ApiResponse blocked() {
    return protocol::ClassifyResponse{protocol::Verdict::Block, protocol::Reason::ManualBlock, std::nullopt};
}

TEST(ClassifyFlight, IdenticalRequestsShareOneDecision) {
    Runtime rt;
    auto first = rt.start(classify_request("https://page.test/"));
    ASSERT_TRUE(rt.bodies->wait_started(1));
    auto second = rt.start(classify_request("https://page.test/"));
    const auto keys =
        flight_keys(classify_request("https://page.test/"),
                    [&](const decision::ClassifyRequest& r) { return rt.bodies->context_key(r); });
    ASSERT_TRUE(keys.has_value());
    // Both the leader and the joiner count as waiting. Releasing before the second has joined
    // could let the first entry finish, and the second would then start a body of its own that
    // nothing releases.
    ASSERT_TRUE(Runtime::eventually([&] { return rt.state->flights->waiting(keys->entry) == 2; }));
    EXPECT_EQ(rt.state->flights->size(), 1u);
    EXPECT_EQ(rt.bodies->started().size(), 1u);
    // One release answers both requests, because only one body runs.
    rt.bodies->release();
    const ApiAnswer a = first.answer.get();
    const ApiAnswer b = second.answer.get();
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a.value(), blocked());
    EXPECT_EQ(a, b);
    EXPECT_EQ(rt.bodies->started().size(), 1u);
    // Checked without polling: the entry must be gone by the time the answers arrive.
    EXPECT_EQ(rt.state->flights->size(), 0u);
}

// The page address is not part of the entry key but still sets the requests apart, so the second
// waits on the first one's entry and then decides for itself.
TEST(ClassifyFlight, OtherPageUrlRunsItsOwnDecisionAfterTheFirst) {
    Runtime rt;
    auto first = rt.start(classify_request("https://one.test/"));
    ASSERT_TRUE(rt.bodies->wait_started(1));
    auto second = rt.start(classify_request("https://two.test/"));
    const auto keys =
        flight_keys(classify_request("https://two.test/"),
                    [&](const decision::ClassifyRequest& r) { return rt.bodies->context_key(r); });
    ASSERT_TRUE(keys.has_value());
    // It follows the first one's entry (same image and context) instead of deciding alongside it.
    ASSERT_TRUE(Runtime::eventually([&] { return rt.state->flights->waiting(keys->entry) == 2; }));
    EXPECT_EQ(rt.bodies->started().size(), 1u);
    // Lets only the first body go. The second then blocks in its turn (released 1, finished 1)
    // until the next release.
    rt.bodies->release();
    ASSERT_TRUE(first.answer.get().has_value());
    ASSERT_TRUE(rt.bodies->wait_started(2));
    EXPECT_EQ(rt.bodies->started(), (std::vector<std::string>{"https://one.test/", "https://two.test/"}));
    rt.bodies->release();
    EXPECT_TRUE(second.answer.get().has_value());
}

// A lower number is more urgent. The busy request holds the only permit and the shared one fills
// the only queue place at 15; the joiner takes no place of its own but lowers the shared priority
// to 2. The newcomer at 5 therefore finds no waiter it can displace.
TEST(ClassifyFlight, UrgentJoinerRaisesTheQueuedWork) {
    // One permit, one place in the queue.
    Runtime rt(1, 1);
    auto running = rt.start(classify_request("https://busy.test/", "busy"));
    ASSERT_TRUE(rt.bodies->wait_started(1));
    auto led = rt.start(classify_request("https://page.test/", "shared"), 15);
    // The first shared request must be queued before the joiner starts, or the urgent one might
    // lead and nothing would be raised.
    ASSERT_TRUE(Runtime::eventually([&] { return rt.state->work_admission->queued() == 1; }));
    auto joiner = rt.start(classify_request("https://page.test/", "shared"), 2);
    const auto keys =
        flight_keys(classify_request("https://page.test/", "shared"),
                    [&](const decision::ClassifyRequest& r) { return rt.bodies->context_key(r); });
    ASSERT_TRUE(keys.has_value());
    ASSERT_TRUE(Runtime::eventually([&] {
        const auto entry = rt.state->flights->find(keys->entry);
        return entry && entry->priority_cell()->load() == 2;
    }));
    // A priority-5 newcomer would evict a waiter of 15, but the shared work now counts as 2.
    auto newcomer = rt.start(classify_request("https://else.test/", "else"), 5);
    // This answer comes while the busy body is still held, so the refusal does not wait for a
    // permit.
    const ApiAnswer refused = newcomer.answer.get();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), protocol::ApiError::of(ApiErrorCode::QueueFull));

    // Two releases for three answers: one for the busy body, one for the body that the leader and
    // the joiner share.
    rt.bodies->release(2);
    EXPECT_TRUE(running.answer.get().has_value());
    EXPECT_TRUE(led.answer.get().has_value());
    EXPECT_TRUE(joiner.answer.get().has_value());
    ASSERT_EQ(rt.bodies->priorities.size(), 2u);
    EXPECT_EQ(rt.bodies->priorities[1], 2);  // the decision ran at the joiner's priority
}

TEST(ClassifyFlight, OnlyClientLeavingWhileQueuedAbandonsTheEntry) {
    // Declared before the runtime so that it outlives the runtime's threads, which emit the
    // events.
    observe::CaptureSink events;
    Runtime rt(1, 4);
    auto running = rt.start(classify_request("https://busy.test/", "busy"));
    ASSERT_TRUE(rt.bodies->wait_started(1));
    auto gone = rt.start(classify_request("https://page.test/", "shared"));
    ASSERT_TRUE(Runtime::eventually([&] { return rt.state->work_admission->queued() == 1; }));
    ASSERT_EQ(rt.state->flights->size(), 2u);
    // Returns once the signal has been emitted on the request's strand, not once the request has
    // unwound, hence the polling that follows.
    rt.cancel(gone);
    EXPECT_TRUE(Runtime::eventually([&] { return rt.state->work_admission->queued() == 0; }));
    EXPECT_TRUE(Runtime::eventually([&] { return rt.state->flights->size() == 1; }));  // only the running one
    EXPECT_EQ(events.count("daemon.queue_dropped"), 1u);
    ASSERT_TRUE(events.last("daemon.queue_dropped").has_value());
    EXPECT_EQ(events.last("daemon.queue_dropped")->fields.at("reason").as_text(), "cancelled");

    // A later identical request leads a new entry.
    auto again = rt.start(classify_request("https://page.test/", "shared"));
    EXPECT_TRUE(Runtime::eventually([&] { return rt.state->flights->size() == 2; }));
    rt.bodies->release(2);
    EXPECT_TRUE(running.answer.get().has_value());
    EXPECT_TRUE(again.answer.get().has_value());
    // The busy request and the later one; the abandoned request never reached a body.
    EXPECT_EQ(rt.bodies->started().size(), 2u);
}

// With one permit the order is fixed: the busy body ends, the leaving request starts, and the
// other can start only when that body has finished, even though its client is gone. An answer to
// the last request thus shows that the permit came back.
TEST(ClassifyFlight, ClientLeavingAfterTheGrantReturnsThePermit) {
    Runtime rt(1, 4);
    auto running = rt.start(classify_request("https://busy.test/", "busy"));
    ASSERT_TRUE(rt.bodies->wait_started(1));
    auto leaving = rt.start(classify_request("https://page.test/", "a"));
    // Queued first, so granted first.
    ASSERT_TRUE(Runtime::eventually([&] { return rt.state->work_admission->queued() == 1; }));
    auto waiting = rt.start(classify_request("https://other.test/", "b"));
    ASSERT_TRUE(Runtime::eventually([&] { return rt.state->work_admission->queued() == 2; }));
    rt.bodies->release();
    ASSERT_TRUE(running.answer.get().has_value());
    // The second body to start is the leaving request's; cancelling any earlier would test leaving
    // the queue instead.
    ASSERT_TRUE(rt.bodies->wait_started(2));
    rt.cancel(leaving);  // its body already runs: it finishes and gives the permit back itself
    rt.bodies->release(2);
    EXPECT_TRUE(waiting.answer.get().has_value());
    EXPECT_EQ(rt.bodies->started().size(), 3u);
    EXPECT_TRUE(rt.bodies->wait_finished(3));
    EXPECT_TRUE(Runtime::eventually([&] { return rt.state->work_admission->running() == 0; }));
}

TEST(ClassifyFlow, FailingBodyAnswersInternalRetryableCountedOnce) {
    Runtime rt;
    // Released in advance, so the body goes straight on to its throw, which the fake raises for
    // the page address "throw".
    rt.bodies->release();
    const ApiAnswer answer = rt.start(classify_request("throw")).answer.get();
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), protocol::ApiError::of(ApiErrorCode::Internal));
    EXPECT_TRUE(answer.error().retryable);
    ASSERT_EQ(rt.bodies->recorded.size(), 1u);
    EXPECT_EQ(rt.bodies->recorded[0].error().code, ApiErrorCode::Internal);
    // Read straight after the answer, so a failing body must give its permit back before the
    // answer is delivered.
    EXPECT_EQ(rt.state->work_admission->running(), 0u);
}

TEST(HandleRequest, PauseAndDocumentChecksByKind) {
    Runtime rt;
    rt.bodies->paused = true;
    const ApiAnswer classify = rt.start(classify_request("https://p.test/")).answer.get();
    ASSERT_FALSE(classify.has_value());
    EXPECT_EQ(classify.error().code, ApiErrorCode::Paused);
    EXPECT_EQ(rt.state->flights->size(), 0u);

    // The document check comes before the pause.
    const ApiAnswer invalid = rt.start(protocol::DecisionLookupRequest{}).answer.get();
    ASSERT_FALSE(invalid.has_value());
    EXPECT_EQ(invalid.error(), (protocol::ApiError{ApiErrorCode::InvalidRequest, false}));

    protocol::DecisionLookupRequest lookup;
    lookup.protocol_version = 1;
    lookup.entries.push_back({"1", "https://cdn.test/a.jpg"});
    const ApiAnswer paused = rt.start(lookup).answer.get();
    ASSERT_FALSE(paused.has_value());
    EXPECT_EQ(paused.error().code, ApiErrorCode::Paused);

    // Marks and leases run while paused.
    EXPECT_TRUE(rt.start(decision::MarkRequest{}).answer.get().has_value());
    EXPECT_TRUE(rt.start(LeaseRequest{}).answer.get().has_value());
    // Positions in the GatewayRequest variant: 1 is a mark and 8 a lease. Reordering its
    // alternatives changes these numbers. The refused lookups left no trace here, so they reached
    // no body.
    EXPECT_EQ(rt.bodies->kinds, (std::vector<std::size_t>{1, 8}));
    EXPECT_EQ(rt.state->work_admission->running(), 0u);
}

TEST(HandleRequest, AnAnswerGivenAtOnceSkipsTheBlockingBody) {
    Runtime rt;
    const protocol::ApiResponse cached(protocol::LeaseResponse{.lease_ms = 7});
    // Set before any request starts, because the runtime's threads read it.
    rt.bodies->at_once = cached;
    const ApiAnswer lease = rt.start(LeaseRequest{}).answer.get();
    ASSERT_TRUE(lease.has_value());
    EXPECT_EQ(lease.value(), cached);
    // The preset answer was used and run was never called for the lease.
    EXPECT_TRUE(rt.bodies->kinds.empty());
    // A kind under admission is never asked: its body holds a permit while it runs.
    EXPECT_TRUE(rt.start(decision::MarkRequest{}).answer.get().has_value());
    EXPECT_EQ(rt.bodies->kinds, (std::vector<std::size_t>{1}));
    EXPECT_EQ(rt.bodies->asked_at_once, (std::vector<std::size_t>{8}));
}

// The fake run emits an event from inside the body, and the ids on that event show which scopes
// were open around it. The context is passed by value, so the test can change its batch id between
// calls.
TEST(RunGateway, BodiesRunInTheSessionScopeAndLinkChecksUnderABatch) {
    observe::CaptureSink events;
    Runtime rt;
    RequestContext context;
    store::ExtensionSession session;
    // Session and installation share one text, so their ids come from one hash and differ only in
    // form: "p-" with four hex digits, and six digits alone.
    session.session_id = "abc";
    session.installation_id = "abc";
    session.browser_name = "Microsoft Edge";
    context.session = session;

    ASSERT_TRUE(rt.gateway(protocol::GatewayKind::Lease, "", context).has_value());
    auto record = events.last("daemon.recovery_requested");
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->ids.session, "p-ba78");  // SHA-256 of "abc" begins ba7816
    EXPECT_EQ(record->ids.install, "ba7816");
    EXPECT_EQ(record->ids.browser, "microsoft-edge");
    EXPECT_FALSE(record->ids.batch.has_value());

    const std::string links =
        R"({"protocol_version":1,"page_origin":"https://a.test","entries":[{"id":"1","hrefs":["https://x.test/"]}]})";
    // Not a valid batch id, so the body runs under one that starts with "b-". Only that prefix is
    // checked.
    context.ids.batch_id = "B-UPPER";
    ASSERT_TRUE(rt.gateway(protocol::GatewayKind::LinkCheck, links, context).has_value());
    record = events.last("daemon.recovery_requested");
    ASSERT_TRUE(record.has_value());
    ASSERT_TRUE(record->ids.batch.has_value());
    EXPECT_TRUE(record->ids.batch->starts_with("b-"));
    // The batch scope adds to the session's ids and does not replace them.
    EXPECT_EQ(record->ids.session, "p-ba78");

    // A valid batch id is kept and opens no scope of its own.
    context.ids.batch_id = "b-abc";
    ASSERT_TRUE(rt.gateway(protocol::GatewayKind::LinkCheck, links, context).has_value());
    record = events.last("daemon.recovery_requested");
    ASSERT_TRUE(record.has_value());
    EXPECT_FALSE(record->ids.batch.has_value());

    // Decoding failures answer before any body runs.
    EXPECT_EQ(rt.gateway(protocol::GatewayKind::Feedback, "{", context).error(),
              (protocol::ApiError{ApiErrorCode::InvalidRequest, false}));
}

}  // namespace
}  // namespace tamsel::api
