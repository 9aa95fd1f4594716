// The road of the user's corrections through the service as the programs build it: build_daemon
// over a real store file, with scripted model readings, the service clock and the machine's probe
// put in by the test. Images are classified and corrected over the loopback API, the service's
// trainer worker learns from the corrections, and a later image that the models alone would allow
// is concealed by the trained model.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "decision_fixture.hpp"
#include "http_client.hpp"
#include "tamsel/api/daemon.hpp"
#include "tamsel/api/heartbeat_ports.hpp"
#include "tamsel/api/server.hpp"
#include "tamsel/api/service_bodies.hpp"
#include "tamsel/api/service_control.hpp"
#include "tamsel/api/service_workers.hpp"
#include "tamsel/domain/decision.hpp"
#include "tamsel/observe/testing.hpp"
#include "tamsel/platform/testing/fake_system_probe.hpp"
#include "tamsel/store/decisions.hpp"
#include "tamsel/store/preferences.hpp"
#include "tamsel/store/sessions.hpp"

namespace tamsel::api {
namespace {

using namespace std::chrono_literals;
using testing::Reply;
using testing::Request;

constexpr std::string_view k_token = "token-of-the-trainer-road";
constexpr std::string_view k_boundary = "tamsel-trainer-boundary";

// A picture of 8x8 blocks of scattered greys: every seed gives another perceptual hash, so that
// no correction's near-duplicate block covers another picture.
std::string scattered_picture(std::uint32_t seed) {
    return decision::testing::grey_png(64, 64, [&](std::uint32_t x, std::uint32_t y) {
        // A mix of block and seed with no structure that a shift of brightness could undo.
        std::uint64_t v = (std::uint64_t{seed} << 32) | ((x / 8) << 8) | (y / 8);
        v = (v ^ (v >> 30)) * 0xbf58476d1ce4e5b9ULL;
        v = (v ^ (v >> 27)) * 0x94d049bb133111ebULL;
        v ^= v >> 31;
        return static_cast<std::uint8_t>(v >> 56);
    });
}

std::string key_of(int n) {
    std::string key = std::to_string(n);
    return std::string(32 - key.size(), 'a') + key;
}

class TrainerRoad : public ::testing::Test {
protected:
    void SetUp() override {
        DaemonConfig config;
        config.data_dir = folder.path() / "data";
        config.bind = SocketAddress{"127.0.0.1", 0, false};
        config.inference_host = InferenceInProcess{};

        DaemonPorts ports;
        ports.clock = clock;
        ports.system_probe =
            [this](std::shared_ptr<platform::Clock>) -> std::shared_ptr<platform::SystemProbe> {
            return probe;
        };
        ports.personalization.wake_interval = 10ms;
        ports.dns_transport = [this]() -> Result<std::shared_ptr<dns_filter::DnsTransport>, std::string> {
            return std::shared_ptr<dns_filter::DnsTransport>(transport);
        };
        ports.make_bodies = [this](const DaemonParts& parts) -> std::shared_ptr<ServiceBodies> {
            decision::DecisionServiceParts service{
                .store = parts.store,
                .faults = parts.faults,
                .clock = parts.clock,
                .dns = parts.dns_filter,
                .models = models,
                .image_models = models,
                .text = std::make_shared<decision::testing::QuietText>(),
                .scrutiny = nullptr,
                .paused = nullptr,
                .lineage = decision::LineageParts{"marqo-pin", "nudenet-pin", "minilm-pin", "text"},
                .require_http_freshness = false,
                .show_undecided_images = false,
                .spawn = {}};
            auto decisions = decision::build_service_state(std::move(service), {});
            return std::make_shared<DecisionBodies>(decisions,
                                                    control_body_hooks(parts.control, parts.sessions, {}));
        };
        auto built = build_daemon(config, ports);
        ASSERT_TRUE(built.has_value()) << to_string(built.error());
        daemon = std::move(built).value();
        ASSERT_TRUE(daemon.personalization != nullptr);

        store::NewExtensionSession session;
        session.installation_id = "install-1";
        session.token_sha256 = store::sha256_hex_of_token(k_token);
        session.browser_name = "Chromium";
        session.extension_version = "0.1.0";
        session.protocol_version = 1;
        ASSERT_TRUE(store::pair_extension_session(*daemon.store, session));
        auto spawned = spawn_http_thread(daemon.handle, SocketAddress{"127.0.0.1", 0, false});
        ASSERT_TRUE(spawned.has_value()) << to_string(spawned.error());
        thread = std::move(spawned).value();
    }
    void TearDown() override {
        stop_http_thread(thread);
        signal_daemon_shutdown(workers, *clock, nullptr);
    }

