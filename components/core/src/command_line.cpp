/*
 * Words a CliError as a message, with any kind but MissingValue reported as an unknown option.
 */
#include "tamsel/core/command_line.hpp"

namespace tamsel::core {

std::string to_string(const CliError& error) {
    if (error.kind == CliError::Kind::MissingValue) return "option `" + error.word + "` needs a value";
    return "unknown option `" + error.word + "`";
}

}  // namespace tamsel::core
