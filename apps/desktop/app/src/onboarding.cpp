#include "tamsel/desktop/app/onboarding.hpp"

#include <algorithm>

namespace tamsel::desktop {

using shell::Step;

namespace {

bool ready(const control::ModelState& model) {
    return model.state == control::ModelPhase::Installed || model.state == control::ModelPhase::Loaded;
}

}  // namespace

ModelSummary model_summary(const std::vector<control::ModelState>& models) {
    if (models.empty()) return ModelSummary{};
    const bool any_required = std::ranges::any_of(models, [](const auto& model) { return model.flag; });
    std::vector<const control::ModelState*> relevant;
    for (const auto& model : models)
        if (!any_required || model.flag) relevant.push_back(&model);
    if (std::ranges::any_of(relevant,
                            [](const auto* model) { return model->state == control::ModelPhase::Failed; }))
        return ModelSummary{.state = ModelsState::Failed};
    if (std::ranges::all_of(relevant, [](const auto* model) { return ready(*model); }))
        return ModelSummary{.state = ModelsState::Ready};
    if (std::ranges::all_of(models,
                            [](const auto& model) { return model.state == control::ModelPhase::Missing; }))
        return ModelSummary{};
    unsigned total = 0;
    for (const auto& model : models) {
        if (model.state == control::ModelPhase::Downloading)
            total += std::min<unsigned>(model.percent, 100);
        else if (ready(model))
            total += 100;
    }
    return ModelSummary{.state = ModelsState::Downloading,
                        .percent = static_cast<std::uint8_t>(total / models.size())};
}

std::string_view blocker_copy_key(OnboardingBlocker blocker) {
    switch (blocker) {
        case OnboardingBlocker::Images:
            return "onboarding.blocked.images";
        case OnboardingBlocker::Resolver:
            return "onboarding.blocked.resolver";
        case OnboardingBlocker::Browser:
            return "onboarding.blocked.browser";
        case OnboardingBlocker::Models:
            return "onboarding.blocked.models";
        case OnboardingBlocker::Protection:
            return "onboarding.blocked.protection";
        case OnboardingBlocker::Starting:
            return "onboarding.blocked.starting";
        case OnboardingBlocker::None:
            break;
    }
    return {};
}

Step blocker_step(OnboardingBlocker blocker) {
    switch (blocker) {
        case OnboardingBlocker::Images:
            return Step::Images;
        case OnboardingBlocker::Resolver:
            return Step::Resolver;
        case OnboardingBlocker::Browser:
            return Step::Browser;
        default:
            return Step::Models;
    }
}

std::vector<OnboardingBlocker> onboarding_blockers(const shell::OnboardingState& onboarding,
                                                   const OnboardingInput& input) {
    std::vector<OnboardingBlocker> blockers;
    if (!onboarding.undecided_images_chosen) blockers.push_back(OnboardingBlocker::Images);
    if (!onboarding.resolver_chosen) blockers.push_back(OnboardingBlocker::Resolver);
    if (!input.browser_connected) blockers.push_back(OnboardingBlocker::Browser);
    if (input.models != ModelsState::Ready) blockers.push_back(OnboardingBlocker::Models);
    if (!input.protected_)
        blockers.push_back(input.starting ? OnboardingBlocker::Starting : OnboardingBlocker::Protection);
    return blockers;
}

Advance advance_onboarding(const shell::OnboardingState& onboarding, const OnboardingInput& input) {
    for (const OnboardingBlocker blocker : onboarding_blockers(onboarding, input))
        if (blocker_step(blocker) == onboarding.step)
            return Advance{.blocked = true, .blocker = blocker, .step = onboarding.step};
    const Step next = onboarding.step == Step::Ready
                          ? Step::Ready
                          : static_cast<Step>(static_cast<std::uint8_t>(onboarding.step) + 1);
    return Advance{.step = next};
}

std::optional<SiteKey> parse_site_key(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon + 1 == text.size()) return std::nullopt;
    const std::string_view kind = text.substr(0, colon);
    const std::string_view name = text.substr(colon + 1);
    if (kind == "host") return SiteKey{.is_host = true, .name = std::string(name)};
    if (kind == "domain") return SiteKey{.is_host = false, .name = std::string(name)};
    return std::nullopt;
}

}  // namespace tamsel::desktop
