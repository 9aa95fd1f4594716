#include "tamsel/desktop/onboarding.hpp"

namespace tamsel::desktop {

using shell::Step;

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
