#pragma once
// Training the preference model from the user's feedback: the most recent examples, the
// informative ones among them, sorted and split by a seeded shuffle into a training list and a
// holdout per label; full-batch gradient descent with an L2 penalty on the weights; the candidate
// (and the model now active, if any) tallied on the holdout; and the gates a candidate must pass
// before it may replace the active model. Deterministic and free of I/O: the same examples, in
// any order, give the same split and the same model bit for bit. The only outside contact is the
// cancel check, called on the caller's thread before every epoch and once after training.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "tamsel/core/result.hpp"
#include "tamsel/core/words.hpp"
#include "tamsel/json/value.hpp"
#include "tamsel/personalization/logistic.hpp"
#include "tamsel/store/preferences.hpp"

namespace tamsel::personalization {

// A block is a rejected example, a fine an accepted one; the event id plays no part in training.
using store::ExampleLabel;
using store::TrainingExample;

struct TrainerConfig {
    std::uint64_t seed = 24301;  // of the split's generator
    std::uint64_t min_holdout_per_class = 2;
    double learning_rate = 0.1;
    double l2 = 0.01;  // on the weights, not on the bias
    double threshold = 0.5;
    std::uint64_t max_examples = 10000;         // only the most recent are used
    std::uint32_t holdout_basis_points = 2000;  // holdout share in 1/10000
    std::uint32_t epochs = 500;

    bool operator==(const TrainerConfig&) const = default;
};

struct GateConfig {
    std::uint64_t min_evaluation_per_class = 2;
    double min_rejected_recall = 0.8;
    double max_accepted_false_positive_rate = 0.1;
    std::uint64_t max_regressions = 0;

    bool operator==(const GateConfig&) const = default;
};

// The splitter's generator (SplitMix64, wrapping 64-bit arithmetic).
class SplitMix64 {
public:
    explicit SplitMix64(std::uint64_t seed) noexcept : m_state(seed) {}
    std::uint64_t next() noexcept;

private:
    std::uint64_t m_state;
};

// True when training is to stop now.
using CancelCheck = std::function<bool()>;

enum class TrainerStop : std::uint8_t { TooFewExamples = 0, Interrupted = 1 };
constexpr auto enum_words(core::WordsOf<TrainerStop>) {
    return core::word_table<TrainerStop>("too_few_examples", "interrupted");
}

struct InformativeCounts {
    std::uint64_t rejected = 0;
    std::uint64_t accepted = 0;
    bool operator==(const InformativeCounts&) const = default;
};

// Over all examples given, the informative ones per label.
[[nodiscard]] InformativeCounts informative_counts(std::span<const TrainingExample> examples) noexcept;

// Rejected before accepted, then by feature set compared as ascending index sequences (a proper
// prefix first).
[[nodiscard]] bool example_less(const TrainingExample& a, const TrainingExample& b) noexcept;

// The `max_examples` most recent of `examples` (oldest first), the informative ones among them,
// sorted stably by `example_less`.
[[nodiscard]] std::vector<TrainingExample> prepare_examples(std::span<const TrainingExample> examples,
                                                            const TrainerConfig& config);

struct HoldoutSplit {
    std::vector<TrainingExample> training;  // rejected first, then accepted
    std::vector<TrainingExample> holdout;   // the same
};

// Per label (rejected, then accepted, one generator for both): a Fisher-Yates shuffle, then a
// holdout of ceil(share) but at least `min_holdout_per_class`; too few examples when a label would
// leave none for training.
[[nodiscard]] Result<HoldoutSplit, TrainerStop> split_examples(std::span<const TrainingExample> sorted,
                                                               const TrainerConfig& config);

// `epochs` full passes of gradient descent from zero weights; the model gets the config's threshold.
[[nodiscard]] Result<LogisticModel, TrainerStop> fit_logistic(std::span<const TrainingExample> training,
                                                              const TrainerConfig& config,
                                                              const CancelCheck& cancel);

// One model over the holdout list.
struct EvaluationTally {
    std::vector<bool> correct;  // per holdout example: a rejected one elevated, an accepted one not
    std::uint64_t rejected = 0;
    std::uint64_t accepted = 0;
    std::uint64_t rejected_elevated = 0;
    std::uint64_t accepted_elevated = 0;

