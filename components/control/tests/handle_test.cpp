/*
 * Tests the handle that stands between callers and the control service, and the backend that
 * answers when there is none. ControlHandle passes calls to its current backend: the running
 * service's, or a StartFailureBackend holding the latest fault. Starting and stopping swap one for
 * the other, also while calls are under way on other threads. Scripted starters and a recording
 * backend let the tests count starts, stops and forwarded calls.
 */
#include "tamsel/control/handle.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "recording_backend.hpp"
#include "tamsel/observe/testing.hpp"

namespace tamsel::control {
namespace {

using testing::RecordedAnswers;
using testing::RecordingBackend;

// Both reasons come before NoBrowser, so either fault shows as on hold. They differ so that a test
// can tell the fault a handle was created with from the one a later start produced.
const Fault k_port_busy{FaultReason::ConnectionBusy, FaultCause::PortUnavailable, Recovery::manual()};
const Fault k_no_store{FaultReason::DataUnavailable, FaultCause::DatabaseOpenFailed, Recovery::none()};

// Starts whatever the test scripts; counts the starts.
class ScriptedStarter final : public ServiceStarter {
public:
    explicit ScriptedStarter(std::function<Result<RunningService, Fault>()> script)
        : m_script(std::move(script)) {}

    Result<RunningService, Fault> start() override {
        // Counted before the script runs, so failed starts are included.
        ++m_starts;
        return m_script();
    }
    int starts() const { return m_starts; }

private:
    std::function<Result<RunningService, Fault>()> m_script;
    std::atomic<int> m_starts{0};
};

// The members are shared pointers so that a test can still read the calls and the stop count after
// the handle has let go of the running service.
struct Service {
    std::shared_ptr<RecordingBackend> backend = std::make_shared<RecordingBackend>();
    std::shared_ptr<std::atomic<int>> stops = std::make_shared<std::atomic<int>>(0);

