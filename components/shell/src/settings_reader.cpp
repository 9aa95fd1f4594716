// The settings document's reading rules over toml++'s parsed tree. toml++ is used in this file only.
#include <toml++/toml.h>

#include <cstdint>
#include <limits>

#include "tamsel/platform/damaged_file.hpp"
#include "tamsel/shell/settings.hpp"

namespace tamsel::shell {
namespace {

// The steps of the older onboarding, which had no images page, by their stored number.
constexpr Step k_older_steps[] = {Step::Welcome, Step::Resolver, Step::Browser, Step::Models, Step::Ready};

// 0 for anything that is not an integer fitting an unsigned 32-bit value.
std::uint32_t read_version(const toml::table& document) {
    const auto version = document["version"].value_exact<std::int64_t>();
    if (!version || *version < 0 || *version > std::numeric_limits<std::uint32_t>::max()) return 0;
    return static_cast<std::uint32_t>(*version);
}

UpdateMode read_mode(const toml::table& document) {
    const auto mode = document["updates"]["mode"].value_exact<std::string>();
    if (mode == "ask") return UpdateMode::Ask;
    if (mode == "off") return UpdateMode::Off;
    return UpdateMode::Automatic;
}

bool read_flag(toml::node_view<const toml::node> node) { return node.value_exact<bool>().value_or(false); }

AppSettings read_older_layout(const toml::table& document) {
    AppSettings settings;
    const auto step = document["onboarding"]["step"].value_exact<std::int64_t>();
    if (step && *step >= 0 && *step < static_cast<std::int64_t>(std::size(k_older_steps)))
        settings.onboarding.step = k_older_steps[*step];
    settings.updates.mode = read_mode(document);
    return settings;
}

AppSettings read_current_layout(const toml::table& document) {
    AppSettings settings;
    const auto onboarding = document["onboarding"];
    if (const auto step = onboarding["step"].value_exact<std::string>())
        settings.onboarding.step = core::parse_word<Step>(*step).value_or(Step::Welcome);
    settings.onboarding.undecided_images_chosen = read_flag(onboarding["undecided_images_chosen"]);
    settings.onboarding.resolver_chosen = read_flag(onboarding["resolver_chosen"]);
    settings.onboarding.completed = read_flag(onboarding["completed"]);
    settings.repair.auto_replace_damaged_files = read_flag(document["repair"]["auto_replace_damaged_files"]);
    settings.startup.launch = document["startup"]["launch"].value_exact<bool>();
    settings.updates.mode = read_mode(document);
    return settings;
}

}  // namespace

SettingsLoad parse_app_settings(std::string_view text) {
    toml::table document;
    try {
        document = toml::parse(platform::without_byte_order_mark(text));
    } catch (const toml::parse_error&) {
        return SettingsLoad{.note = LoadNote::UnreadableDefaultsInUse};
    }
    // A value of a table's name that is not a table reads as an absent table: a node view of a
    // non-table yields nothing for its members.
    const std::uint32_t version = read_version(document);
    if (version == 0)
        return SettingsLoad{.note = LoadNote::MigratedFromOlderLayout,
                            .settings = read_older_layout(document)};
    return SettingsLoad{
        .note = version > k_settings_layout_version ? LoadNote::WrittenByNewerApp : LoadNote::None,
        .version = version,
        .settings = read_current_layout(document),
    };
}

}  // namespace tamsel::shell
