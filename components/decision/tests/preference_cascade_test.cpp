// The user's corrections over a real store file: feedback recorded, a background pass trains and
// activates a model, and the cascade, reading only the store, conceals a matching image it would
// otherwise have allowed.

#include <gtest/gtest.h>

#include <memory>

#include "decision_fixture.hpp"
#include "store_fixture.hpp"
#include "tamsel/domain/decision.hpp"
#include "tamsel/personalization/scrutiny.hpp"
#include "tamsel/personalization/service.hpp"
#include "tamsel/pipeline/cascade.hpp"

namespace tamsel::personalization {
namespace {

using domain::Feature;

class NoBlocks final : public domain::PageOverridePort, public domain::MediaOverridePort {
public:
    domain::PortResult<std::optional<domain::BlockMatch>> find_page_block(
        const domain::PageSubject&) override {
        return std::optional<domain::BlockMatch>();
    }
    domain::PortResult<std::optional<domain::BlockMatch>> find_media_block(
        const domain::MediaIdentity&) override {
        return std::optional<domain::BlockMatch>();
    }
};
class FixedScore final : public domain::MarqoPort {
public:
    explicit FixedScore(float score) : m_score(score) {}
    domain::PortResult<float> score_nsfw(const domain::CascadeImage&) override { return m_score; }

private:
    float m_score;
};
class NoAnatomy final : public domain::NudenetPort {
public:
    domain::PortResult<domain::AnatomyReading> read_anatomy(const domain::CascadeImage&) override {
        return domain::AnatomyReading{domain::Evidence::absent(0.95F)};
    }
};

class Scenario : public testing::StoreTest {};

TEST_F(Scenario, TheUsersHidesTeachAModelThatConcealsAMatchingImage) {
    // Images the models called clean but the user kept hiding, and a few the user said are fine.
    give_feedback(7, true, {Feature::BroadNsfw, Feature::SexualActivity});
    give_feedback(8, true, {Feature::SexualActivity});
    give_feedback(5, false, {Feature::SexualizedClothing, Feature::NonsexualContext});

    auto service = personalization_new(*store, clock, probe, [] { return false; }, {});
    auto outcome = service->trainer_pass();
    ASSERT_TRUE(outcome.has_value()) << store::to_string(outcome.error());
    ASSERT_EQ(outcome->kind, PassOutcomeKind::Promoted);

    // The decision side opens the file on its own and meets the trainer only through it.
    auto pool = store::open_store(path(), store::StoreOptions{});
    ASSERT_TRUE(pool.has_value());
    store::Store decisions(std::move(*pool), clock, std::make_shared<platform::testing::SequentialIds>(9));
    auto cache = std::make_shared<ScrutinyCache>();

    auto decide = [&](float marqo_score) {
        domain::CascadePorts ports;
        auto blocks = std::make_shared<NoBlocks>();
        ports.page_override = blocks;
        ports.media_override = blocks;
        ports.marqo = std::make_shared<FixedScore>(marqo_score);
        ports.text = std::make_shared<decision::testing::QuietText>();
        ports.nudenet = std::make_shared<NoAnatomy>();
        ports.scrutiny = std::make_shared<StoreScrutinyPort>(decisions, cache);
        domain::CascadeInput input;
        input.media_url = "https://img.example/new.jpg";
        input.page_url = "https://site.example/other";
        input.image.checked = domain::check_image(std::string{1, 2, 3});
        return pipeline::run_cascade(ports, input);
    };

    // A broad NSFW score that the models alone would allow: only seven hides carried it, too few
    // for counting, but the model learned it.
    const domain::Decision matching = decide(0.3F);
    EXPECT_EQ(matching.reason(), domain::Reason::PersonalizedScrutiny);
    const auto* record = domain::stage_record_of(matching, domain::Stage::Scrutiny);
    ASSERT_NE(record, nullptr);
    const auto& ran = std::get<domain::Ran>(record->outcome.value);
    const auto& review = std::get<domain::ScrutinyReview>(ran.evidence.reading);
    ASSERT_EQ(review.findings.size(), 2u);
    EXPECT_FALSE(review.findings[0].elevated);
    EXPECT_EQ(review.findings[1].method, "logistic-v1");
    EXPECT_TRUE(review.findings[1].elevated);

    // An image with nothing the user objected to is still allowed.
    EXPECT_EQ(decide(0.05F).reason(), domain::Reason::MarqoClearlySfw);
}

}  // namespace
}  // namespace tamsel::personalization
