#pragma once
// What the programs' command lines share: the usage error, its text, and `--help`.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tamsel::core {

// An argument the program does not understand (a stray word too), or an option without its value.
struct CliError {
    enum class Kind : std::uint8_t { UnknownArgument = 0, MissingValue = 1 };
    Kind kind = Kind::UnknownArgument;
    std::string word{};  // the argument (valid UTF-8, repaired with U+FFFD), or the option missing its value

    bool operator==(const CliError&) const = default;
};

// "unknown option `{}`", "option `{}` needs a value".
[[nodiscard]] std::string to_string(const CliError& error);

// The exit code of a usage error.
inline constexpr int k_exit_usage = 2;

// `--help` as the one argument asks for the usage; anywhere else it is an unknown option.
template <class Text>
[[nodiscard]] bool asks_for_help(std::span<const Text> args) {
    return args.size() == 1 && std::string_view(args[0]) == "--help";
}

}  // namespace tamsel::core
