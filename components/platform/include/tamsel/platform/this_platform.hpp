#pragma once
// The one place that decides the words of the operating system this program was built for: its
// name and processor in reports, the variant of the copy catalog's texts that name the system, its
// folders or its switches, and where the installed program's log file is as a person would type it.
// Every text that names the system takes its words from here, so a build for Linux never speaks of
// Windows and a build for Windows keeps Windows' own words.

#include <cstdint>
#include <string>
#include <string_view>

#include "tamsel/core/words.hpp"

namespace tamsel::platform {

enum class Os : std::uint8_t { Windows = 0, Macos = 1, Linux = 2 };
constexpr auto enum_words(core::WordsOf<Os>) { return core::word_table<Os>("windows", "macos", "linux"); }

#if defined(_WIN32)
inline constexpr Os k_this_os = Os::Windows;
#elif defined(__APPLE__)
inline constexpr Os k_this_os = Os::Macos;
#else
inline constexpr Os k_this_os = Os::Linux;
#endif

#if defined(__x86_64__) || defined(_M_X64)
inline constexpr std::string_view k_machine_word = "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
inline constexpr std::string_view k_machine_word = "aarch64";
#else
inline constexpr std::string_view k_machine_word = "other";
#endif

// The system and processor words joined by ", ": "linux, x86_64".
[[nodiscard]] std::string system_text(Os os = k_this_os);

// What a catalog key that names the system gets appended for this system's own text: nothing for
// Windows (the texts as first written), ".mac" for the Mac, ".linux" for Linux.
[[nodiscard]] std::string_view copy_suffix(Os os = k_this_os);

// The installed desktop program's log file, as a person would type it on that system:
// "%APPDATA%\tamsel\Tamsel\config\tamsel-desktop.log" on Windows,
// "~/.local/state/tamsel/tamsel-desktop.log" (XDG_STATE_HOME's default) on Linux and elsewhere.
[[nodiscard]] std::string_view log_file_text(Os os = k_this_os);

}  // namespace tamsel::platform
