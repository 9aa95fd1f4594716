#include "tamsel/decision/model_ports.hpp"

#include <gtest/gtest.h>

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

    auto score = models.marqo(*image, 3);
    ASSERT_TRUE(score);
    EXPECT_NEAR(*score, 0.740775, 1e-5);  // the softmax of the first logit
    auto anatomy = models.nudenet(*image, 9);
    ASSERT_TRUE(anatomy);
    EXPECT_NE(anatomy->exposed_anatomy.state, domain::EvidenceState::Present);
    // Each run goes to the inference client with the priority of the request it serves.
    EXPECT_EQ(runner->priorities, (std::vector<std::uint8_t>{3, 9}));

    runner->failing = true;
    auto failed = models.marqo(*image, 0);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().message.find("the helper went away"), std::string::npos);
    EXPECT_FALSE(models.nudenet(*image, 0));
}

}  // namespace
}  // namespace tamsel::decision
