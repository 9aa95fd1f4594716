#pragma once
// The local service's configuration, read once from the environment by the desktop, and the folders
// and files the service keeps under its data folder.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "tamsel/core/result.hpp"
#include "tamsel/core/words.hpp"
#include "tamsel/platform/folders.hpp"

namespace tamsel::api {

// An IP address with a port; `ip` is the address's canonical text ("127.0.0.1", "::1").
struct SocketAddress {
    std::string ip{};
    std::uint16_t port = 0;
    bool v6 = false;

    friend bool operator==(const SocketAddress&, const SocketAddress&) = default;
};

// "127.0.0.1:31803", "[::1]:9000".
[[nodiscard]] std::string to_string(const SocketAddress& address);
// A socket address as TAMSEL_BIND gives it: "a.b.c.d:port" or "[v6]:port".
[[nodiscard]] std::optional<SocketAddress> parse_socket_address(std::string_view text);
// IPv4 with first octet 127, or IPv6 exactly ::1.
[[nodiscard]] bool is_loopback(const SocketAddress& address);

inline constexpr std::uint16_t k_default_port = 31803;

// Where the image models run.
struct InferenceDefault {
    friend bool operator==(const InferenceDefault&, const InferenceDefault&) = default;
};  // look for the helper beside the program
struct InferenceInProcess {
    friend bool operator==(const InferenceInProcess&, const InferenceInProcess&) = default;
};
struct InferencePath {
    std::filesystem::path path{};
    friend bool operator==(const InferencePath&, const InferencePath&) = default;
};
using InferenceHost = std::variant<InferenceDefault, InferenceInProcess, InferencePath>;

enum class TextMode : std::uint8_t { Off = 0, Shadow = 1, Active = 2 };
constexpr auto enum_words(core::WordsOf<TextMode>) {
    return core::word_table<TextMode>("off", "shadow", "active");
}

struct DaemonConfig {
    std::filesystem::path data_dir{};
    std::optional<std::filesystem::path> ort_dylib{};
    InferenceHost inference_host{};
    SocketAddress bind{};
    std::uint64_t queue = 32;
    std::uint64_t concurrency = 4;
    std::uint64_t helper_quiet_secs = 600;
    bool allow_safari = false;    // lets the guard accept the safari-web-extension scheme
    bool guard_reserved = false;  // carried, not read
    TextMode text_mode = TextMode::Shadow;

    friend bool operator==(const DaemonConfig&, const DaemonConfig&) = default;
};

struct ConfigError {
    enum class Kind : std::uint8_t { NotLoopback = 0, Invalid = 1, NoDataDir = 2, AtLeastOne = 3 };
    Kind kind = Kind::Invalid;
    std::string name{};   // the variable (Invalid, AtLeastOne)
    std::string value{};  // the raw value (Invalid) or the address (NotLoopback)

    friend bool operator==(const ConfigError&, const ConfigError&) = default;
};

// "bind address {} is not a loopback address", "invalid value for {}: {}",
// "no per-user data directory is available", "{} must be at least 1".
[[nodiscard]] std::string to_string(const ConfigError& error);

// The service's data folder when no variable names one.
[[nodiscard]] std::optional<std::filesystem::path> default_data_dir(
    const platform::EnvironmentLookup& environment);
// The database file in the data folder.
[[nodiscard]] std::filesystem::path database_path(const std::filesystem::path& data_dir);

// Reads TAMSEL_BIND, TAMSEL_DATA_DIR (or TAMSEL_CONFIG_DIR), TAMSEL_QUEUE, TAMSEL_CONCURRENCY,
// TAMSEL_ORT_DYLIB, TAMSEL_INFERENCE_HOST, TAMSEL_HELPER_QUIET_SECS and TAMSEL_TEXT_MODEL, in that
// order; the first error ends the reading. `program_dir` is the folder of the running program.
[[nodiscard]] Result<DaemonConfig, ConfigError> config_from_env(
    const platform::EnvironmentLookup& environment, const std::filesystem::path& program_dir);

}  // namespace tamsel::api