    Reply post(const std::string& path, const std::string& content_type, std::string body) {
        return testing::send(thread.address.port, Request{"POST",
                                                          path,
                                                          {"Authorization: Bearer " + std::string(k_token),
                                                           "Content-Type: " + content_type},
                                                          std::move(body)});
    }
    // The image at the page of its number, as the add-on sends it; the answer's body.
    std::string classify(int n, const std::string& image) {
        const std::string metadata =
            R"({"protocol_version":1,"media_url":"https://cdn.example.net/)" + std::to_string(n) +
            R"(.png","page_url":"https://pages.example.org/post/)" + std::to_string(n) +
            R"(","image_sha256":")" + protocol::protocol_sha256_hex(image) +
            R"(","payload":"original","context":{"title":"","description":"","nearby_text":"","alt_text":"",)"
            R"("hashtags":[]},"candidates":{"link_hrefs":[],"embed_urls":[],"redirect_targets":[],)"
            R"("destination_hints":[]}})";
        const std::string delimiter = "--" + std::string(k_boundary);
        const Reply reply = post(
            "/v1/classify", "multipart/form-data; boundary=" + std::string(k_boundary),
            delimiter + "\r\nContent-Disposition: form-data; name=\"metadata\"\r\n\r\n" + metadata + "\r\n" +
                delimiter + "\r\nContent-Disposition: form-data; name=\"image\"; filename=\"i\"\r\n\r\n" +
                image + "\r\n" + delimiter + "--\r\n");
        EXPECT_EQ(reply.status, 200) << reply.body;
        return reply.body;
    }
    void correct(int n, const std::string& image, const char* action) {
        const Reply reply =
            post("/v1/feedback", "application/json",
                 R"({"protocol_version":1,"idempotency_key":")" + key_of(n) + R"(","action":")" + action +
                     R"(","image_sha256":")" + protocol::protocol_sha256_hex(image) +
                     R"(","media_url":"https://cdn.example.net/)" + std::to_string(n) +
                     R"(.png","page_url":"https://pages.example.org/post/)" + std::to_string(n) + R"("})");
        EXPECT_EQ(reply.status, 200) << reply.body;
    }
    domain::Decision stored_decision(const std::string& image) {
        auto latest = store::latest_decision_for_media(*daemon.store, domain::sha256_of(image));
        EXPECT_TRUE(latest.has_value() && latest->has_value());
        return (*latest)->decision;
    }

    platform::testing::TempFolder folder;
    std::shared_ptr<platform::testing::FakeClock> clock =
        std::make_shared<platform::testing::FakeClock>(decision::testing::k_start_time);
    // The user has been away for ten minutes and the machine is quiet.
    std::shared_ptr<platform::testing::FakeSystemProbe> probe =
        std::make_shared<platform::testing::FakeSystemProbe>(std::chrono::minutes(10), 5.0F);
    std::shared_ptr<dns_filter::testing::FakeTransport> transport =
        std::make_shared<dns_filter::testing::FakeTransport>();
    std::shared_ptr<decision::testing::ScriptedModels> models =
        std::make_shared<decision::testing::ScriptedModels>();
    Daemon daemon;
    HttpThread thread;
    DaemonWorkers workers;
};