    bool operator==(const EvaluationTally&) const = default;
};

[[nodiscard]] EvaluationTally evaluate_model(const LogisticModel& model,
                                             std::span<const TrainingExample> holdout);

enum class Gate : std::uint8_t {
    EvaluationTooSmall = 0,
    RejectedRecallTooLow = 1,
    AcceptedFalsePositivesTooHigh = 2,
    RegressedAgainstActive = 3,
};
constexpr auto enum_words(core::WordsOf<Gate>) {
    return core::word_table<Gate>("evaluation_too_small", "rejected_recall_too_low",
                                  "accepted_false_positives_too_high", "regressed_against_active");
}

struct EvaluationTooSmall {
    std::uint64_t rejected = 0;
    std::uint64_t accepted = 0;
    bool operator==(const EvaluationTooSmall&) const = default;
};
struct RejectedRecallTooLow {
    double actual = 0.0;
    double required = 0.0;
    bool operator==(const RejectedRecallTooLow&) const = default;
};
struct AcceptedFalsePositivesTooHigh {
    double actual = 0.0;
    double allowed = 0.0;
    bool operator==(const AcceptedFalsePositivesTooHigh&) const = default;
};
struct RegressedAgainstActive {
    std::uint64_t regressions = 0;
    std::uint64_t allowed = 0;
    bool operator==(const RegressedAgainstActive&) const = default;
};

// Alternatives in `Gate` order.
using GateFailure = std::variant<EvaluationTooSmall, RejectedRecallTooLow, AcceptedFalsePositivesTooHigh,
                                 RegressedAgainstActive>;

[[nodiscard]] inline Gate gate_of(const GateFailure& failure) noexcept {
    return static_cast<Gate>(failure.index());
}

struct GateReport {
    double rejected_recall = 0.0;
    double accepted_false_positive_rate = 0.0;
    std::uint64_t evaluation_rejected = 0;
    std::uint64_t evaluation_accepted = 0;
    std::optional<std::uint64_t> regressions;  // present exactly when an active model was tallied
    std::vector<GateFailure> failures;         // in gate order; none: the candidate passed

    [[nodiscard]] bool passed() const noexcept { return failures.empty(); }
    bool operator==(const GateReport&) const = default;
};

// The four gates in order over the candidate's tally, the last only when the active model's
// tally is given.
[[nodiscard]] GateReport apply_gates(const EvaluationTally& candidate, const EvaluationTally* active,
                                     const GateConfig& gates);

struct TrainingRun {
    LogisticModel model;
    GateReport report;
    std::uint64_t train_examples = 0;
    std::uint64_t evaluation_examples = 0;

    bool operator==(const TrainingRun&) const = default;
};

// Prepare, split, fit, check `cancel` once more, tally the candidate (and `active`, when given) on
// the holdout and apply the gates. `examples` are all the user's examples, oldest first.
[[nodiscard]] Result<TrainingRun, TrainerStop> train_and_evaluate(std::span<const TrainingExample> examples,
                                                                  const LogisticModel* active,
                                                                  const TrainerConfig& config,
                                                                  const GateConfig& gates,
                                                                  const CancelCheck& cancel);

// The documents written into a stored model's metrics, members in byte order of their names:
// {"accepted_false_positive_rate","evaluation_accepted","evaluation_rejected","failures",
// "regressions" (null without an active model),"rejected_recall"}; a failure carries "gate" and
// its two members.
[[nodiscard]] json::Value gate_report_to_value(const GateReport& report);
[[nodiscard]] json::Value gate_failure_to_value(const GateFailure& failure);

}  // namespace tamsel::personalization
