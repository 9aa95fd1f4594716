/*
 * Builds a controller whose surroundings a test can steer and inspect. The harness seeds a
 * settings store with an onboarding state, and its make method wires that store, the clock and the
 * other services into an App. Because the harness shares ownership of these, a test can move the
 * clock or look at recorded effects while the App runs. Adjust the browser fields before calling
 * make, since the services are assembled there.
 */
#pragma once
// An App over in-memory services: a fake clock, the recording launcher and registration, settings in
// memory, a fixed browser list with Firefox as the default.

#include <chrono>
#include <memory>
#include <vector>

#include "tamsel/desktop/app/app.hpp"
#include "tamsel/platform/testing/fake_clock.hpp"

namespace tamsel::desktop {

using namespace std::chrono_literals;

class FixedDefault final : public shell::DefaultBrowserSource {
public:
    explicit FixedDefault(shell::DefaultBrowser answer) : m_answer(std::move(answer)) {}
    shell::DefaultBrowser default_browser() const override { return m_answer; }

private:
    shell::DefaultBrowser m_answer;
};

inline const std::vector<shell::DetectedBrowser> k_browsers{
    {.id = "chrome",
     .name = "Google Chrome",
     .program = "/opt/google/chrome/chrome",
     .engine = shell::BrowserEngine::Chromium},
    {.id = "firefox", .name = "Firefox", .program = "/usr/bin/firefox"},
};

// Settings in memory, counting the saves.
class CountingSettingsStore final : public shell::SettingsStore {
public:
    explicit CountingSettingsStore(shell::AppSettings initial) : m_inner(initial) {}
    shell::SettingsLoad load() override { return m_inner.load(); }
    // Counts before delegating, so a save that the inner store refuses is counted as well.
    Result<void, shell::SettingsSaveError> save(const shell::AppSettings& settings) override {
        ++m_saves;
        return m_inner.save(settings);
    }
    int saves() const { return m_saves; }

private:
    shell::MemorySettingsStore m_inner;
    int m_saves = 0;
};

struct Harness {
    std::shared_ptr<platform::testing::FakeClock> clock =
        std::make_shared<platform::testing::FakeClock>(1'000'000ms);
    std::shared_ptr<shell::RecordingLauncher> launcher = std::make_shared<shell::RecordingLauncher>();
    std::shared_ptr<shell::RecordingStartup> startup = std::make_shared<shell::RecordingStartup>();
    std::shared_ptr<CountingSettingsStore> settings;
    std::vector<shell::DetectedBrowser> browsers = k_browsers;
    // Takes precedence over the plain list, for example when a test needs a source of its own.
    std::shared_ptr<shell::BrowserSource> browser_source{};  // when set, instead of `browsers`

    // Only the onboarding state is seeded; the other settings keep their defaults.
    explicit Harness(shell::OnboardingState onboarding) {
        shell::AppSettings initial;
        initial.onboarding = onboarding;
        settings = std::make_shared<CountingSettingsStore>(initial);
    }

    // Calling this twice gives two Apps over the same clock, settings store and startup
    // registration, so the second starts from what the first saved. With use_launcher given, this
    // App is not handed the harness's own launcher, which then records nothing from it.
    App make(std::shared_ptr<control::ControlBackend> control,
             std::shared_ptr<shell::Launcher> use_launcher = nullptr) {
        AppServices services{
            .browsers = browser_source ? browser_source
                                       : std::shared_ptr<shell::BrowserSource>(
                                             std::make_shared<shell::FixedBrowserSource>(browsers)),
            .launcher = use_launcher ? use_launcher : launcher,
            .startup = startup,
            .default_browser = std::make_shared<FixedDefault>(
                shell::DefaultBrowser{.kind = shell::DefaultBrowserKind::Listed, .id = "firefox"}),
        };
        return App(std::move(control), clock, settings, std::make_shared<shell::NoSafari>(),
                   std::move(services));
    }
    // Reads back through the store, so it leaves the save count unchanged.
    shell::AppSettings saved() { return settings->load().settings; }
};

inline const shell::OnboardingState k_browser_step{
    .step = shell::Step::Browser, .undecided_images_chosen = true, .resolver_chosen = true};
inline const shell::OnboardingState k_done{
    .step = shell::Step::Ready, .undecided_images_chosen = true, .resolver_chosen = true, .completed = true};

}  // namespace tamsel::desktop
