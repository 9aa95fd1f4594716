/*
 * Keeps the update state in a JSON file and tidies the updates folder. read_state falls back to a
 * default State when the file is missing, unreadable or damaged, so its caller has no error to
 * handle. state_text builds the JSON by hand while parse_state reads it through the json_record
 * descriptions, so a new field has to be added on both sides. Writing goes through
 * write_file_atomic, which makes the folder first and then replaces the whole file.
 */
#include "tamsel/update/state.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <system_error>

#include "events.hpp"
#include "file_errors.hpp"
#include "tamsel/core/escape.hpp"
#include "tamsel/json/schema.hpp"
#include "tamsel/observe/events.hpp"
#include "tamsel/observe/fields.hpp"
#include "tamsel/platform/atomic_file.hpp"
#include "tamsel/platform/damaged_file.hpp"

namespace tamsel::update {

constexpr auto json_record(json::Tag<FailedApply>) {
    return json::record<FailedApply>("FailedApply", json::member("version", &FailedApply::version),
                                     json::member("count", &FailedApply::count))
        .object_only();
}

// The member names must match those in state_text, which does not use this record. A name changed
// on one side alone would keep a saved value from being read back.
constexpr auto json_record(json::Tag<State>) {
    return json::record<State>("State",
                               json::member("highest_sequence", &State::highest_sequence, json::defaulted),
                               json::member("etag", &State::etag), json::member("bucket", &State::bucket),
                               json::member("bad_local", &State::bad_local, json::defaulted),
                               json::member("last_attempt_at", &State::last_attempt_at),
                               json::member("next_check_at", &State::next_check_at),
                               json::member("offered_since", &State::offered_since),
                               json::member("failed_apply", &State::failed_apply))
        .object_only();
}

namespace {

// Prints the value without quotes, which suits numbers; text has to go through quoted_or_null to
// be valid JSON.
template <class T>
std::string or_null(const std::optional<T>& value) {
    return value ? fmt::format("{}", *value) : std::string("null");
}

std::string quoted_or_null(const std::optional<std::string>& text) {
    if (!text) return "null";
    std::string out;
    core::append_json_quoted(out, *text);
    return out;
}

}  // namespace

std::optional<State> parse_state(std::string_view text) {
    // Read through the value tree, which refuses any member name given twice, known or not.
    auto tree = json::parse_value(text);
    // Text that is not JSON ends here; JSON that does not fit a State ends at the next test. The
    // caller sees no difference between the two.
    if (!tree) return std::nullopt;
    auto state = json::read_held<State>(*tree, json::Position{});
    if (!state) return std::nullopt;
    return std::move(*state);
}

State read_state(const std::filesystem::path& folder) {
    const std::filesystem::path path = dir_join(folder, kStateFileName);
    auto text = platform::read_whole_file(path);
    if (!text) {
        // A first run has no file; any other failure loses what the file held once it is rewritten.
        if (text.error() != ENOENT) {
            detail::report_step_failed(
                "update_state",
                platform::Error{platform::Code::Io,
                                fmt::format("could not read {}; the defaults are used", kStateFileName),
                                text.error()});
        }
        // A file that could not be read stays where it is. Only one that was read but did not
        // parse is set aside further down.
        return State{};
    }
    if (auto state = parse_state(platform::without_byte_order_mark(*text))) return std::move(*state);
    // The defaults are written back soon; the damaged file is kept beside it for whoever looks.
    observe::emit_app_step_failed(
        "update_state",
        observe::cause_from_display(
            "update_state", "damaged",
            fmt::format("{} is not a readable state; the defaults are used", kStateFileName)));
    // The move comes before the return because the next write_state replaces whatever stands at
    // this path. If the move fails, that is reported and the defaults are returned all the same.
    if (auto moved = platform::set_aside_damaged_file(path); !moved) {
        detail::report_step_failed(
            "update_state",
            platform::Error{platform::Code::Io, fmt::format("could not move {} aside", kStateFileName),
                            moved.error()});
    }
    return State{};
}

// The layout is fixed, with two spaces per level and an empty list on one line. A bad_local
// holding 0.1.3 becomes an opening bracket, a line with four spaces and "0.1.3", and a closing
// bracket after two spaces.
std::string state_text(const State& state) {
    std::string bad_local = "[]";
    if (!state.bad_local.empty()) {
        bad_local = "[";
        for (std::size_t i = 0; i < state.bad_local.size(); ++i) {
            bad_local += i == 0 ? "\n    " : ",\n    ";
            core::append_json_quoted(bad_local, state.bad_local[i]);
        }
        bad_local += "\n  ]";
    }
    std::string failed_apply = "null";
    if (state.failed_apply) {
        failed_apply = "{\n    \"version\": ";
        core::append_json_quoted(failed_apply, state.failed_apply->version);
        failed_apply += fmt::format(",\n    \"count\": {}\n  }}", state.failed_apply->count);
    }
    // Doubled braces come out as single ones in fmt. The arguments are matched to the members by
    // position, so both lists must keep the same order.
    return fmt::format(
        "{{\n  \"highest_sequence\": {},\n  \"etag\": {},\n  \"bucket\": {},\n  \"bad_local\": {},\n"
        "  \"last_attempt_at\": {},\n  \"next_check_at\": {},\n  \"offered_since\": {},\n  \"failed_apply\": "
        "{}\n}}",
        state.highest_sequence, quoted_or_null(state.etag),
        state.bucket ? fmt::format("{}", static_cast<unsigned>(*state.bucket)) : std::string("null"),
        bad_local, or_null(state.last_attempt_at), or_null(state.next_check_at), or_null(state.offered_since),
        failed_apply);
}

Result<void, platform::Error> write_state(const std::filesystem::path& folder, const State& state) {
    return write_file_atomic(folder, kStateFileName, state_text(state));
}

Result<void, platform::Error> write_file_atomic(const std::filesystem::path& folder, std::string_view name,
                                                std::string_view bytes) {
    std::error_code error;
    // A folder that already exists is no error here, so this can run before each write.
    std::filesystem::create_directories(folder, error);
    if (error) return fail(file_error(error, fmt::format("could not create the folder {}", folder.string())));
    return platform::replace_file_atomically(dir_join(folder, name), bytes);
}

// An absolute name would replace the folder when the paths are joined, so name has to be relative.
std::filesystem::path dir_join(const std::filesystem::path& folder, std::string_view name) {
    return folder / std::filesystem::path(name);
}

namespace {

// Deletes the files directly in the folder whose names pick accepts; subfolders are neither
// entered nor removed. A folder that cannot be opened, a missing one included, is an error.
template <class Pick>
Result<void, platform::Error> remove_files_where(const std::filesystem::path& folder, Pick pick) {
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error) return fail(file_error(error, fmt::format("could not list the folder {}", folder.string())));
    for (const std::filesystem::directory_entry& entry : entries) {
        if (!pick(entry.path().filename().string())) continue;
        // A file that cannot be deleted, for example because it is in use, is passed over so that
        // the rest still go.
        std::error_code ignored;
        if (!entry.is_directory(ignored)) std::filesystem::remove(entry.path(), ignored);
    }
    return {};
}

}  // namespace

Result<void, platform::Error> clean_staged_installers(const std::filesystem::path& folder) {
    return remove_files_where(folder, [](const std::string& name) {
        // The last dot decides, so "tamsel-0.1.4-x64.msi.part" counts as "part". The comparison is
        // case-sensitive, and a .json file in the same folder is kept.
        const std::size_t dot = name.rfind('.');
        if (dot == std::string::npos) return false;
        const std::string_view extension = std::string_view(name).substr(dot + 1);
        return extension == "part" || extension == "msi" || extension == "dmg";
    });
}

Result<void, platform::Error> clean_apply_leftovers(const std::filesystem::path& folder) {
    // Matches the updater's work copies by prefix, whatever version follows, as in
    // "tamsel-apply-0.1.3".
    return remove_files_where(folder,
                              [](const std::string& name) { return name.starts_with("tamsel-apply-"); });
}

}  // namespace tamsel::update
