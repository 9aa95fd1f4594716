#include "tamsel/decision/model_ports.hpp"

#include <gtest/gtest.h>

#include <utility>

#include "decision_fixture.hpp"

namespace tamsel::decision {
namespace {

// Answers every run with the scripted output of its model, or fails it.
class ScriptedRunner final : public inference::ImageRunner {
public:
    Result<inference::OutputTensor, inference::InferenceFailure> run_image(
        inference::ImageModel model, imaging::ImageTensor, std::uint8_t priority) override {
        priorities.push_back(priority);
        if (failing) return fail(inference::InferenceFailure{"the helper went away"});
        if (model == inference::ImageModel::Marqo) return inference::OutputTensor{{1, 2}, {1.275F, 0.225F}};
        return inference::OutputTensor{{1, 22, 1}, std::vector<float>(22, 0.0F)};
    }
    bool failing = false;
    std::vector<std::uint8_t> priorities;
};

TEST(ScorerImageModels, TheCascadeReadsTheScorersOfTheDecodedImage) {
    auto runner = std::make_shared<ScriptedRunner>();
    ScorerImageModels models(
        std::make_shared<inference::MarqoScorer>(runner, decision::decision_decode_limits()),
        std::make_shared<inference::NudenetScorer>(runner, decision::decision_decode_limits()));
    const std::string png = decision::testing::picture(1);
    auto image =
        imaging::decode_image(std::span(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()),
                              decision::decision_decode_limits());
    ASSERT_TRUE(image);

    // Both models' inputs are made at once; the decoded image is not needed after.
    ImageInputs inputs = models.prepare(*image);
    image = fail(imaging::DecodeError{});
    auto score = models.marqo(std::exchange(inputs.marqo, {}), 3);
    ASSERT_TRUE(score);
    EXPECT_NEAR(*score, 0.740775, 1e-5);  // the softmax of the first logit
    auto anatomy = models.nudenet(std::exchange(inputs.nudenet, {}), 9);
    ASSERT_TRUE(anatomy);
    EXPECT_NE(anatomy->exposed_anatomy.state, domain::EvidenceState::Present);
    // Each run goes to the inference client with the priority of the request it serves.
    EXPECT_EQ(runner->priorities, (std::vector<std::uint8_t>{3, 9}));
    // Each model's call took its inputs over: a second call has nothing to run and says so.
    auto again = models.marqo(std::exchange(inputs.marqo, {}), 3);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message, "the image's inputs were used already");
    EXPECT_EQ(runner->priorities.size(), 2u);

    runner->failing = true;
    const std::string other = decision::testing::picture(2);
    const auto decoded =
        imaging::decode_image(std::span(reinterpret_cast<const std::uint8_t*>(other.data()), other.size()),
                              decision::decision_decode_limits());
    ASSERT_TRUE(decoded);
    ImageInputs failing = models.prepare(*decoded);
    auto failed = models.marqo(std::move(failing.marqo), 0);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().message.find("the helper went away"), std::string::npos);
    EXPECT_FALSE(models.nudenet(std::move(failing.nudenet), 0));
    // Inputs that hold nothing to run are refused, not run.
    const std::size_t runs = runner->priorities.size();
    EXPECT_FALSE(models.marqo(inference::ModelInputs{}, 0));
    EXPECT_FALSE(models.nudenet(inference::ModelInputs{}, 0));
    EXPECT_EQ(runner->priorities.size(), runs);
}

}  // namespace
}  // namespace tamsel::decision