    // Each call wraps the same backend and counter, so repeated starts add up in one place. The
    // stop function holds its own copy of the counter's pointer and does not refer back to this
    // Service.
    RunningService running() const {
        return RunningService{backend, [stops = stops] { ++*stops; }};
    }
};

// The fault is captured by value, so the starter does not depend on the caller's object.
std::shared_ptr<ScriptedStarter> failing_starter(Fault fault) {
    return std::make_shared<ScriptedStarter>(
        [fault]() -> Result<RunningService, Fault> { return fail(fault); });
}

// The service is captured by reference and must outlive every start. Tests declare the Service
// before the handle, so it is destroyed after it.
std::shared_ptr<ScriptedStarter> starter_of(const Service& service) {
    return std::make_shared<ScriptedStarter>(
        [&service]() -> Result<RunningService, Fault> { return service.running(); });
}

// Each row makes one call through the handle, then compares both the answer and the text the
// backend recorded, which includes the arguments. Void operations use the comma operator to yield
// true, so for them the recorded text is the real check.
TEST(ControlHandle, ForwardsEveryOperationWithItsArgumentsAndAnswer) {
    struct Row {
        const char* call;
        std::function<bool(ControlBackend&)> answers;  // makes the call; true when the answer came back
    };
    const Row rows[] = {
        {"status", [](ControlBackend& b) { return b.status() == RecordedAnswers::status(); }},
        {"pause 2", [](ControlBackend& b) { return b.pause(PauseChoice::OneHour), true; }},
        {"resume", [](ControlBackend& b) { return b.resume(), true; }},
        {"issue_pairing_code",
         [](ControlBackend& b) { return b.issue_pairing_code() == RecordedAnswers::code(); }},
        {"issue_pairing_code_for edge Microsoft Edge",
         [](ControlBackend& b) {
             return b.issue_pairing_code_for({"edge", "Microsoft Edge"}) == RecordedAnswers::code();
         }},
        {"connections", [](ControlBackend& b) { return b.connections() == RecordedAnswers::connections(); }},
        {"resolver", [](ControlBackend& b) { return b.resolver() == ResolverChoice::CloudflareFamily; }},
        {"set_resolver opendns-familyshield",
         [](ControlBackend& b) {
             const auto saved = b.set_resolver(ResolverChoice::OpendnsFamilyshield);
             // The recorded answer is a failed save, where StartFailureBackend would report
             // success, so an answer from the wrong backend shows up.
             return !saved && saved.error() == RecordedAnswers::save_failed();
         }},
        {"show_undecided_images", [](ControlBackend& b) { return !b.show_undecided_images(); }},
        {"set_show_undecided_images true",
         [](ControlBackend& b) {
             const auto saved = b.set_show_undecided_images(true);
             return !saved && saved.error() == RecordedAnswers::save_failed();
         }},
        {"model_states", [](ControlBackend& b) { return b.model_states() == RecordedAnswers::models(); }},
        {"load_models", [](ControlBackend& b) { return b.load_models(), true; }},
        {"restart_protection", [](ControlBackend& b) { return b.restart_protection(); }},
        {"repair_models", [](ControlBackend& b) { return b.repair_models(); }},
        {"retry_start", [](ControlBackend& b) { return b.retry_start(); }},
        {"listening_port", [](ControlBackend& b) { return b.listening_port() == 40000; }},
        {"decision_epoch", [](ControlBackend& b) { return b.decision_epoch() == RecordedAnswers::epoch(); }},
        {"sites_overview", [](ControlBackend& b) { return b.sites_overview() == RecordedAnswers::sites(); }},
        {"request_site_turn_on inst-1 a.example host",
         [](ControlBackend& b) { return b.request_site_turn_on("inst-1", "a.example", SiteScope::Host); }},
        {"cancel_site_turn_on inst-2 b.example domain",
         [](ControlBackend& b) { return b.cancel_site_turn_on("inst-2", "b.example", SiteScope::Domain); }},
        {"site_off_history",
         [](ControlBackend& b) { return b.site_off_history() == RecordedAnswers::days(); }},
    };
    Service service;
    const auto starter = failing_starter(k_port_busy);
    ControlHandle handle(starter, service.running());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.call);
        EXPECT_TRUE(row.answers(handle));
        // Guards the back() below, which is undefined on an empty vector.
        ASSERT_FALSE(service.backend->calls().empty());
        EXPECT_EQ(service.backend->calls().back(), row.call);
    }
    // One backend call for each operation: a handle that forwarded something twice could pass
    // every row and still fail here.
    EXPECT_EQ(service.backend->calls().size(), std::size(rows));
    EXPECT_EQ(starter->starts(), 0);  // a running service is not started again
}

// Repairing models needs a running service. Without one the answer is true, meaning that the fault
// remains, and the starter is left alone, unlike with retry_start() and restart_protection().
TEST(ControlHandle, NotRunningItAnswersFromTheStartFailureBackendAndRepairDoesNotStart) {
    const auto starter = failing_starter(k_no_store);
    ControlHandle handle(starter, std::make_shared<StartFailureBackend>(k_port_busy));
    EXPECT_FALSE(handle.running());
    EXPECT_EQ(handle.status(), ControlStatus::on_hold(k_port_busy));
    EXPECT_EQ(handle.listening_port(), std::nullopt);
    EXPECT_TRUE(handle.repair_models());
    EXPECT_EQ(starter->starts(), 0);
}

// While nothing runs, retry_start() and restart_protection() both attempt a start, returning true
// if it fails and false if it works. The script reads succeed by reference, so flipping it changes
// the outcome of the next start.
TEST(ControlHandle, AFailedStartAgainShowsTheNewFaultAndASuccessfulOneReachesTheService) {
    observe::CaptureSink events;
    Service service;
    bool succeed = false;
    auto starter = std::make_shared<ScriptedStarter>([&]() -> Result<RunningService, Fault> {
        if (!succeed) return fail(k_no_store);
        return service.running();
    });
    ControlHandle handle(starter, std::make_shared<StartFailureBackend>(k_port_busy));

    EXPECT_TRUE(handle.retry_start());
    // The fault from this attempt has replaced k_port_busy, which the handle was created with.
    EXPECT_EQ(handle.status(), ControlStatus::on_hold(k_no_store));
    EXPECT_TRUE(handle.restart_protection());
    EXPECT_EQ(starter->starts(), 2);
    // Failed attempts do not report a restart; only the successful one below does.
    EXPECT_EQ(events.count("app.daemon_restarted"), 0u);

    succeed = true;
    EXPECT_FALSE(handle.restart_protection());
    EXPECT_TRUE(handle.running());
    EXPECT_EQ(events.count("app.daemon_restarted"), 1u);
    EXPECT_TRUE(service.backend->calls().empty());  // the start itself is the action

    EXPECT_EQ(handle.status(), RecordedAnswers::status());
    EXPECT_TRUE(handle.retry_start());  // running now: the service's own answer
    EXPECT_EQ(service.backend->calls(), (std::vector<std::string>{"status", "retry_start"}));
    // Two failed starts and one that worked. The last retry_start() went to the service and added
    // none.
    EXPECT_EQ(starter->starts(), 3);
}

