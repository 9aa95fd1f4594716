#pragma once
// The `--list-connections` report: the add-on sessions straight from the database, one line per
// session, without starting the local service. Opening the store migrates an older database exactly
// as the next start would; a missing file is refused before anything is opened, so the report never
// creates a database.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tamsel/core/result.hpp"
#include "tamsel/store/sessions.hpp"

namespace tamsel::desktop {

// One line per session in the store's order, Safari sessions left out unless asked for; "no
// extension sessions" when none is left. Ages count from `now` (Unix seconds), 0 for a time later
// than now. Stored texts that are not valid UTF-8 are shown with U+FFFD.
[[nodiscard]] std::vector<std::string> report_lines(const std::vector<store::ExtensionSession>& sessions,
                                                    std::uint64_t now, bool include_safari);

// The lines, or the error text ("there is no database at ...", "could not open the database: ...",
// "could not read the sessions: ...").
[[nodiscard]] Result<std::vector<std::string>, std::string> list_connections_report(
    const std::filesystem::path& database, std::uint64_t now, bool include_safari);

// What the option prints: the lines for standard output, or the error text for standard error
// (written only while the start-up message gate is open), and the exit code.
struct ConnectionsReportOutput {
    std::vector<std::string> lines;
    std::optional<std::string> error;
    int exit_code = 0;

    bool operator==(const ConnectionsReportOutput&) const = default;
};

// The option's run: the report without Safari sessions; a failure raises app.failed with stage
// "connections_report" (cause connections / unreadable) and exits with 1.
[[nodiscard]] ConnectionsReportOutput run_connections_report(const std::filesystem::path& database,
                                                             std::uint64_t now);

}  // namespace tamsel::desktop
