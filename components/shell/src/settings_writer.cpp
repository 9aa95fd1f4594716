/*
 * Renders the settings as TOML text by hand, in the layout that read_current_layout reads back.
 * Keys and table names must match on both sides, because the reader treats an unknown or missing
 * key as a default.
 */
#include <fmt/format.h>

#include "tamsel/shell/settings.hpp"

namespace tamsel::shell {
namespace {

// Only enumeration words are written as strings, so no character needs an escape.
void add_word(std::string& out, std::string_view key, std::string_view word) {
    fmt::format_to(std::back_inserter(out), "{} = \"{}\"\n", key, word);
}

void add_flag(std::string& out, std::string_view key, bool value) {
    fmt::format_to(std::back_inserter(out), "{} = {}\n", key, value ? "true" : "false");
}

}  // namespace

std::string write_app_settings(const AppSettings& settings) {
    // The version stands before the first table header, since TOML would otherwise count it as a
    // member of that table. Without it the reader would take the text for the older layout.
    std::string out = fmt::format("version = {}\n", k_settings_layout_version);
    out += "\n[onboarding]\n";
    add_word(out, "step", core::word(settings.onboarding.step));
    add_flag(out, "undecided_images_chosen", settings.onboarding.undecided_images_chosen);
    add_flag(out, "resolver_chosen", settings.onboarding.resolver_chosen);
    add_flag(out, "completed", settings.onboarding.completed);
    out += "\n[repair]\n";
    add_flag(out, "auto_replace_damaged_files", settings.repair.auto_replace_damaged_files);
    out += "\n[startup]\n";
    // An unset choice is left out rather than written as false, so loading gives back "not chosen
    // yet".
    if (settings.startup.launch) add_flag(out, "launch", *settings.startup.launch);
    out += "\n[updates]\n";
    add_word(out, "mode", core::word(settings.updates.mode));
    return out;
}

std::string to_string(const SettingsSaveError& error) {
    return fmt::format("could not {} settings: {}",
                       error.code == SettingsSaveErrorCode::Encode ? "encode" : "write", error.message);
}

std::filesystem::path settings_file_path(const std::filesystem::path& config_dir) {
    return config_dir / "settings.toml";
}

}  // namespace tamsel::shell