TEST(ControlHandle, StartsOnceAtCreation) {
    Service service;
    const auto running = ControlHandle::start(starter_of(service));
    EXPECT_TRUE(running->running());
    EXPECT_EQ(running->status(), RecordedAnswers::status());

    // A failed start still yields a usable handle, one that answers with the fault.
    const auto failed = ControlHandle::start(failing_starter(k_no_store));
    EXPECT_FALSE(failed->running());
    EXPECT_EQ(failed->status(), ControlStatus::on_hold(k_no_store));
}

TEST(ControlHandle, StoppingShowsAStartFailureAndStopsTheServerOnce) {
    Service service;
    ControlHandle handle(starter_of(service), service.running());
    handle.stop();
    EXPECT_FALSE(handle.running());
    EXPECT_EQ(*service.stops, 1);
    // Spelled out instead of calling stopped_service_fault(), so a change to that function's
    // values is noticed here.
    const Fault stopped{FaultReason::Other, FaultCause::StartFailed, Recovery::manual()};
    EXPECT_EQ(handle.status(), ControlStatus::on_hold(stopped));
    // Nothing is running any more, so the second stop must not call the stop function again.
    handle.stop();
    EXPECT_EQ(*service.stops, 1);
    // Stopping goes through the stop function alone, and the status above came from the failure
    // backend, so the service's backend saw no call.
    EXPECT_TRUE(service.backend->calls().empty());
}

// Holds its status answer until the test lets it go.
class BlockingFailureBackend final : public StartFailureBackend {
public:
    using StartFailureBackend::StartFailureBackend;

    // Can be called only once for each object: a second set_value() or get_future() on the same
    // promise throws std::future_error.
    ControlStatus status() override {
        entered.set_value();
        release.get_future().wait();
        return StartFailureBackend::status();
    }

    std::promise<void> entered;
    std::promise<void> release;
};

TEST(ControlHandle, ACallUnderWayOnTheFailureBackendCompletesAfterItWasReplaced) {
    Service service;
    auto blocking = std::make_shared<BlockingFailureBackend>(k_port_busy);
    std::weak_ptr<BlockingFailureBackend> watched = blocking;
    // Taken before the pointer is moved into the handle. After that the test holds only a weak
    // pointer, so expired() tells whether the handle and the call have both let go.
    auto entered = blocking->entered.get_future();
    ControlHandle handle(starter_of(service), std::move(blocking));

    auto blocked = std::async(std::launch::async, [&handle] { return handle.status(); });
    // Waits until the other thread is inside the old backend; without this, the retry could
    // replace the backend before the call reached it.
    entered.wait();
    // Must return while the status call is still blocked. If the handle held a lock during that
    // call that starting also needs, the test would hang here.
    EXPECT_FALSE(handle.retry_start());
    EXPECT_EQ(handle.status(), RecordedAnswers::status());
    ASSERT_FALSE(watched.expired());  // kept alive by the call under way

    // The temporary from lock() ends with this statement, so it does not keep the backend alive
    // for the check below.
    watched.lock()->release.set_value();
    EXPECT_EQ(blocked.get(), ControlStatus::on_hold(k_port_busy));
    EXPECT_TRUE(watched.expired());
}

