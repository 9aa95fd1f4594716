#pragma once
// The plain-text report that the page shows and copies for support when something is wrong, the
// local time text it starts with, and the toast document. The report
// holds states, codes, versions and fixed texts only: every text that comes from elsewhere passes a
// filter that lets through nothing personal.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/control/records.hpp"
#include "tamsel/desktop/app/protection.hpp"
#include "tamsel/platform/this_platform.hpp"

namespace tamsel::desktop {

inline constexpr unsigned k_page_protocol_version = 1;

// The text when it is 1 to 24 bytes of lower-case ASCII letters and digits in words joined by single
// "-"; else "unknown".
[[nodiscard]] std::string validated_slug(std::string_view text);
// The text when it is one to four dot-separated parts of 1 to 6 digits without a leading zero (a lone
// "0" is allowed); else "unknown".
[[nodiscard]] std::string dotted_version_text(std::string_view text);
// The characters of the text that may appear in a time (digits, space, "+", "-", ":"), at most `n`.
[[nodiscard]] std::string filter_time_chars(std::string_view text, std::size_t n);
// The same for a code: "a" to "z", digits, space, "," and "_".
[[nodiscard]] std::string filter_code_chars(std::string_view text, std::size_t n);

// "<model id>: <state word>" per model.
[[nodiscard]] std::vector<std::string> model_status_lines(const std::vector<control::ModelState>& models);
// "<engine> <add-on version>" per connection, with " (not enforcing)" where it does not enforce.
[[nodiscard]] std::vector<std::string> browser_status_lines(
    const std::vector<control::Connection>& connections);

struct DetailsInputs {
    std::string local_time{};
    ProtectionView protection{};
    std::vector<control::ModelState> models{};
    std::vector<control::Connection> connections{};
    // This system's words, and its installed layout's log file until start-up names the real one.
    std::string system_text{platform::system_text()};
    std::string log_text{platform::log_file_text()};
};

// The log file's path for the report: below the home folder it starts with "~", so that the user's
// name stays out of a text that is copied into support requests.
[[nodiscard]] std::string log_path_text(const std::filesystem::path& log, const std::filesystem::path& home);

// The report's lines joined by "\n" (no newline at the end).
[[nodiscard]] std::string status_details(const DetailsInputs& inputs);

// "2026-12-31 17:40:05 +0530": the civil time in `local` with its offset from UTC (`tm_gmtoff`).
[[nodiscard]] std::string local_time_text(const std::tm& local);
// The process's local time at `at` (TZ, else the system zone), and now.
[[nodiscard]] std::string local_time_text_at(std::time_t at);
[[nodiscard]] std::string local_time_text();

// The toast document: title and body escaped, launch "open", silent.
[[nodiscard]] std::string toast_xml(std::string_view title, std::string_view body);
[[nodiscard]] std::string xml_escape(std::string_view text);

}  // namespace tamsel::desktop
