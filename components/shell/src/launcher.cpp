/*
 * Opens folders and web addresses by starting detached programs, and offers a recording variant
 * that keeps the calls in memory and starts nothing. SystemLauncher builds a command and hands it
 * to start, which reports a failure as an event and returns the path concerned as the error text.
 * RecordingLauncher answers with the same kind of error text when it is set to fail.
 */
#include "tamsel/shell/launcher.hpp"

#include <system_error>

#include "tamsel/core/utf8.hpp"
#include "tamsel/observe/events.hpp"
#include "tamsel/observe/fields.hpp"

namespace tamsel::shell {
namespace {

namespace fs = std::filesystem;

std::string path_text(const fs::path& path) { return core::replace_invalid_utf8(path.native()); }

Result<void, std::string> start(const platform::ProcessCommand& command, std::string_view step,
                                std::string error_text) {
    auto started = platform::start_detached(command);
    if (started) return {};
    // An error without a system number would read as success in an error_code, so zero is replaced
    // by EINVAL.
    const int os_error = started.error().os_error != 0 ? started.error().os_error : EINVAL;
    observe::emit_app_step_failed(
        step, observe::cause_from_io_error(std::error_code(os_error, std::generic_category())));
    return fail(std::move(error_text));
}

}  // namespace

// A macOS application bundle is a folder and cannot be executed itself, so it goes through "open
// -a"; other programs get the address as their sole argument.
UrlCommand open_url_command(const fs::path& program, std::string_view url) {
    if (program.extension() == ".app")
        return UrlCommand{"open", {"-a", path_text(program), std::string(url)}};
    return UrlCommand{path_text(program), {std::string(url)}};
}

// Works on the text of the path alone and does not resolve links. "a/../../b" becomes "../b": the
// first ".." takes "a" away, the second finds nothing to take and is kept. "a/.." gives an empty
// path.
fs::path normalize_lexically(const fs::path& path) {
    fs::path out;
    // Whether the last component of `out` is a name that ".." may take away.
    std::vector<bool> removable;
    for (const fs::path& part : path) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!removable.empty() && removable.back()) {
                out = out.parent_path();
                removable.pop_back();
                continue;
            }
            out /= part;
            removable.push_back(false);
            continue;
        }
        // The root is marked as not removable, so parent_path is not applied to it and a ".."
        // straight after it is kept.
        const bool is_root = part == path.root_name() || part == path.root_directory();
        out /= part;
        removable.push_back(!is_root);
    }
    return out;
}

Result<void, std::string> SystemLauncher::open_folder(const fs::path& folder) {
    platform::ProcessCommand command{m_folder_opener, {}};
    // The opener gets the unrepaired native path, since replacing invalid bytes would name another
    // folder; only the error text is repaired.
    const std::string normalized = normalize_lexically(folder).native();
    command_add_args(command, std::span(&normalized, 1));
    return start(command, "open_folder", path_text(folder));
}

Result<void, std::string> SystemLauncher::open_in_browser(const fs::path& program, std::string_view url) {
    // The command source is optional and may have no answer for a program; both cases fall back to
    // open_url_command.
    std::optional<UrlCommand> described = m_commands ? m_commands->command_for(program, url) : std::nullopt;
    const UrlCommand url_command = described ? std::move(*described) : open_url_command(program, url);
    platform::ProcessCommand command{url_command.program, {}};
    command_add_args(command, url_command.args);
    return start(command, "open_in_browser", path_text(program));
}

std::shared_ptr<RecordingLauncher> RecordingLauncher::failing() {
    auto launcher = std::make_shared<RecordingLauncher>();
    std::lock_guard lock(launcher->m_mutex);
    launcher->m_failing = true;
    return launcher;
}

Result<void, std::string> RecordingLauncher::open_folder(const fs::path& folder) {
    return record(OpenFolderCall{folder});
}

Result<void, std::string> RecordingLauncher::open_in_browser(const fs::path& program, std::string_view url) {
    return record(OpenInBrowserCall{program, std::string(url)});
}

Result<void, std::string> RecordingLauncher::record(LaunchCall call) {
    // A failing launcher returns before the call is stored, so calls() stays empty.
    if (m_failing) {
        if (const auto* folder = std::get_if<OpenFolderCall>(&call)) return fail(path_text(folder->folder));
        return fail(path_text(std::get<OpenInBrowserCall>(call).program));
    }
    std::lock_guard lock(m_mutex);
    m_calls.push_back(std::move(call));
    return {};
}

std::vector<LaunchCall> RecordingLauncher::calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
}

}  // namespace tamsel::shell
