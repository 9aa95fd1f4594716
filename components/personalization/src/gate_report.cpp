/*
 * Renders gate results as JSON values for a stored model's metrics. The report's function builds
 * the outer object and calls the failure function for each entry, so the array keeps the order of
 * the report. Nothing here sorts members: the order written in each initializer is the order
 * handed to the JSON value.
 */
#include <string>
#include <utility>
#include <vector>

#include "tamsel/personalization/trainer.hpp"

namespace tamsel::personalization {
namespace {

json::Value f64(double v) { return json::Value::number(json::Number::of_f64(v)); }
json::Value u64(std::uint64_t v) { return json::Value::number(json::Number::of_u64(v)); }
// The word follows from the variant's index, so the alternatives of GateFailure and the values of
// Gate must stay in step; index 1, for example, gives "rejected_recall_too_low".
json::Value gate_word(const GateFailure& failure) {
    return json::Value::string(std::string(core::word(gate_of(failure))));
}

// Members are listed in byte order of their names.
json::Value object(std::vector<json::Member> members) { return json::Value::object(std::move(members)); }

}  // namespace

// The visitor holds the whole variant beside the alternative it is called with, because the gate
// word needs the variant's index. An alternative without an overload here does not compile.
json::Value gate_failure_to_value(const GateFailure& failure) {
    struct Visit {
        const GateFailure& failure;
        json::Value operator()(const EvaluationTooSmall& f) const {
            return object(
                {{"accepted", u64(f.accepted)}, {"gate", gate_word(failure)}, {"rejected", u64(f.rejected)}});
        }
        json::Value operator()(const RejectedRecallTooLow& f) const {
            return object(
                {{"actual", f64(f.actual)}, {"gate", gate_word(failure)}, {"required", f64(f.required)}});
        }
        json::Value operator()(const AcceptedFalsePositivesTooHigh& f) const {
            return object(
                {{"actual", f64(f.actual)}, {"allowed", f64(f.allowed)}, {"gate", gate_word(failure)}});
        }
        json::Value operator()(const RegressedAgainstActive& f) const {
            return object({{"allowed", u64(f.allowed)},
                           {"gate", gate_word(failure)},
                           {"regressions", u64(f.regressions)}});
        }
    };
    return std::visit(Visit{failure}, failure);
}

json::Value gate_report_to_value(const GateReport& report) {
    std::vector<json::Value> failures;
    failures.reserve(report.failures.size());
    for (const GateFailure& failure : report.failures) failures.push_back(gate_failure_to_value(failure));
    // Absent regressions become null, which keeps a count of zero distinct from no comparison.
    return object({
        {"accepted_false_positive_rate", f64(report.accepted_false_positive_rate)},
        {"evaluation_accepted", u64(report.evaluation_accepted)},
        {"evaluation_rejected", u64(report.evaluation_rejected)},
        {"failures", json::Value::array(std::move(failures))},
        {"regressions", report.regressions ? u64(*report.regressions) : json::Value::null()},
        {"rejected_recall", f64(report.rejected_recall)},
    });
}

}  // namespace tamsel::personalization
