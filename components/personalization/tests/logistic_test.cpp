/*
 * Checks the logistic model from three sides: the score, the elevated decision and the stored JSON
 * form. Scores are compared with the plain sigmoid formula, and decisions are tested right at the
 * threshold. Written models are compared as exact text, so member order and number format are part
 * of the contract. Refused models are checked by their full message, which makes the wording part
 * of it too.
 */
#include "tamsel/personalization/logistic.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "store_fixture.hpp"
#include "tamsel/json/writer.hpp"

namespace tamsel::personalization {
namespace {

using domain::Feature;
using testing::model_with;

std::string text_of(const json::Value& value) {
    std::string out;
    json::Writer writer(out);
    json::write_value(writer, value);
    return out;
}

// Uses EXPECT because the fatal ASSERT macros cannot be used in a function that returns a value.
// Text that does not parse is recorded as a failure, and a default value is read in its place.
Result<LogisticModel, ModelLoadError> read_text(std::string_view text) {
    auto value = json::parse_value(text);
    EXPECT_TRUE(value.has_value()) << text;
    return logistic_model_from_value(value.has_value() ? *value : json::Value());
}

TEST(LogisticScore, AddsThePresentWeightsToTheBiasThroughAStableSigmoid) {
    const LogisticModel model =
        model_with({{Feature::BroadNsfw, 1.5}, {Feature::SexualActivity, -0.5}}, -1.0);
    struct Row {
        const char* name;
        domain::FeatureSet features;
        double z;
    };
    // The z column is the bias plus the weights present: -1.0 + 1.5 = 0.5 for one weight, and -1.0
    // + 1.5 - 0.5 = 0.0 for two. A feature whose weight is zero leaves the bias unchanged.
    const Row rows[] = {
        {"nothing present", {}, -1.0},
        {"one weight", {Feature::BroadNsfw}, 0.5},
        {"two weights", {Feature::BroadNsfw, Feature::SexualActivity}, 0.0},
        {"a feature without weight", {Feature::NonsexualContext}, -1.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_DOUBLE_EQ(logistic_score(model, row.features), 1.0 / (1.0 + std::exp(-row.z)));
    }
    // Far out on either side the score saturates instead of overflowing.
    EXPECT_EQ(logistic_score(model_with({}, 1000.0), {}), 1.0);
    // exp(-1000) is below the smallest double and becomes exactly zero, while exp(-700) is about
    // 1e-304 and still representable, so the next score must stay positive.
    EXPECT_EQ(logistic_score(model_with({}, -1000.0), {}), 0.0);
    EXPECT_GT(logistic_score(model_with({}, -700.0), {}), 0.0);
}

TEST(LogisticElevated, NeedsAnInformativeSetAndAScoreAtTheThreshold) {
    // The huge bias puts the score at 1, far above the tiny threshold, so only the rule about
    // informative sets can make the first two results false. Adding one other feature to
    // NonsexualContext is enough to satisfy it.
    const LogisticModel eager = model_with({}, 1e6, 0.000001);
    EXPECT_FALSE(logistic_elevated(eager, {}));
    EXPECT_FALSE(logistic_elevated(eager, {Feature::NonsexualContext}));
    EXPECT_TRUE(logistic_elevated(eager, {Feature::NonsexualContext, Feature::SuggestiveActs}));

    const LogisticModel even = model_with({}, 0.0, 0.5);  // every score is exactly 0.5
    // A score equal to the threshold is elevated. The bias of -1e-9 on the next line lowers the
    // score by about 2.5e-10, which must already be enough to fall short.
    EXPECT_TRUE(logistic_elevated(even, {Feature::BroadNsfw}));
    EXPECT_FALSE(logistic_elevated(model_with({}, -1e-9, 0.5), {Feature::BroadNsfw}));
}

TEST(LogisticParameters, WriteSortedMembersAndReadBack) {
    const LogisticModel model =
        model_with({{Feature::BroadNsfw, 1.25}, {Feature::NonsexualContext, -3.0}}, 0.1, 0.5);
    auto value = logistic_model_to_value(model);
    ASSERT_TRUE(value.has_value());
    // Weights are written by feature position, with BroadNsfw first and NonsexualContext last, and
    // zeros keep their decimal point. Reordering the features would give stored models a different
    // meaning.
    EXPECT_EQ(text_of(*value),
              R"({"bias":0.1,"threshold":0.5,"weights":[1.25,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,-3.0]})");
    EXPECT_EQ(logistic_model_from_value(*value), model);

    LogisticModel broken = model;
    // JSON has no notation for infinity, so one non-finite weight must make the whole write fail.
    broken.weights[4] = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(logistic_model_to_value(broken).has_value());
}

TEST(LogisticParameters, ReadTheObjectAndArrayForms) {
    const LogisticModel expected = model_with({{Feature::BroadNsfw, 2.0}}, 0.0, 0.5);
    struct Row {
        const char* name;
        const char* text;
    };
    // The array form depends on position: weights, bias, threshold. Both rows also check that
    // whole numbers are accepted where doubles are stored.
    const Row rows[] = {
        {"array form", "[[2,0,0,0,0,0,0,0,0,0],0,0.5]"},
        {"members in any order, others ignored",
         R"({"threshold":0.5,"note":"x","weights":[2.0,0,0,0,0,0,0,0,0,0],"bias":0})"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(read_text(row.text), expected);
    }
}

TEST(LogisticParameters, RefuseWhatIsNotAUsableModel) {
    // Two kinds of refusal are told apart: a model of the right shape holding a value that cannot
    // be used, and a document that does not have the shape at all, whose message goes on with the
    // detail.
    const std::string unusable = "the stored model has a parameter that is not usable";
    const std::string not_a_model = "the stored model is not a preference model: ";
    struct Row {
        const char* name;
        const char* text;
        std::string display;
    };
    const std::string zeros = "[0,0,0,0,0,0,0,0,0,0]";
    // The first four rows put the threshold on and beyond both ends, as it has to lie strictly
    // between 0 and 1. The others break the shape: wrong lengths, a missing member or a wrong
    // type.
    const Row rows[] = {
        {"threshold 0", R"({"bias":0,"threshold":0,"weights":[0,0,0,0,0,0,0,0,0,0]})", unusable},
        {"threshold 1", R"({"bias":0,"threshold":1,"weights":[0,0,0,0,0,0,0,0,0,0]})", unusable},
        {"threshold -0.5", R"({"bias":0,"threshold":-0.5,"weights":[0,0,0,0,0,0,0,0,0,0]})", unusable},
        {"threshold 1.5", R"({"bias":0,"threshold":1.5,"weights":[0,0,0,0,0,0,0,0,0,0]})", unusable},
        {"nine weights", R"({"bias":0,"threshold":0.5,"weights":[0,0,0,0,0,0,0,0,0]})",
         not_a_model + "invalid length 9, expected an array of 10 numbers"},
        {"eleven weights", R"({"bias":0,"threshold":0.5,"weights":[0,0,0,0,0,0,0,0,0,0,0]})",
         not_a_model + "invalid length 11, expected an array of 10 numbers"},
        {"missing bias", R"({"threshold":0.5,"weights":[0,0,0,0,0,0,0,0,0,0]})",
         not_a_model + "missing field `bias`"},
        {"a string for a number", R"({"bias":"0","threshold":0.5,"weights":[0,0,0,0,0,0,0,0,0,0]})",
         not_a_model + "invalid type: string \"0\", expected f64"},
        {"a bare number", "0.5",
         not_a_model + "invalid type: floating point `0.5`, expected struct LogisticModel"},
        {"a short array", "[[0,0,0,0,0,0,0,0,0,0],0]",
         not_a_model + "invalid length 2, expected struct LogisticModel with 3 elements"},
        {"a long array", "[[0,0,0,0,0,0,0,0,0,0],0,0.5,1]",
         not_a_model + "invalid length 4, expected struct LogisticModel with 3 elements"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto read = read_text(row.text);
        // Must be fatal, because the next line reads the error, which exists only if the read was
        // refused. The first row that is wrongly accepted therefore ends the test.
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(to_string(read.error()), row.display);
    }
    // A value built in memory can hold what JSON text cannot.
    auto nan = json::Value::object({{"bias", json::Value::number(json::Number::of_f64(std::nan("")))},
                                    {"threshold", json::Value::number(json::Number::of_f64(0.5))},
                                    {"weights", *json::parse_value(zeros)}});
    // NaN is still a number in the right place, so the shape is accepted and the refusal has to
    // come from the check on the value.
    auto read = logistic_model_from_value(nan);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().kind, ModelLoadErrorKind::UnusableParameter);
}

}  // namespace
}  // namespace tamsel::personalization
