/*
 * Gives each test a database of its own, so nothing carries over from one test to the next. SetUp
 * opens the store and records the one picture that all feedback names. Storing a model and
 * activating it are separate steps, so a test can damage a stored model, or let another writer
 * activate it, in between. The helpers that return a value record a failed store call as a test
 * failure and hand back an empty value, so the calling test goes on.
 */
#pragma once
// A real store in a temporary folder for the personalization tests: a clock the test moves (shared
// by the store and the service), ids that count up, a probe the test sets, and helpers that record
// feedback the way the local service does.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tamsel/domain/testing/digests.hpp"
#include "tamsel/domain/feature.hpp"
#include "tamsel/personalization/logistic.hpp"
#include "tamsel/platform/testing/fake_clock.hpp"
#include "tamsel/platform/testing/fake_ids.hpp"
#include "tamsel/platform/testing/fake_system_probe.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"
#include "tamsel/domain/profile.hpp"
#include "tamsel/store/feedback.hpp"
#include "tamsel/store/media.hpp"
#include "tamsel/store/preferences.hpp"
#include "tamsel/store/store.hpp"

namespace tamsel::personalization::testing {

using namespace std::chrono_literals;
using domain::Feature;
using domain::FeatureSet;

inline const domain::Sha256Digest k_picture_sha = domain::testing::hex_digest(std::string(64, 'a'));

class StoreTest : public ::testing::Test {
protected:
    // The store can be built only once the pool is open, which is why the member is optional. A
    // failed ASSERT here is fatal, and gtest then skips the test body, so no test reaches an empty
    // store.
    void SetUp() override {
        auto pool = store::open_store(m_folder.file(store::k_database_file_name), store::StoreOptions{});
        ASSERT_TRUE(pool.has_value()) << store::to_string(pool.error());
        store.emplace(std::move(*pool), clock, std::make_shared<platform::testing::SequentialIds>());
        auto asset = store::record_media_asset(*store, {k_picture_sha, 1000, {}, {}, {}});
        ASSERT_TRUE(asset.has_value()) << store::to_string(asset.error());
    }

    std::string path() const { return m_folder.file(store::k_database_file_name); }

    // One hide (`hidden`) or fine of a picture with these features; returns the event id.
    std::string give_feedback(bool hidden, const FeatureSet& features) {
        store::FeedbackSubject subject;
        subject.media_sha256 = k_picture_sha;
        subject.media_url = "https://img.example/p.jpg";
        subject.page_url = "https://site.example/post";
        subject.features = features;
        store::FeedbackInput input;
        if (hidden)
            input.action = store::BlockFeedback{std::move(subject), std::nullopt};
        else
            input.action = store::FineFeedback{std::move(subject)};
        input.profile_id = std::string(domain::default_profile_id());
        // Each call gets a new key, so the same feedback given 15 times is recorded as 15 events
        // and not taken for a retry of the first.
        input.idempotency_key = fmt::format("key-{}", ++m_keys);
        auto outcome = store::record_feedback(*store, input);
        EXPECT_TRUE(outcome.has_value()) << store::to_string(outcome.error());
        return outcome.has_value() ? outcome->event.event_id : std::string();
    }
    void give_feedback(int times, bool hidden, const FeatureSet& features) {
        for (int i = 0; i < times; ++i) give_feedback(hidden, features);
    }

    // A stored model of the default profile with these parameters; returns its id.
    std::string store_model(const json::Value& parameters) {
        // A model row names its dataset, so an empty one is stored first. That dataset also starts
        // the six-hour wait between passes, which a test that expects a pass afterwards has to let
        // go by.
        auto dataset =
            store::insert_training_dataset(*store, domain::default_profile_id(), "preference-dataset-v1", {});
        EXPECT_TRUE(dataset.has_value());
        // The parameters are stored as given: a threshold of 1 is accepted here and refused later,
        // when the model is read.
        store::NewPreferenceModel model{std::string(domain::default_profile_id()),
                                        dataset.has_value() ? dataset->dataset_id : std::string(),
                                        "batch-logistic-v1",
                                        "preference-model-v1",
                                        parameters,
                                        json::Value::object({})};
        auto stored = store::insert_preference_model(*store, model);
        EXPECT_TRUE(stored.has_value()) << store::to_string(stored.error());
        return stored.has_value() ? stored->model_id : std::string();
    }
    // The model must be one that logistic_model_to_value can convert, since its result is
    // dereferenced directly. Parameters outside the rules go through the overload above.
    std::string store_model(const LogisticModel& model) {
        return store_model(*logistic_model_to_value(model));
    }

    // `expected` is the model the caller believes to be active, nullopt for none. The views point
    // into the by-value parameters, which live until the call has returned.
    void activate(std::optional<std::string> expected, std::optional<std::string> id,
                  store::ActivationReason reason = store::ActivationReason::Promote) {
        std::optional<std::string_view> from;
        std::optional<std::string_view> to;
        if (expected) from = *expected;
        if (id) to = *id;
        auto done = store::activate_preference_model(*store, domain::default_profile_id(), from, to, reason);
        ASSERT_TRUE(done.has_value()) << store::to_string(done.error());
    }

    // The outer result tells whether the store call worked, the inner optional whether a model is
    // active. A nullopt without a recorded failure therefore means no active model.
    std::optional<std::string> active_id() {
        auto id = store::active_preference_model_id(*store, domain::default_profile_id());
        EXPECT_TRUE(id.has_value());
        return id.has_value() ? *id : std::nullopt;
    }
    std::vector<store::ModelActivation> activations() {
        auto history = store::model_activations_for_profile(*store, domain::default_profile_id());
        EXPECT_TRUE(history.has_value());
        return history.has_value() ? *history : std::vector<store::ModelActivation>{};
    }

    std::shared_ptr<platform::testing::FakeClock> clock =
        std::make_shared<platform::testing::FakeClock>(std::chrono::seconds(1'700'000'000));
    // 600 s idle and 5 % load meet both limits of the schedule (at least 300 s, under 20 %), so
    // the machine holds back no pass unless a test changes the probe.
    std::shared_ptr<platform::testing::FakeSystemProbe> probe =
        std::make_shared<platform::testing::FakeSystemProbe>(std::chrono::nanoseconds(600s), 5.0F);
    std::optional<store::Store> store;

private:
    platform::testing::TempFolder m_folder;
    int m_keys = 0;
};

// A model whose weights are all zero but these.
inline LogisticModel model_with(std::initializer_list<std::pair<Feature, double>> weights, double bias = 0.0,
                                double threshold = 0.5) {
    LogisticModel model;
    // The enum value is the index of the weight: BroadNsfw sits at 0 and SexualizedClothing at 5.
    // Reordering the enum would give stored weights to other features. A feature named twice keeps
    // its last weight.
    for (const auto& [feature, weight] : weights) model.weights[static_cast<std::size_t>(feature)] = weight;
    model.bias = bias;
    model.threshold = threshold;
    return model;
}

}  // namespace tamsel::personalization::testing