// Eight threads keep calling while this one starts and stops the service 200 times. A status may
// come from before the first start, from the running service or from after a stop, and must be one
// of those three whole answers, never a mixture.
TEST(ControlHandle, CallsFromManyThreadsWhileAnotherRestartsAndStops) {
    Service service;
    ControlHandle handle(starter_of(service), std::make_shared<StartFailureBackend>(k_port_busy));
    std::atomic<bool> done{false};
    std::atomic<int> unexpected{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 8; ++t) {
        callers.emplace_back([&] {
            while (!done.load()) {
                const ControlStatus status = handle.status();
                const bool known = status == RecordedAnswers::status() ||
                                   status == ControlStatus::on_hold(k_port_busy) ||
                                   status == ControlStatus::on_hold(stopped_service_fault());
                // Counted in an atomic and checked once after the joins, because all the callers
                // share it.
                if (!known) ++unexpected;
                (void)handle.issue_pairing_code();
                (void)handle.connections();
            }
        });
    }
    // Each round begins with nothing running, since the stop before it took the service away. So
    // every retry really starts one, and 200 rounds give exactly 200 stops.
    for (int round = 0; round < 200; ++round) {
        EXPECT_FALSE(handle.retry_start());
        handle.stop();
    }
    // Has to come before the joins, because the callers loop until they see it.
    done = true;
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(unexpected.load(), 0);
    EXPECT_EQ(*service.stops, 200);
}

TEST(StartFailureBackend, IsOnHoldBeforeTheBrowserReasonsAndNotProtectedFromThem) {
    // Walks the reasons by number, which relies on the enum running from 0 without gaps, one value
    // for each word.
    for (std::uint8_t reason = 0; reason < core::words<FaultReason>().size(); ++reason) {
        SCOPED_TRACE(core::word(static_cast<FaultReason>(reason)));
        const Fault fault{static_cast<FaultReason>(reason), FaultCause::StartFailed,
                          Recovery::automatic(5, 2)};
        StartFailureBackend backend(fault);
        // The boundary is written as 10, not taken from NoBrowser: reason 9 is on hold and reason
        // 10 is not protected. A reason inserted before NoBrowser therefore fails this test and
        // calls for a decision on its status.
        const ControlStatus expected =
            reason < 10 ? ControlStatus::on_hold(fault) : ControlStatus::not_protected(fault);
        EXPECT_EQ(backend.status(), expected);
    }
}

// The void calls must leave the status as it was, and the setters report success without changing
// what the getters answer. Pairing codes are the exception: both ways of asking advance one
// counter, from 100001 to 100002.
TEST(StartFailureBackend, AnswersThatNothingIsThere) {
    StartFailureBackend backend(k_port_busy);
    backend.pause(PauseChoice::OneHour);
    backend.resume();
    backend.load_models();
    EXPECT_EQ(backend.status(), ControlStatus::on_hold(k_port_busy));
    EXPECT_EQ(backend.issue_pairing_code().text(), "100001");
    EXPECT_EQ(backend.issue_pairing_code_for({"edge", "Edge"}).text(), "100002");
    EXPECT_TRUE(backend.connections().empty());
    EXPECT_EQ(backend.resolver(), ResolverChoice::AdguardFamily);
    EXPECT_TRUE(backend.set_resolver(ResolverChoice::Off));
    EXPECT_EQ(backend.resolver(), ResolverChoice::AdguardFamily);
    EXPECT_TRUE(backend.show_undecided_images());
    EXPECT_TRUE(backend.set_show_undecided_images(false));
    EXPECT_TRUE(backend.show_undecided_images());
    EXPECT_TRUE(backend.model_states().empty());
    EXPECT_TRUE(backend.restart_protection());
    EXPECT_TRUE(backend.repair_models());
    EXPECT_TRUE(backend.retry_start());
    EXPECT_EQ(backend.listening_port(), std::nullopt);
    EXPECT_EQ(backend.decision_epoch(), std::nullopt);
    EXPECT_EQ(backend.sites_overview(), SitesOverview{});
    EXPECT_FALSE(backend.request_site_turn_on("i", "a.example", SiteScope::Domain));
    EXPECT_FALSE(backend.cancel_site_turn_on("i", "a.example", SiteScope::Domain));
    EXPECT_TRUE(backend.site_off_history().empty());
}

}  // namespace
}  // namespace tamsel::control
