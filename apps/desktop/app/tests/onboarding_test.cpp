/*
 * Checks the rules that decide whether onboarding may go on, along with two helpers: the site key
 * parser and the summary of model readiness. Saved choices and the live input together give an
 * ordered list of blockers, and advancing looks at those that belong to the current step. Each
 * blocker also has a copy key and a step to go back to. The functions under test are called with
 * plain values, so every row stands alone.
 */
#include "tamsel/desktop/app/onboarding.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace tamsel::desktop {
namespace {

using shell::OnboardingState;
using shell::Step;
using B = OnboardingBlocker;

// Fields left out keep their defaults; a row changes the outcome by leaving out one of these
// three.
const OnboardingInput k_all_ready{
    .browser_connected = true, .protected_ = true, .models = ModelsState::Ready};

TEST(OnboardingBlockers, ListsWhatIsMissingInOrder) {
    struct Row {
        const char* name;
        OnboardingState onboarding;
        OnboardingInput input;
        std::vector<B> expected;
    };
    const OnboardingState chosen{.undecided_images_chosen = true, .resolver_chosen = true};
    // The vectors are compared in order, which follows the steps. In the "getting ready" row
    // protection is not on either, but `starting` turns that blocker into Starting, so the two do
    // not appear together.
    const Row rows[] = {
        {"nothing yet", {}, {}, {B::Images, B::Resolver, B::Browser, B::Models, B::Protection}},
        {"all done", chosen, k_all_ready, {}},
        {"getting ready reads as starting",
         chosen,
         {.browser_connected = true, .starting = true, .models = ModelsState::Ready},
         {B::Starting}},
        {"models downloading",
         chosen,
         {.browser_connected = true,
          .protected_ = true,
          .models = ModelsState::Downloading,
          .models_progress = 40},
         {B::Models}},
        {"only the resolver", {.undecided_images_chosen = true}, k_all_ready, {B::Resolver}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(onboarding_blockers(row.onboarding, row.input), row.expected);
    }
}

TEST(AdvanceOnboarding, HoldsOnABlockedStepAndMovesOtherwise) {
    struct Row {
        Step step;
        OnboardingInput input;
        bool images_chosen;
        bool blocked;
        B blocker;
        Step after;
    };
    // A step is held only by its own blockers: Welcome moves on with nothing done, and Images
    // moves on without a browser. The Models step has two, and missing models are reported before
    // missing protection. Ready is the last step, so it is not blocked and yet stays where it is.
    const Row rows[] = {
        {Step::Welcome, {}, false, false, B::None, Step::Images},
        {Step::Images, {}, false, true, B::Images, Step::Images},
        {Step::Images, {}, true, false, B::None, Step::Resolver},
        {Step::Browser, {}, true, true, B::Browser, Step::Browser},
        {Step::Models, {.browser_connected = true, .protected_ = true}, true, true, B::Models, Step::Models},
        {Step::Models,
         {.browser_connected = true, .models = ModelsState::Ready},
         true,
         true,
         B::Protection,
         Step::Models},
        {Step::Models, k_all_ready, true, false, B::None, Step::Ready},
        {Step::Ready, k_all_ready, true, false, B::None, Step::Ready},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.step));
        // The resolver choice is fixed to true, so no row here is held by it.
        const OnboardingState onboarding{
            .step = row.step, .undecided_images_chosen = row.images_chosen, .resolver_chosen = true};
        const Advance advance = advance_onboarding(onboarding, row.input);
        EXPECT_EQ(advance.blocked, row.blocked);
        EXPECT_EQ(advance.blocker, row.blocker);
        EXPECT_EQ(advance.step, row.after);
    }
}

TEST(OnboardingBlockers, CopyKeysAndSteps) {
    EXPECT_EQ(blocker_copy_key(B::Images), "onboarding.blocked.images");
    EXPECT_EQ(blocker_copy_key(B::Starting), "onboarding.blocked.starting");
    EXPECT_EQ(blocker_step(B::Resolver), Step::Resolver);
    EXPECT_EQ(blocker_step(B::Browser), Step::Browser);
    // These three have no step of their own and all lead to Models.
    for (const B blocker : {B::Models, B::Protection, B::Starting})
        EXPECT_EQ(blocker_step(blocker), Step::Models);
}

