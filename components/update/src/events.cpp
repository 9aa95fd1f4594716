/*
 * Reads version texts with a zero fallback and turns platform errors into step failure events.
 */
#include "events.hpp"

#include <system_error>

#include "tamsel/observe/events.hpp"

namespace tamsel::update::detail {

Version version_or_zero(std::string_view text) { return parse_version(text).value_or(Version{}); }

void report_step_failed(std::string_view step, const platform::Error& error) {
    // An os_error of 0 carries no system code to translate, so the kind becomes Other.
    observe::Cause cause =
        error.os_error != 0
            ? observe::cause_from_io_error(std::error_code(error.os_error, std::generic_category()))
            : observe::Cause{.domain = "io", .kind = "Other", .code = std::nullopt, .message = {}};
    // Set after both branches, so the error's own text wins.
    cause.message = error.message;
    observe::emit_app_step_failed(step, cause);
}

}  // namespace tamsel::update::detail
