#pragma once
// How first-run onboarding moves on: what still holds it back, which page each hindrance keeps the
// person on, and the step after a "continue"; and the site keys that the sites page sends back.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/control/records.hpp"
#include "tamsel/shell/settings.hpp"

namespace tamsel::desktop {

enum class ModelsState : std::uint8_t { NotStarted = 0, Downloading = 1, Ready = 2, Failed = 3 };

struct ModelSummary {
    ModelsState state = ModelsState::NotStarted;
    std::uint8_t percent = 0;  // while downloading: the mean progress over all models

    bool operator==(const ModelSummary&) const = default;
};

// The readiness of the required models (of all when none is required), for the status and the tray.
[[nodiscard]] ModelSummary model_summary(const std::vector<control::ModelState>& models);

// What the status says about onboarding, as the summary keeps it.
struct OnboardingInput {
    bool browser_connected = false;  // some add-on answered within the grace period
    bool protected_ = false;
    bool starting = false;  // getting ready
    ModelsState models = ModelsState::NotStarted;
    std::uint8_t models_progress = 0;

    bool operator==(const OnboardingInput&) const = default;
};

enum class OnboardingBlocker : std::uint8_t {
    Images = 0,
    Resolver = 1,
    Browser = 2,
    Models = 3,
    Protection = 4,
    Starting = 5,
    None = 255,  // nothing to show
};

// "onboarding.blocked.<word>".
[[nodiscard]] std::string_view blocker_copy_key(OnboardingBlocker blocker);
// The page a blocker keeps the person on.
[[nodiscard]] shell::Step blocker_step(OnboardingBlocker blocker);

// In order: images, resolver, browser, models, then protection or starting.
[[nodiscard]] std::vector<OnboardingBlocker> onboarding_blockers(const shell::OnboardingState& onboarding,
                                                                 const OnboardingInput& input);

struct Advance {
    bool blocked = false;
    OnboardingBlocker blocker = OnboardingBlocker::None;  // when blocked
    shell::Step step = shell::Step::Welcome;              // the step afterwards
};

// Held on the current step by a blocker of that step, else one step on (ready stays).
[[nodiscard]] Advance advance_onboarding(const shell::OnboardingState& onboarding,
                                         const OnboardingInput& input);

struct SiteKey {
    bool is_host = false;
    std::string name{};

    bool operator==(const SiteKey&) const = default;
};

// "host:<name>" or "domain:<name>"; anything else none.
[[nodiscard]] std::optional<SiteKey> parse_site_key(std::string_view text);

}  // namespace tamsel::desktop