TEST_F(TrainerRoad, CorrectionsTrainAModelThatConcealsALaterImage) {
    // A broad score the models alone let through, on pictures the user keeps hiding; the same
    // score with exposed anatomy, blocked, on pictures the user says are fine.
    models->marqo_score = 0.3F;
    std::vector<std::string> hidden;
    std::vector<std::string> fine;
    for (int n = 0; n < 15; ++n) {
        hidden.push_back(scattered_picture(static_cast<std::uint32_t>(n)));
        EXPECT_NE(classify(n, hidden.back()).find(R"("reason":"clean_after_full_cascade")"),
                  std::string::npos);
    }
    models->exposed = true;
    for (int n = 15; n < 30; ++n) {
        fine.push_back(scattered_picture(static_cast<std::uint32_t>(n)));
        EXPECT_NE(classify(n, fine.back()).find(R"("reason":"nudenet_exposed_anatomy")"), std::string::npos);
    }
    models->exposed = false;
    for (int n = 0; n < 15; ++n) correct(n, hidden[static_cast<std::size_t>(n)], "block");
    for (int n = 15; n < 30; ++n) correct(n, fine[static_cast<std::size_t>(n - 15)], "fine");

    // The per-feature counts cancel out (as many hides as fine marks carry a broad score): before
    // any training a new picture of the kind the user hides is still allowed.
    const std::string before = scattered_picture(100);
    const std::string before_answer = classify(100, before);
    EXPECT_NE(before_answer.find(R"("reason":"clean_after_full_cascade")"), std::string::npos)
        << before_answer;

    observe::CaptureSink events;
    workers = start_daemon_workers(nullptr, daemon.personalization);
    // The worker wakes every 10 ms; wait (without a time assertion) until the model is active.
    std::optional<std::string> active;
    for (int i = 0; i < 60'000 && !active; ++i) {
        auto read = store::active_preference_model_id(*daemon.store, "local-default");
        ASSERT_TRUE(read.has_value());
        active = *read;
        if (!active) std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(active.has_value()) << "no model was promoted";
    auto row = store::preference_model_by_id(*daemon.store, *active);
    ASSERT_TRUE(row.has_value() && row->has_value());
    const json::Value* passed = (*row)->metrics.find("passed");
    ASSERT_NE(passed, nullptr);
    EXPECT_TRUE(passed->as_bool());

    // The pass that promoted logged its model first and then its outcome; later passes find
    // nothing new to learn. The pass records its outcome after it stored the model, so wait for it.
    std::vector<std::pair<std::string, std::string>> trainer;
    for (int i = 0; i < 60'000 && trainer.size() < 2; ++i) {
        trainer.clear();
        for (const observe::Record& record : events.records()) {
            if (!record.event.starts_with("trainer.")) continue;
            const auto outcome = record.fields.find("outcome");
            trainer.emplace_back(record.event,
                                 outcome == record.fields.end() ? "" : outcome->second.as_text());
        }
        if (trainer.size() < 2) std::this_thread::sleep_for(1ms);
    }
    ASSERT_GE(trainer.size(), 2U);
    EXPECT_EQ(trainer[0], (std::pair<std::string, std::string>{"trainer.applied", ""}));
    EXPECT_EQ(trainer[1], (std::pair<std::string, std::string>{"trainer.pass", "promoted"}));
    for (std::size_t i = 2; i < trainer.size(); ++i)
        EXPECT_EQ(trainer[i], (std::pair<std::string, std::string>{"trainer.pass", "not_due"}));

    // The same kind of picture now: the trained model raises its scrutiny, counting alone does not.
    const std::string after = scattered_picture(200);
    const std::string answer = classify(200, after);
    EXPECT_NE(answer.find(R"("reason":"personalized_scrutiny")"), std::string::npos) << answer;
    const domain::Decision decided = stored_decision(after);
    const auto* record = domain::stage_record_of(decided, domain::Stage::Scrutiny);
    ASSERT_NE(record, nullptr);
    const auto& review =
        std::get<domain::ScrutinyReview>(std::get<domain::Ran>(record->outcome.value).evidence.reading);
    ASSERT_EQ(review.findings.size(), 2U);
    EXPECT_EQ(review.findings[0].method, "counting-v1");
    EXPECT_FALSE(review.findings[0].elevated);
    EXPECT_EQ(review.findings[1].method, "logistic-v1");
    EXPECT_TRUE(review.findings[1].elevated);
}

// With the user at the keyboard (or no idle time known) the worker never trains.
TEST_F(TrainerRoad, NoTrainingWhileTheUserIsBusy) {
    probe->set_idle(std::nullopt);
    models->marqo_score = 0.3F;
    for (int n = 0; n < 25; ++n) {
        const std::string image = scattered_picture(static_cast<std::uint32_t>(300 + n));
        models->exposed = n >= 15;
        classify(n, image);
        correct(n, image, n < 15 ? "block" : "fine");
    }
    observe::CaptureSink events;
    workers = start_daemon_workers(nullptr, daemon.personalization);
    while (events.count("trainer.pass") < 3) std::this_thread::sleep_for(1ms);
    signal_daemon_shutdown(workers, *clock, nullptr);
    EXPECT_GE(probe->idle_reads(), 3);
    EXPECT_EQ(events.count("trainer.applied"), 0U);
    for (const observe::Record& record : events.records()) {
        if (record.event == "trainer.pass") {
            EXPECT_EQ(record.fields.at("outcome").as_text(), "not_due");
        }
    }
    auto active = store::active_preference_model_id(*daemon.store, "local-default");
    ASSERT_TRUE(active.has_value());
    EXPECT_FALSE(active->has_value());
}

}  // namespace
}  // namespace tamsel::api
