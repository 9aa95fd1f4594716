/*
 * Turns the stored extension sessions into lines to print, with an exit code.
 * run_connections_report goes through list_connections_report, which opens the database, reads the
 * sessions and hands them to report_lines. The first step that fails ends the run with an error
 * text in place of the lines.
 */
#include "tamsel/desktop/app/connections_report.hpp"

#include <fmt/format.h>

#include <system_error>

#include "tamsel/core/utf8.hpp"
#include "tamsel/observe/events.hpp"
#include "tamsel/observe/fields.hpp"
#include "tamsel/platform/clock.hpp"
#include "tamsel/platform/ids.hpp"
#include "tamsel/shell/connections.hpp"
#include "tamsel/store/store.hpp"

namespace tamsel::desktop {
namespace {

constexpr std::string_view k_no_chosen_browser =
    "none (recorded without a chosen browser: not attributed to an installed browser)";

// The times are unsigned, so a time ahead of now must not be subtracted: now 100 and then 130
// gives 0, while now 130 and then 100 gives 30.
std::uint64_t age(std::uint64_t now, std::uint64_t then) { return now > then ? now - then : 0; }

}  // namespace

std::vector<std::string> report_lines(const std::vector<store::ExtensionSession>& sessions, std::uint64_t now,
                                      bool include_safari) {
    std::vector<std::string> lines;
    std::size_t number = 0;
    for (const store::ExtensionSession& session : sessions) {
        // Skipped before the number is raised, so the printed numbers run without gaps.
        if (session.browser_family == store::BrowserFamily::Safari && !include_safari) continue;
        lines.push_back(core::terminal_safe_text(fmt::format(
            "session {}: chosen browser id: {}; name: {}; family: {}; extension {}; enforcing: {}; "
            "last heartbeat {}s ago; paired {}s ago; {}",
            ++number, session.browser_id ? std::string_view(*session.browser_id) : k_no_chosen_browser,
            session.browser_name, shell::family_display_word(session.browser_family),
            session.extension_version, session.enforcing, age(now, session.last_heartbeat_at),
            age(now, session.paired_at), session.revoked_at ? "revoked" : "active")));
    }
    // Also reached when the only sessions were skipped Safari ones.
    if (lines.empty()) lines.emplace_back("no extension sessions");
    return lines;
}

Result<std::vector<std::string>, std::string> list_connections_report(const std::filesystem::path& database,
                                                                      std::uint64_t now,
                                                                      bool include_safari) {
    std::error_code error;
    // Checked first so that a missing file gets its own message. With the error code passed in, a
    // failed check does not throw and reads as a missing file.
    if (!std::filesystem::exists(database, error))
        return fail(core::terminal_safe_text(fmt::format("there is no database at {}", database.string())));
    auto pool = store::open_store(database.string(), store::StoreOptions{});
    if (!pool)
        return fail(fmt::format("could not open the database: {}", store::to_string(pool.error())));
    const store::Store opened(std::move(*pool), platform::system_clock(), platform::random_id_source());
    auto sessions = store::list_extension_sessions(opened);
    if (!sessions)
        return fail(fmt::format("could not read the sessions: {}", store::to_string(sessions.error())));
    return report_lines(*sessions, now, include_safari);
}

ConnectionsReportOutput run_connections_report(const std::filesystem::path& database, std::uint64_t now) {
    auto report = list_connections_report(database, now, false);
    if (report)
        return ConnectionsReportOutput{.lines = std::move(*report), .error = std::nullopt, .exit_code = 0};
    // The error is logged before it is moved into the output.
    observe::emit_app_failed("connections_report",
                             observe::cause_from_display("connections", "unreadable", report.error()));
    return ConnectionsReportOutput{.lines = {}, .error = std::move(report).error(), .exit_code = 1};
}

}  // namespace tamsel::desktop
