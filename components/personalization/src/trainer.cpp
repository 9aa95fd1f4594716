/*
 * Trains a logistic model on labelled feedback and measures whether it may replace the active one.
 * Examples are capped, filtered and sorted, then split per class into holdout and training parts;
 * the model is fitted on the training part and judged on the holdout. The active model, if given,
 * is judged on the same holdout so that the two can be compared example by example. The shuffle is
 * seeded from the config, which makes a run repeatable. Too few examples or a cancellation ends
 * the run, while a failed gate is only recorded in the report.
 */
#include "tamsel/personalization/trainer.hpp"

#include <algorithm>
#include <utility>

#include "features.hpp"

namespace tamsel::personalization {
namespace {

// One training example as the epochs read it: the indicator vector and the target.
struct Row {
    // One slot for each feature; a target of 1 means rejected and 0 means accepted, so a high
    // score predicts rejection.
    std::array<double, domain::kFeatureCount> x;
    double y;
};

std::vector<Row> rows_of(std::span<const TrainingExample> training) {
    std::vector<Row> rows;
    rows.reserve(training.size());
    for (const TrainingExample& example : training) {
        rows.push_back({indicators(feature_mask(example.features)),
                        example.label == ExampleLabel::Rejected ? 1.0 : 0.0});
    }
    return rows;
}

// An empty class yields 0 instead of a division by zero. For recall that is the worst value, for
// the false positive rate the best.
double share(std::uint64_t part, std::uint64_t whole) {
    return whole == 0 ? 0.0 : static_cast<double>(part) / static_cast<double>(whole);
}

}  // namespace

// The state advances by a fixed odd step and the output is a mixed copy of it; unsigned wraparound
// is intended. Changing a constant or a shift changes the splits produced from a given seed.
std::uint64_t SplitMix64::next() noexcept {
    m_state += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = m_state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// Uses the same informative filter as prepare_examples but not its cap, so these counts can exceed
// the number of examples actually trained on.
InformativeCounts informative_counts(std::span<const TrainingExample> examples) noexcept {
    InformativeCounts counts;
    for (const TrainingExample& example : examples) {
        if (!is_informative(example.features)) continue;
        if (example.label == ExampleLabel::Rejected)
            ++counts.rejected;
        else
            ++counts.accepted;
    }
    return counts;
}

bool example_less(const TrainingExample& a, const TrainingExample& b) noexcept {
    if (a.label != b.label) return a.label < b.label;
    // std::set compares as ascending sequences, a proper prefix first.
    return a.features < b.features;
}

std::vector<TrainingExample> prepare_examples(std::span<const TrainingExample> examples,
                                              const TrainerConfig& config) {
    // Keeps the tail of the input: 1200 examples with a cap of 1000 skip the first 200. The cap
    // comes before the informative filter, so fewer than the cap may remain.
    const std::size_t skip = examples.size() > config.max_examples
                                 ? examples.size() - static_cast<std::size_t>(config.max_examples)
                                 : 0;
    std::vector<TrainingExample> kept;
    for (const TrainingExample& example : examples.subspan(skip)) {
        if (is_informative(example.features)) kept.push_back(example);
    }
    std::stable_sort(kept.begin(), kept.end(), example_less);
    return kept;
}

Result<HoldoutSplit, TrainerStop> split_examples(std::span<const TrainingExample> sorted,
                                                 const TrainerConfig& config) {
    // Both classes draw from one generator, so the rejected group must stay first: its draws
    // determine where the accepted group's begin.
    SplitMix64 random(config.seed);
    HoldoutSplit split;
    for (ExampleLabel label : {ExampleLabel::Rejected, ExampleLabel::Accepted}) {
        std::vector<const TrainingExample*> group;
        for (const TrainingExample& example : sorted) {
            if (example.label == label) group.push_back(&example);
        }
        const std::uint64_t g = group.size();
        // Fisher-Yates shuffle from the end down. Stopping at 2 means a group of zero or one draws
        // no number and the modulus is never zero.
        for (std::uint64_t i = g; i >= 2; --i) {
            const std::uint64_t j = random.next() % i;
            std::swap(group[i - 1], group[j]);
        }
        // Rounds the holdout share up: 12 examples at 2000 basis points give (24000 + 9999) /
        // 10000 = 3. The configured minimum can then raise it.
        std::uint64_t h = (g * config.holdout_basis_points + 9999) / 10000;
        h = std::max(h, config.min_holdout_per_class);
        // At least one example of each class must be left for training: a holdout of 5 needs a
        // group of 6. An empty class fails here too.
        if (g < h + 1) return fail(TrainerStop::TooFewExamples);
        for (std::uint64_t i = 0; i < g; ++i) (i < h ? split.holdout : split.training).push_back(*group[i]);
    }
    return split;
}

Result<LogisticModel, TrainerStop> fit_logistic(std::span<const TrainingExample> training,
                                                const TrainerConfig& config, const CancelCheck& cancel) {
    // The gradients below are divided by the number of rows, which must not be zero.
    if (training.empty()) return fail(TrainerStop::TooFewExamples);
    const std::vector<Row> rows = rows_of(training);
    const auto n = static_cast<double>(rows.size());
    LogisticModel model;
    model.threshold = config.threshold;
    for (std::uint32_t epoch = 0; epoch < config.epochs; ++epoch) {
        // Polled once per epoch, so a cancellation takes effect after at most one sweep over the
        // rows. An empty callback means the fit cannot be cancelled.
        if (cancel && cancel()) return fail(TrainerStop::Interrupted);
        std::array<double, domain::kFeatureCount> g{};
        double gb = 0.0;
        for (const Row& row : rows) {
            // Prediction minus target: a rejected example scored 0.7 gives -0.3, which pushes the
            // weights of its features up. Weights stay fixed during the sweep and change only
            // after all rows have been summed.
            const double r = sigmoid(linear_score(model.weights, model.bias, row.x.data())) - row.y;
            for (std::size_t i = 0; i < g.size(); ++i) g[i] += row.x[i] * r;
            gb += r;
        }
        for (std::size_t i = 0; i < g.size(); ++i) {
            // Gradient step with an L2 pull towards zero. Weight 1.0, l2 0.01, mean gradient 0.2
            // and rate 0.5 give 1.0 - 0.21 * 0.5 = 0.895.
            model.weights[i] -= (config.l2 * model.weights[i] + g[i] / n) * config.learning_rate;
        }
        // The bias is left out of the L2 penalty.
        model.bias -= (gb / n) * config.learning_rate;
    }
    return model;
}

// Elevated is the right answer for a rejected example and the wrong one for an accepted example.
// The correct list follows holdout order, which apply_gates needs to compare two tallies by
// position.
EvaluationTally evaluate_model(const LogisticModel& model, std::span<const TrainingExample> holdout) {
    EvaluationTally tally;
    tally.correct.reserve(holdout.size());
    for (const TrainingExample& example : holdout) {
        const bool elevated = logistic_elevated(model, example.features);
        if (example.label == ExampleLabel::Rejected) {
            ++tally.rejected;
            tally.rejected_elevated += elevated ? 1 : 0;
            tally.correct.push_back(elevated);
        } else {
            ++tally.accepted;
            tally.accepted_elevated += elevated ? 1 : 0;
            tally.correct.push_back(!elevated);
        }
    }
    return tally;
}

GateReport apply_gates(const EvaluationTally& candidate, const EvaluationTally* active,
                       const GateConfig& gates) {
    GateReport report;
    report.evaluation_rejected = candidate.rejected;
    report.evaluation_accepted = candidate.accepted;
    report.rejected_recall = share(candidate.rejected_elevated, candidate.rejected);
    report.accepted_false_positive_rate = share(candidate.accepted_elevated, candidate.accepted);
    // Failed gates accumulate, so one report can name several. A value exactly on a limit passes.
    if (candidate.rejected < gates.min_evaluation_per_class ||
        candidate.accepted < gates.min_evaluation_per_class)
        report.failures.emplace_back(EvaluationTooSmall{candidate.rejected, candidate.accepted});
    if (gates.min_rejected_recall > report.rejected_recall)
        report.failures.emplace_back(RejectedRecallTooLow{report.rejected_recall, gates.min_rejected_recall});
    if (report.accepted_false_positive_rate > gates.max_accepted_false_positive_rate) {
        report.failures.emplace_back(AcceptedFalsePositivesTooHigh{report.accepted_false_positive_rate,
                                                                   gates.max_accepted_false_positive_rate});
    }
    // A regression is an example the active model got right and the candidate gets wrong; gains
    // elsewhere do not offset it. Right, right, wrong against right, wrong, right is one
    // regression, although both have two correct. Without an active model this gate is skipped.
    if (active != nullptr) {
        const std::size_t common = std::min(active->correct.size(), candidate.correct.size());
        std::uint64_t regressions = 0;
        for (std::size_t i = 0; i < common; ++i)
            regressions += active->correct[i] && !candidate.correct[i] ? 1 : 0;
        report.regressions = regressions;
        if (regressions > gates.max_regressions)
            report.failures.emplace_back(RegressedAgainstActive{regressions, gates.max_regressions});
    }
    return report;
}

Result<TrainingRun, TrainerStop> train_and_evaluate(std::span<const TrainingExample> examples,
                                                    const LogisticModel* active, const TrainerConfig& config,
                                                    const GateConfig& gates, const CancelCheck& cancel) {
    const std::vector<TrainingExample> sorted = prepare_examples(examples, config);
    HoldoutSplit split = TAMSEL_TRY(split_examples(sorted, config));
    LogisticModel model = TAMSEL_TRY(fit_logistic(split.training, config, cancel));
    // The fit does not poll after its last epoch, so a stop arriving then is noticed here, before
    // the evaluation.
    if (cancel && cancel()) return fail(TrainerStop::Interrupted);
    const EvaluationTally candidate = evaluate_model(model, split.holdout);
    std::optional<EvaluationTally> current;
    if (active != nullptr) current = evaluate_model(*active, split.holdout);
    TrainingRun run;
    run.model = model;
    run.report = apply_gates(candidate, current ? &*current : nullptr, gates);
    run.train_examples = split.training.size();
    run.evaluation_examples = split.holdout.size();
    return run;
}

}  // namespace tamsel::personalization
