/*
 * Scores feature sets with the logistic model and converts the model to and from JSON values. A
 * feature set becomes a bit mask, then a 0/1 vector, then a weighted sum that the sigmoid maps to
 * a score. Loading first checks the shape through the record schema and then the range of the
 * parameters, with a separate error kind for each.
 */
#include "tamsel/personalization/logistic.hpp"

#include <fmt/format.h>

#include <cmath>
#include <utility>
#include <vector>

#include "features.hpp"
#include "tamsel/json/reader.hpp"
#include "tamsel/json/schema.hpp"

namespace tamsel::personalization {
namespace {

constexpr std::string_view k_record_name = "LogisticModel";
// Must equal the number of members listed in json_record, since the length check in
// logistic_model_from_value relies on it.
constexpr std::size_t k_record_members = 3;

json::Value number(double v) { return json::Value::number(json::Number::of_f64(v)); }

// The weights as exactly ten numbers, each integer or float.
Result<void, json::Error> read_weights(json::Reader& reader, LogisticModel& model) {
    TAMSEL_TRY(reader.begin_array());
    std::size_t count = 0;
    for (;;) {
        const bool more = TAMSEL_TRY(reader.next_item());
        if (!more) break;
        const double weight = TAMSEL_TRY(reader.read_f64());
        // Items past the last weight are read and counted but not stored, so the write stays in
        // bounds and the error can give the real length: twelve numbers report "invalid length
        // 12".
        if (count < model.weights.size()) model.weights[count] = weight;
        ++count;
    }
    if (count != model.weights.size()) {
        return fail(reader.error(
            json::Code::InvalidLength,
            fmt::format("invalid length {}, expected an array of {} numbers", count, model.weights.size())));
    }
    return {};
}

void write_weights(json::Writer& writer, const LogisticModel& model) {
    writer.begin_array();
    for (double w : model.weights) writer.f64(w);
    writer.end_array();
}

}  // namespace

// logistic_model_to_value builds its object by hand and does not use this schema, so a member
// added or renamed here must change there too.
constexpr auto json_record(json::Tag<LogisticModel>) {
    return json::record<LogisticModel>(
        k_record_name, json::custom<LogisticModel>("weights", read_weights, write_weights),
        json::member("bias", &LogisticModel::bias), json::member("threshold", &LogisticModel::threshold));
}

bool is_informative(const domain::FeatureSet& features) noexcept {
    return informative(feature_mask(features));
}

// Applies no informative check: an empty set scores the sigmoid of the bias alone, 0.5 for a bias
// of 0.
double logistic_score(const LogisticModel& model, const domain::FeatureSet& features) noexcept {
    return sigmoid(linear_score(model, indicators(feature_mask(features))));
}

bool logistic_elevated(const LogisticModel& model, const domain::FeatureSet& features) noexcept {
    const FeatureMask mask = feature_mask(features);
    // Without an informative feature the answer is false however high the bias. A score equal to
    // the threshold elevates: zero weights and bias give 0.5, which meets a threshold of 0.5.
    return informative(mask) && sigmoid(linear_score(model, indicators(mask))) >= model.threshold;
}

std::string to_string(const ModelLoadError& error) {
    switch (error.kind) {
        case ModelLoadErrorKind::NotAModel:
            return fmt::format("the stored model is not a preference model: {}", error.reader_message);
        case ModelLoadErrorKind::UnusableParameter:
            break;
    }
    return "the stored model has a parameter that is not usable";
}

Result<json::Value, std::string> logistic_model_to_value(const LogisticModel& model) {
    bool finite = std::isfinite(model.bias) && std::isfinite(model.threshold);
    std::vector<json::Value> weights;
    weights.reserve(model.weights.size());
    for (double w : model.weights) {
        finite = finite && std::isfinite(w);
        weights.push_back(number(w));
    }
    if (!finite) return fail(std::string("a model parameter is not a finite number"));
    std::vector<json::Member> members;
    members.push_back({"bias", number(model.bias)});
    members.push_back({"threshold", number(model.threshold)});
    members.push_back({"weights", json::Value::array(std::move(weights))});
    return json::Value::object(std::move(members));
}

Result<LogisticModel, ModelLoadError> logistic_model_from_value(const json::Value& value) {
    auto not_a_model = [](std::string message) {
        return fail(ModelLoadError{ModelLoadErrorKind::NotAModel, std::move(message)});
    };
    // Any other length of the array form is an invalid length, a longer one included.
    if (value.kind() == json::Kind::Array && value.items().size() != k_record_members) {
        return not_a_model(fmt::format("invalid length {}, expected struct {} with {} elements",
                                       value.items().size(), k_record_name, k_record_members));
    }
    auto read = json::read_held<LogisticModel>(value, json::Position{});
    if (!read) return not_a_model(std::move(read.error().message));
    const LogisticModel& model = *read;
    // Both threshold comparisons are false for NaN, so it needs no separate finiteness test; the
    // bounds 0 and 1 themselves are refused.
    bool usable = std::isfinite(model.bias) && model.threshold > 0.0 && model.threshold < 1.0;
    for (double w : model.weights) usable = usable && std::isfinite(w);
    if (!usable) return fail(ModelLoadError{ModelLoadErrorKind::UnusableParameter, {}});
    return std::move(*read);
}

}  // namespace tamsel::personalization
