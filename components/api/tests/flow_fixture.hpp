#pragma once
// A running asynchronous runtime with a blocking pool, and service bodies that record what they are
// asked and hold each classify until the test lets it go.

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tamsel/api/flow.hpp"
#include "tamsel/observe/events.hpp"
#include "tamsel/platform/testing/fake_clock.hpp"

namespace tamsel::api::testing {

namespace asio = boost::asio;

class RecordingBodies final : public ServiceBodies {
public:
    void note_activity() override { ++activity; }
    bool is_paused() override { return paused.load(); }
    std::optional<std::string> context_key(const decision::ClassifyRequest& request) override {
        return "ctx-" + request.metadata.context.title;
    }
    bool models_ready() override { return true; }

    decision::ClassifyOutcome classify(const decision::ClassifyRequest& request,
                                       const BodyContext& context) override {
        std::unique_lock lock(m_mutex);
        calls.push_back(request.metadata.page_url);
        priorities.push_back(context.effective_priority);
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return released > finished; });
        ++finished;
        m_changed.notify_all();
        if (request.metadata.page_url == "throw") throw std::runtime_error("body failed");
        return protocol::ClassifyResponse{protocol::Verdict::Block, protocol::Reason::ManualBlock,
                                          std::nullopt};
    }
    ApiAnswer run(const GatewayRequest& request, const BodyContext&) override {
        // An event from inside the body, to see which correlation ids reach it.
        observe::emit_daemon_recovery_requested("body");
        std::lock_guard lock(m_mutex);
        kinds.push_back(request.index());
        return protocol::ApiResponse(protocol::LeaseResponse{});
    }
    std::optional<ApiAnswer> answer_at_once(const GatewayRequest& request, const BodyContext&) override {
        std::lock_guard lock(m_mutex);
        asked_at_once.push_back(request.index());
        return at_once;
    }
    void record_classify(const decision::ClassifyOutcome& outcome, std::uint64_t) override {
        std::lock_guard lock(m_mutex);
        recorded.push_back(outcome);
    }

    // Lets `count` more classify bodies return.
    void release(int count = 1) {
        std::lock_guard lock(m_mutex);
        released += count;
        m_changed.notify_all();
    }
    // Waits until `count` classify bodies have started (bounded: a broken flow fails, not hangs).
    bool wait_started(std::size_t count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return calls.size() >= count; });
    }
    bool wait_finished(int count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return finished >= count; });
    }
    std::vector<std::string> started() {
        std::lock_guard lock(m_mutex);
        return calls;
    }

    std::atomic<bool> paused{false};
    std::atomic<int> activity{0};
    std::vector<std::string> calls;
    std::vector<protocol::Priority> priorities;
    std::vector<std::size_t> kinds;
    std::vector<std::size_t> asked_at_once;
    std::optional<ApiAnswer> at_once;  // what answer_at_once gives; set before the requests run
    std::vector<decision::ClassifyOutcome> recorded;
    int released = 0;
    int finished = 0;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

// Two runtime workers and a blocking pool of four, as the server runs them.
class Runtime {
public:
    explicit Runtime(std::uint64_t concurrency = 4, std::size_t queue = 32)
        : bodies(std::make_shared<RecordingBodies>()),
          clock(std::make_shared<platform::testing::FakeClock>()),
          state(make_service_state(bodies, concurrency, queue, clock)),
          pool(std::make_shared<BlockingPool>(4)),
          m_work(asio::make_work_guard(io)) {
        for (int i = 0; i < 2; ++i) m_threads.emplace_back([this] { io.run(); });
    }
    ~Runtime() {
        bodies->release(1000);
        m_work.reset();
        for (auto& t : m_threads) t.join();
        pool->join();
    }

    // Starts a request; its answer arrives in the future. `cancel` ends it as a client going away does;
    // the request's handler keeps the signal alive for as long as the request runs.
    struct Call {
        std::future<ApiAnswer> answer;
        std::shared_ptr<asio::cancellation_signal> cancel;
        asio::any_io_executor strand;  // the request runs here, and so does its cancellation
    };
    // Runs the gateway step and waits for its answer.
    ApiAnswer gateway(protocol::GatewayKind kind, std::string payload, RequestContext context) {
        std::promise<ApiAnswer> promise;
        asio::co_spawn(
            io, run_gateway(kind, std::move(payload), std::nullopt, std::move(context), state, pool),
            [&promise](std::exception_ptr error, ApiAnswer answer) {
                if (error)
                    promise.set_value(fail(protocol::ApiError::of(protocol::ApiErrorCode::Internal)));
                else
                    promise.set_value(std::move(answer));
            });
        return promise.get_future().get();
    }

    Call start(GatewayRequest request, protocol::Priority priority = 15) {
        auto promise = std::make_shared<std::promise<ApiAnswer>>();
        auto cancel = std::make_shared<asio::cancellation_signal>();
        const asio::any_io_executor strand = asio::make_strand(io);
        RequestContext context;
        context.priority = priority;
        asio::co_spawn(
            strand, handle_request(std::move(request), state, context, pool),
            asio::bind_cancellation_slot(
                cancel->slot(), [promise, cancel](std::exception_ptr error, ApiAnswer a) {
                    if (error)
                        promise->set_value(fail(protocol::ApiError::of(protocol::ApiErrorCode::Internal)));
                    else
                        promise->set_value(std::move(a));
                }));
        return Call{promise->get_future(), cancel, strand};
    }
    void cancel(Call& call) {
        std::promise<void> done;
        asio::post(call.strand, [&] {
            call.cancel->emit(asio::cancellation_type::terminal);
            done.set_value();
        });
        done.get_future().wait();
    }
    // Waits until `holds` is true (bounded: a broken flow fails, not hangs).
    template <class Condition>
    static bool eventually(Condition holds) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!holds()) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    std::shared_ptr<RecordingBodies> bodies;
    std::shared_ptr<platform::testing::FakeClock> clock;
    std::shared_ptr<ServiceState> state;
    std::shared_ptr<BlockingPool> pool;
    asio::io_context io;

private:
    asio::executor_work_guard<asio::io_context::executor_type> m_work;
    std::vector<std::thread> m_threads;
};

inline decision::ClassifyRequest classify_request(std::string page_url, std::string title = "t",
                                                  std::string image = "img") {
    protocol::ClassifyMetadata metadata;
    metadata.protocol_version = 1;
    metadata.image_sha256 = std::string(64, 'a');
    metadata.media_url = "https://cdn.test/a.jpg";
    metadata.page_url = std::move(page_url);
    metadata.context.title = std::move(title);
    return decision::check_classify(std::move(metadata), std::move(image));
}

}  // namespace tamsel::api::testing
