/*
 * Gives the texts that differ by operating system: a description with the machine word, a suffix
 * and the log file's place.
 */
#include "tamsel/platform/this_platform.hpp"

#include <fmt/core.h>

namespace tamsel::platform {

std::string system_text(Os os) { return fmt::format("{}, {}", core::word(os), k_machine_word); }

std::string_view copy_suffix(Os os) {
    switch (os) {
        case Os::Windows:
            return "";
        case Os::Macos:
            return ".mac";
        case Os::Linux:
            return ".linux";
    }
    // Reached only by a value outside the three enumerators, which gets the same empty suffix as
    // Windows.
    return "";
}

std::string_view log_file_text(Os os) {
    switch (os) {
        case Os::Windows:
            return "%APPDATA%\\tamsel\\Tamsel\\config\\tamsel-desktop.log";
        case Os::Macos:
        case Os::Linux:
            break;
    }
    return "~/.local/state/tamsel/tamsel-desktop.log";
}

}  // namespace tamsel::platform
