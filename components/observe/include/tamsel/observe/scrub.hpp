#pragma once
// Keeping personal data out of records. Text values lose "data:" URIs and long base64 runs; library
// messages and failure messages lose user names in profile paths, URLs, IP addresses and host
// names; paths are shown under a named root. All functions are pure.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "tamsel/observe/path_value.hpp"

namespace tamsel::observe {

inline constexpr std::string_view k_binary_withheld = "<binary withheld>";
inline constexpr std::string_view k_redacted = "<redacted>";

// "data:" URIs and runs of 256 or more base64 characters become "<binary withheld>".
[[nodiscard]] std::string withhold_binary(std::string_view text);
// False when withhold_binary would return the text unchanged (a quick test, no copy).
inline constexpr std::size_t k_base64_run_limit = 255;  // a longer run is withheld
[[nodiscard]] bool may_hold_binary(std::string_view text) noexcept;

// User-name segments after "\Users\", "/Users/", "/home/", "\users\" become "{user}"; then every
// URL, IPv4/IPv6 address and host name (e-mail addresses and dotted file names included) becomes
// "<url>", "<ip>" or "<host>".
[[nodiscard]] std::string scrub_user_paths(std::string_view text);
// The same for the message of a failure, except that the names of the programs' own files
// ("update-state.json", "dep.log", "settings.toml", "x.onnx.part", ...) stay readable.
[[nodiscard]] std::string scrub_cause_message(std::string_view text);

// One maximal run of URL characters, or its replacement; trailing ",", "." and ":" are kept.
[[nodiscard]] std::string scrub_url_token(std::string_view run);

enum class RootKind : std::uint8_t { config = 0, exe = 1, models = 2 };

[[nodiscard]] std::string_view root_placeholder(RootKind kind) noexcept;  // "{config}", ...
inline constexpr std::string_view k_outside = "{outside}";

[[nodiscard]] PathValue path_under_root(RootKind kind, const std::filesystem::path& root,
                                        const std::filesystem::path& path);

// The sample corpus's path value: models/m.onnx under a configuration folder in a made-up user's
// profile; `display` reads "{config}/models/m.onnx".
[[nodiscard]] PathValue sample_model_path();

}  // namespace tamsel::observe