TEST(ParseSiteKey, AcceptsHostAndDomainKeysOnly) {
    struct Row {
        const char* text;
        std::optional<SiteKey> expected;
    };
    // The text is split at the first colon only, so "domain:a:b" keeps "a:b" as its name. The
    // prefix is case-sensitive and the name must not be empty. The boolean is true for a host and
    // false for a domain.
    const Row rows[] = {
        {"host:www.example.com", SiteKey{true, "www.example.com"}},
        {"domain:example.com", SiteKey{false, "example.com"}},
        {"domain:a:b", SiteKey{false, "a:b"}},
        {"host:", std::nullopt},
        {"site:example.com", std::nullopt},
        {"Host:example.com", std::nullopt},
        {"example.com", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(parse_site_key(row.text), row.expected);
    }
}

TEST(ModelSummary, ReadinessOfTheRelevantModels) {
    using control::ModelPhase;
    using control::ModelState;
    // Whether a model is required travels in the field `flag`. The id is the same for all, so the
    // result cannot depend on it.
    const auto model = [](ModelPhase state, bool required, std::uint8_t percent = 0) {
        return ModelState{.id = "m", .state = state, .percent = percent, .flag = required};
    };
    struct Row {
        const char* name;
        std::vector<ModelState> models;
        ModelSummary expected;
    };
    // If any model is required, the required ones alone decide the state, so a failed optional
    // model does no harm. The percentage is a mean over all models instead, with ready as 100 and
    // missing as 0: 50, 100 and 0 give 50, and 0 with 33 gives 16. Values are capped before the
    // mean, so 250 and 1 give 101 / 2 = 50. Outside Downloading the progress is 0.
    const Row rows[] = {
        {"no models", {}, {}},
        {"all missing", {model(ModelPhase::Missing, false), model(ModelPhase::Missing, false)}, {}},
        {"installed and loaded are ready",
         {model(ModelPhase::Installed, false), model(ModelPhase::Loaded, false)},
         {ModelsState::Ready, 0}},
        {"a failed relevant model",
         {model(ModelPhase::Failed, false), model(ModelPhase::Loaded, false)},
         {ModelsState::Failed, 0}},
        {"only the required ones count",
         {model(ModelPhase::Failed, false), model(ModelPhase::Loaded, true)},
         {ModelsState::Ready, 0}},
        {"mean progress over all models, rounded down",
         {model(ModelPhase::Downloading, true, 50), model(ModelPhase::Loaded, false),
          model(ModelPhase::Missing, false)},
         {ModelsState::Downloading, 50}},
        {"a percentage above 100 counts as 100",
         {model(ModelPhase::Downloading, false, 250), model(ModelPhase::Downloading, false, 1)},
         {ModelsState::Downloading, 50}},
        {"a required missing model with an optional one downloading",
         {model(ModelPhase::Missing, true), model(ModelPhase::Downloading, false, 33)},
         {ModelsState::Downloading, 16}},
        {"a required missing model with an optional one ready",
         {model(ModelPhase::Missing, true), model(ModelPhase::Installed, false)},
         {ModelsState::Downloading, 50}},
        {"required ready, an optional one downloading",
         {model(ModelPhase::Installed, true), model(ModelPhase::Downloading, false, 40)},
         {ModelsState::Ready, 0}},
        {"a required failed model beside a ready optional one",
         {model(ModelPhase::Failed, true), model(ModelPhase::Installed, false)},
         {ModelsState::Failed, 0}},
        {"the mean rounds down",
         {model(ModelPhase::Downloading, false, 33), model(ModelPhase::Downloading, false, 34),
          model(ModelPhase::Downloading, false, 34)},
         {ModelsState::Downloading, 33}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // An empty list and a list of optional missing models both equal a default ModelSummary,
        // so the two cases cannot be told apart by the result.
        EXPECT_EQ(model_summary(row.models), row.expected);
    }
}

}  // namespace
}  // namespace tamsel::desktop
