/*
 * Builds the service's configuration from environment variables, and parses and prints the socket
 * address it binds to. `config_from_env` reads the variables in a fixed order and returns the
 * first error it meets; an unset one leaves a default or leads to a fallback. `read_count` checks
 * the numeric ones, while `parse_socket_address` and `is_loopback` together limit the bind address
 * to a numeric loopback one. `to_string` turns an error into text for the user.
 */
#include "tamsel/api/config.hpp"

#include <fmt/format.h>

#include <boost/asio/ip/address.hpp>
#include <charconv>
#include <limits>
#include <system_error>

namespace tamsel::api {

namespace {

namespace ip = boost::asio::ip;

constexpr std::string_view k_default_dylib_name = "onnxruntime.dll";
constexpr std::string_view k_in_process = "in-process";

ConfigError invalid(std::string_view name, std::string_view value) {
    return ConfigError{ConfigError::Kind::Invalid, std::string(name), std::string(value)};
}

// An optional '+' then decimal digits that fit in 64 bits; none for anything else.
std::optional<std::uint64_t> parse_count(std::string_view text) {
    // from_chars takes no '+', so one is removed here: "+8" gives 8, while "++8", "-8" and "8 "
    // fail the digit check.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (const char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Only digits are left by now, so what fails here is a number beyond 64 bits, such as
    // 18446744073709551616.
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

enum class ZeroRule { AtLeastOne, Invalid };

// An unset variable leaves `out` at the value the caller gave it, and `out` is written only once
// the checks pass. A set but empty variable is invalid. Zero is refused under both rules; `zero`
// only chooses which error reports it.
Result<void, ConfigError> read_count(const platform::EnvironmentLookup& environment, const char* name,
                                     ZeroRule zero, std::uint64_t& out) {
    const auto raw = environment(name);
    if (!raw) return {};
    const auto value = parse_count(*raw);
    if (!value) return fail(invalid(name, *raw));
    if (*value == 0) {
        if (zero == ZeroRule::Invalid) return fail(invalid(name, *raw));
        return fail(ConfigError{ConfigError::Kind::AtLeastOne, name, {}});
    }
    out = *value;
    return {};
}

}  // namespace

std::string to_string(const SocketAddress& address) {
    return address.v6 ? fmt::format("[{}]:{}", address.ip, address.port)
                      : fmt::format("{}:{}", address.ip, address.port);
}

std::optional<SocketAddress> parse_socket_address(std::string_view text) {
    std::string_view host;
    std::string_view port;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':')
            return std::nullopt;
        // In "[::1]:80" the ']' is at index 4, so the host is the 3 characters from index 1 and
        // the port starts at index 6.
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        const auto colon = text.rfind(':');
        if (colon == std::string_view::npos) return std::nullopt;
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    // Five digits at most always fit in `number`, so the from_chars result needs no check; 65535
    // passes and 65536 is refused below.
    if (port.empty() || port.size() > 5) return std::nullopt;
    for (const char c : port)
        if (c < '0' || c > '9') return std::nullopt;
    unsigned number = 0;
    std::from_chars(port.data(), port.data() + port.size(), number);
    if (number > std::numeric_limits<std::uint16_t>::max()) return std::nullopt;
    boost::system::error_code error;
    // Takes numeric addresses only; a host name such as "localhost" is an error and is not looked
    // up.
    const ip::address address = ip::make_address(std::string(host), error);
    if (error) return std::nullopt;
    const bool bracketed = text.front() == '[';
    // Refuses "::1:80", which the split at the last colon reads as host "::1" and port 80: IPv6
    // needs the brackets and IPv4 must not have them.
    if (address.is_v6() != bracketed) return std::nullopt;
    return SocketAddress{address.to_string(), static_cast<std::uint16_t>(number), address.is_v6()};
}

bool is_loopback(const SocketAddress& address) {
    boost::system::error_code error;
    const ip::address parsed = ip::make_address(address.ip, error);
    if (error) return false;
    // The whole 127 block counts for IPv4, but just the one loopback address for IPv6.
    if (parsed.is_v4()) return parsed.to_v4().to_bytes()[0] == 127;
    return parsed.to_v6() == ip::address_v6::loopback();
}

std::string to_string(const ConfigError& error) {
    switch (error.kind) {
        case ConfigError::Kind::NotLoopback:
            return fmt::format("bind address {} is not a loopback address", error.value);
        case ConfigError::Kind::Invalid:
            return fmt::format("invalid value for {}: {}", error.name, error.value);
        case ConfigError::Kind::NoDataDir:
            return "no per-user data directory is available";
        case ConfigError::Kind::AtLeastOne:
            return fmt::format("{} must be at least 1", error.name);
    }
    return {};
}

std::optional<std::filesystem::path> default_data_dir(const platform::EnvironmentLookup& environment) {
    return platform::default_data_dir(environment);
}

std::filesystem::path database_path(const std::filesystem::path& data_dir) {
    return data_dir / "tamsel.sqlite3";
}

Result<DaemonConfig, ConfigError> config_from_env(const platform::EnvironmentLookup& environment,
                                                  const std::filesystem::path& program_dir) {
    DaemonConfig config;

    if (const auto bind = environment("TAMSEL_BIND")) {
        const auto address = parse_socket_address(*bind);
        if (!address) return fail(invalid("TAMSEL_BIND", *bind));
        config.bind = *address;
    } else {
        config.bind = SocketAddress{"127.0.0.1", k_default_port, false};
    }

    // The first variable that is set wins. TAMSEL_CONFIG_DIR names the parent folder, so "cfg"
    // gives cfg/data.
    if (const auto data = environment("TAMSEL_DATA_DIR")) {
        config.data_dir = *data;
    } else if (const auto config_dir = environment("TAMSEL_CONFIG_DIR")) {
        config.data_dir = std::filesystem::path(*config_dir) / "data";
    } else if (auto fallback = default_data_dir(environment)) {
        config.data_dir = std::move(*fallback);
    } else {
        return fail(ConfigError{ConfigError::Kind::NoDataDir, {}, {}});
    }

    // Comes after the choice of data folder, so when both fail the missing folder is the error
    // reported.
    if (!is_loopback(config.bind))
        return fail(ConfigError{ConfigError::Kind::NotLoopback, {}, to_string(config.bind)});

    TAMSEL_TRY(read_count(environment, "TAMSEL_QUEUE", ZeroRule::AtLeastOne, config.queue));
    TAMSEL_TRY(read_count(environment, "TAMSEL_CONCURRENCY", ZeroRule::AtLeastOne, config.concurrency));

    if (const auto dylib = environment("TAMSEL_ORT_DYLIB")) {
        config.ort_dylib = std::filesystem::path(*dylib);
    } else {
        // The error_code overload keeps a failed lookup from throwing; it then counts as no file.
        // An empty program_dir would make `beside` relative to the current folder, so the test
        // below rules it out.
        std::error_code ignored;
        const auto beside = program_dir / k_default_dylib_name;
        if (!program_dir.empty() && std::filesystem::exists(beside, ignored)) config.ort_dylib = beside;
    }

    if (const auto host = environment("TAMSEL_INFERENCE_HOST")) {
        if (host->empty()) return fail(invalid("TAMSEL_INFERENCE_HOST", *host));
        // An exact match: "In-Process" would be taken as a path, and a path is not checked for
        // existence here.
        if (*host == k_in_process)
            config.inference_host = InferenceInProcess{};
        else
            config.inference_host = InferencePath{std::filesystem::path(*host)};
    }

    TAMSEL_TRY(
        read_count(environment, "TAMSEL_HELPER_QUIET_SECS", ZeroRule::Invalid, config.helper_quiet_secs));

    if (const auto mode = environment("TAMSEL_TEXT_MODEL")) {
        const auto parsed = core::parse_word<TextMode>(*mode);
        if (!parsed) return fail(invalid("TAMSEL_TEXT_MODEL", *mode));
        config.text_mode = *parsed;
    }
    return config;
}

}  // namespace tamsel::api
