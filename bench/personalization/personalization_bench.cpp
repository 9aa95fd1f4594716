// The preference model's training and the scrutiny review, each beside a baseline of the same run:
// training and evaluation against a plain loop doing the same arithmetic over prepared arrays, and
// a review on a warm cache against the one store read that every review must make.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "tamsel/bench/ratio_reporter.hpp"
#include "tamsel/personalization/scrutiny.hpp"
#include "tamsel/personalization/trainer.hpp"
#include "tamsel/platform/testing/fake_clock.hpp"
#include "tamsel/platform/testing/fake_ids.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"
#include "tamsel/domain/profile.hpp"

namespace {

using namespace tamsel;
using personalization::ExampleLabel;
using personalization::TrainingExample;

constexpr std::size_t k_examples = 10'000;
constexpr std::size_t k_features = domain::kFeatureCount;

// A repeatable mix of feature sets; sets with sexual activity or exposure are mostly rejected.
const personalization::HoldoutSplit& split() {
    static const personalization::HoldoutSplit cached = [] {
        std::vector<TrainingExample> examples;
        std::uint64_t state = 42;
        for (std::size_t i = 0; i < k_examples; ++i) {
            // A linear congruential step that wraps modulo 2^64. With the fixed start value, each
            // run yields the same examples.
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            domain::FeatureSet features;
            for (std::size_t f = 0; f < k_features; ++f) {
                // Each feature reads its own three bits and is set for the values 0 and 1, so in
                // about a quarter of the examples. Feature 4, for instance, reads bits 32 to 34. A
                // shift is defined only below 64, which holds up to f = 14.
                if (((state >> (20 + 3 * f)) & 7U) < 2U) features.insert(static_cast<domain::Feature>(f));
            }
            if (!personalization::is_informative(features)) features.insert(domain::Feature::BroadNsfw);
            const bool explicit_ = features.contains(domain::Feature::SexualActivity) ||
                                   features.contains(domain::Feature::ExplicitAnatomicalExposure);
            // True for about one example in eight. It reverses the label, so that the classes
            // cannot be separated perfectly: an explicit set with flip true gives true != true,
            // hence Accepted, and a harmless one becomes Rejected.
            const bool flip = ((state >> 60) & 7U) == 0U;
            const bool rejected = explicit_ != flip;
            examples.push_back({{}, rejected ? ExampleLabel::Rejected : ExampleLabel::Accepted, features});
        }
        const personalization::TrainerConfig config;
        // The split works on the prepared list, so preparation has to come first, and both steps
        // take the same config.
        auto sorted = personalization::prepare_examples(examples, config);
        auto result = personalization::split_examples(sorted, config);
        if (!result) std::abort();
        return std::move(*result);
    }();
    return cached;
}

// Fits a new model in each iteration and scores it on the holdout, both inside the timed loop. The
// callback passed to the fit always answers false.
void BM_FitAndEvaluate(benchmark::State& state) {
    const auto& data = split();
    const personalization::TrainerConfig config;
    for (auto _ : state) {
        auto model = personalization::fit_logistic(data.training, config, [] { return false; });
        auto tally = personalization::evaluate_model(*model, data.holdout);
        benchmark::DoNotOptimize(tally);
    }
    state.counters["examples"] = static_cast<double>(data.training.size() + data.holdout.size());
}

// The same gradient descent and holdout tally written as one plain loop over prepared rows.
void BM_PlainLoopBaseline(benchmark::State& state) {
    const auto& data = split();
    const personalization::TrainerConfig config;
    // Turns each example into a row with 0 or 1 per feature and the label in one extra last
    // column: features 0 and 2 with a rejected label give 1, 0, 1, zeros, and a final 1. This
    // happens before the timed loop, so the baseline pays only for arithmetic.
    auto rows_of = [](const std::vector<TrainingExample>& examples) {
        std::vector<std::array<double, k_features + 1>> rows;
        for (const TrainingExample& e : examples) {
            std::array<double, k_features + 1> row{};
            for (domain::Feature f : e.features) row[static_cast<std::size_t>(f)] = 1.0;
            row[k_features] = e.label == ExampleLabel::Rejected ? 1.0 : 0.0;
            rows.push_back(row);
        }
        return rows;
    };
    const auto training = rows_of(data.training);
    const auto holdout = rows_of(data.holdout);
    // Both branches compute the same function, but exp gets only arguments of zero or below and
    // cannot overflow. For z = -2, e is about 0.135 and the result 0.135 / 1.135, about 0.119.
    auto sigmoid = [](double z) {
        if (z >= 0.0) return 1.0 / (1.0 + std::exp(-z));
        const double e = std::exp(z);
        return e / (e + 1.0);
    };
    for (auto _ : state) {
        // Weights and bias restart at zero in each iteration, so every iteration repeats the full
        // training.
        std::array<double, k_features> w{};
        double b = 0.0;
        const auto n = static_cast<double>(training.size());
        for (std::uint32_t epoch = 0; epoch < config.epochs; ++epoch) {
            // Full-batch descent: the gradient is summed over all rows while the weights stand
            // still, and the weights move once per epoch.
            std::array<double, k_features> g{};
            double gb = 0.0;
            for (const auto& row : training) {
                double z = b;
                for (std::size_t i = 0; i < k_features; ++i) z = std::fma(row[i], w[i], z);
                // Prediction minus label. In the first epoch z is 0 and the prediction 0.5, so a
                // rejected row gives -0.5 and an accepted one 0.5.
                const double r = sigmoid(z) - row[k_features];
                for (std::size_t i = 0; i < k_features; ++i) g[i] += row[i] * r;
                gb += r;
            }
            // Dividing by n makes the step independent of the number of examples. The l2 term
            // shrinks the weights only; the bias below is updated without it.
            for (std::size_t i = 0; i < k_features; ++i)
                w[i] -= (config.l2 * w[i] + g[i] / n) * config.learning_rate;
            b -= (gb / n) * config.learning_rate;
        }
        std::uint64_t correct = 0;
        for (const auto& row : holdout) {
            double z = b;
            bool informative = false;
            for (std::size_t i = 0; i < k_features; ++i) {
                z = std::fma(row[i], w[i], z);
                // The last feature is left out: a row that has only this one is not informative,
                // and then counts as not elevated whatever its score.
                informative = informative || (i + 1 < k_features && row[i] != 0.0);
            }
            const bool elevated = informative && sigmoid(z) >= config.threshold;
            // A row is correct when elevated agrees with rejected, so an uninformative row counts
            // as correct exactly when its label is Accepted.
            correct += elevated == (row[k_features] == 1.0) ? 1 : 0;
        }
        benchmark::DoNotOptimize(correct);
    }
}

// A real store file with counters and an active model, and a warm cache over it.
struct ReviewFixture {
    // The steps depend on each other: the model names the dataset's id, activation needs the
    // stored model's id, and the review at the end needs an active model. A failed store,
    // activation or review aborts instead of timing a half-built fixture.
    ReviewFixture() {
        auto pool = store::open_store(folder.file(store::k_database_file_name), store::StoreOptions{});
        if (!pool) std::abort();
        db.emplace(std::move(*pool),
                   std::make_shared<platform::testing::FakeClock>(std::chrono::seconds(1'700'000'000)),
                   std::make_shared<platform::testing::SequentialIds>());
        const auto profile = domain::default_profile_id();
        auto dataset = store::insert_training_dataset(*db, profile, "preference-dataset-v1", {});
        personalization::LogisticModel model;
        // By the logistic formula of the plain loop, feature 0 alone gives z = 0.5 and about 0.62;
        // no feature at all gives z = -1 and about 0.27.
        model.weights[0] = 1.5;
        model.bias = -1.0;
        auto stored = store::insert_preference_model(
            *db, {std::string(profile), dataset->dataset_id, "batch-logistic-v1", "preference-model-v1",
                  *personalization::logistic_model_to_value(model), json::Value::object({})});
        if (!stored || !store::activate_preference_model(*db, profile, std::nullopt, stored->model_id,
                                                         store::ActivationReason::Promote))
            std::abort();
        stages.push_back({domain::Stage::Marqo, {domain::Ran{{domain::MarqoReading{0.3F}}}}});
        domain::TextReading text;
        text.features = {domain::Feature::SuggestiveActs};
        stages.push_back({domain::Stage::Text, {domain::Ran{{text}}}});
        // The first review runs here, outside any timing, with the same store, cache and stages
        // that the benchmark uses later. Without it, the first timed review would meet a cold
        // cache.
        if (!personalization::scrutiny_port_review(*db, cache, stages)) std::abort();
    }

    // Members are destroyed in reverse order, so the folder has to stand before the store whose
    // file it contains.
    platform::testing::TempFolder folder;
    std::optional<store::Store> db;
    personalization::ScrutinyCache cache;
    std::vector<domain::StageRecord> stages;
};

// Built by whichever benchmark asks first and kept until the program ends. The callers fetch it
// before their loops, so setup is not timed, and both measure the same store.
ReviewFixture& review_fixture() {
    static ReviewFixture fixture;
    return fixture;
}

void BM_ScrutinyReviewWarm(benchmark::State& state) {
    auto& f = review_fixture();
    for (auto _ : state) {
        auto review = personalization::scrutiny_port_review(*f.db, f.cache, f.stages);
        benchmark::DoNotOptimize(review);
    }
}

// The one read every review makes: the preference revision and the active model id.
void BM_VersionReadBaseline(benchmark::State& state) {
    auto& f = review_fixture();
    const auto profile = domain::default_profile_id();
    for (auto _ : state) {
        auto version = store::preference_version_for_profile(*f.db, profile);
        benchmark::DoNotOptimize(version);
    }
}

}  // namespace

// A fixed iteration count becomes part of the benchmark's name, as "/iterations:5". The ratio
// table in main spells these names out, so change the two together.
BENCHMARK(BM_FitAndEvaluate)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PlainLoopBaseline)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ScrutinyReviewWarm)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VersionReadBaseline)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    const std::vector<tamsel::bench::Ratio> ratios{
        {"fit_logistic + evaluation / plain loop, 10,000 x 500", "BM_FitAndEvaluate/iterations:5",
         "BM_PlainLoopBaseline/iterations:5", 1.2},
        {"scrutiny review (warm cache) / its store read", "BM_ScrutinyReviewWarm", "BM_VersionReadBaseline",
         0},
    };
    return tamsel::bench::run_with_ratios(argc, argv, ratios);
}
