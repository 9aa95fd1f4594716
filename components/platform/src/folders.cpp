#include "tamsel/platform/folders.hpp"

#include <cstdlib>

#include <fmt/core.h>

namespace tamsel::platform {

namespace {

// An unset, empty or relative value gives no folder.
std::optional<std::filesystem::path> absolute_folder(const EnvironmentLookup& environment,
                                                     const char* name) {
    auto value = environment(name);
    if (!value || value->empty()) return std::nullopt;
    std::filesystem::path folder(*value);
    if (!folder.is_absolute()) return std::nullopt;
    return folder;
}

Result<std::filesystem::path, Error> base_folder(const EnvironmentLookup& environment,
                                                 const char* variable,
                                                 const std::filesystem::path& below_home) {
    if (auto folder = absolute_folder(environment, variable)) return *folder;
    if (auto home = absolute_folder(environment, "HOME")) return *home / below_home;
    return fail(Error{Code::NoFolder,
                      fmt::format("no per-user folder: neither {} nor HOME names an absolute path", variable)});
}

Result<std::filesystem::path, Error> config_home(const EnvironmentLookup& environment) {
    return base_folder(environment, "XDG_CONFIG_HOME", ".config");
}

Result<std::filesystem::path, Error> data_home(const EnvironmentLookup& environment) {
    return base_folder(environment, "XDG_DATA_HOME", std::filesystem::path(".local") / "share");
}

}  // namespace

EnvironmentLookup process_environment() {
    return [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (value == nullptr) return std::nullopt;
        return std::string(value);
    };
}

Result<UserFolders, Error> user_folders(const EnvironmentLookup& environment) {
    auto config = TAMSEL_TRY(config_home(environment));
    auto data = TAMSEL_TRY(data_home(environment));
    return UserFolders{std::move(config), std::move(data)};
}

std::optional<std::filesystem::path> default_config_dir(const EnvironmentLookup& environment) {
    auto home = config_home(environment);
    if (!home) return std::nullopt;
    return *home / "tamsel" / "Tamsel" / "config";
}

std::optional<std::filesystem::path> default_data_dir(const EnvironmentLookup& environment) {
    auto home = data_home(environment);
    if (!home) return std::nullopt;
    return *home / "Tamsel" / "Tamsel" / "data";
}

}  // namespace tamsel::platform
