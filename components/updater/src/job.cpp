/*
 * Turns the apply job and its result into JSON text and back, and moves those texts to and from
 * disk. Writing checks the strings for valid UTF-8, prints them by hand through PrettyObject and
 * replaces the target file atomically. Reading loads the whole file and hands it to the
 * json_record tables, with job_document handling the method object, whose required members depend
 * on its kind. Failures come back as a FileError, except in read_job_result, which turns them into
 * an empty optional.
 */
#include "tamsel/updater/job.hpp"

#include <fmt/core.h>

#include <cerrno>
#include <system_error>

#include "tamsel/core/escape.hpp"
#include "tamsel/core/utf8.hpp"
#include "tamsel/json/reader.hpp"
#include "tamsel/json/schema.hpp"
#include "tamsel/json/value.hpp"
#include "tamsel/platform/atomic_file.hpp"

namespace tamsel::updater {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view k_invalid_path = "path contains invalid UTF-8 characters";
constexpr std::string_view k_invalid_text = "text contains invalid UTF-8 characters";

// The third value sets the json flag, which tells a wrong document from a failed file operation;
// there is no errno behind it.
FileError document_error(const json::Error& error) { return FileError{0, json::to_string(error), true}; }

FileError os_failure(int err, std::string_view what, const fs::path& path) {
    // A path may hold any bytes, so invalid ones are replaced to keep the message printable. The
    // text has the form "could not read /a/apply.json: No such file or directory".
    return FileError{err, fmt::format("{} {}: {}", what, core::replace_invalid_utf8(path.native()),
                                      std::generic_category().message(err))};
}

FileError os_failure(const std::error_code& code, std::string_view what, const fs::path& path) {
    return os_failure(code.value(), what, path);
}

// For a job or result in memory that cannot be written as JSON. The json flag stays false, because
// no document was read.
FileError unwritable(std::string_view message) { return FileError{EILSEQ, std::string(message)}; }

FileError file_error_of(const platform::Error& error) { return FileError{error.os_error, error.message}; }

// The pretty form both files use: two spaces per level, one member per line, ": " after a name,
// objects opened on their name's line, no newline after the last brace.
class PrettyObject {
public:
    // The opening brace is written at once and all output goes to the caller's string, which must
    // outlive this object. A nested object must therefore be created right after its parent's
    // name() and closed before the parent's next member.
    PrettyObject(std::string& out, int depth) : m_out(out), m_depth(depth) { m_out.push_back('{'); }

    void name(std::string_view key) {
        // The comma goes in front of every member but the first, so close() never has to remove
        // one.
        if (m_members++ > 0) m_out.push_back(',');
        m_out.push_back('\n');
        // Members sit one level deeper than their braces: two spaces at depth 0, four at depth 1.
        m_out.append(static_cast<std::size_t>(2 * (m_depth + 1)), ' ');
        core::append_json_quoted(m_out, key);
        m_out += ": ";
    }
    void text(std::string_view key, std::string_view value) {
        name(key);
        core::append_json_quoted(m_out, value);
    }
    // The value is inserted without quotes or escaping, so it must already be valid JSON, such as
    // a number, true or null.
    void raw(std::string_view key, std::string_view value) {
        name(key);
        m_out += value;
    }
    void close() {
        m_out.push_back('\n');
        // The closing brace lines up with the line that opened the object: no indent at depth 0,
        // two spaces at depth 1.
        m_out.append(static_cast<std::size_t>(2 * m_depth), ' ');
        m_out.push_back('}');
    }

private:
    std::string& m_out;
    int m_depth;
    int m_members = 0;
};

bool valid(std::string_view text) { return core::is_valid_utf8(text); }

}  // namespace

// The members of a method object, held until its kind (which may come last) says which of them
// the method reads; each keeps where it stood, so its failures stand there.
namespace job_document {

// An empty value means the member did not appear at all, which held_as reports as a missing field.
struct Held {
    std::optional<json::Value> value;
    json::Position at;
};

struct RawMethod {
    std::string kind;
    Held installer, sha256, size, install_folder, installed, staged, backup;
};

template <Held RawMethod::*field>
Result<void, json::Error> hold(json::Reader& reader, RawMethod& raw) {
    Held& held = raw.*field;
    // The position is taken before the read, since the reader then moves past the value and a
    // later type error would point behind it.
    held.at = reader.position();
    held.value = TAMSEL_TRY(reader.read_value());
    return {};
}

template <Held RawMethod::*field>
constexpr auto held_member(std::string_view name) {
    // Marked as defaulted because absence cannot be judged before the kind is known; held_as
    // refuses a missing member once it turns out to be needed.
    return json::custom<RawMethod>(name, &hold<field>, nullptr, json::defaulted);
}

// Takes the members of both kinds, so an msi method that also carries "staged" still reads, and
// the extra value is dropped.
constexpr auto json_record(json::Tag<RawMethod>) {
    return json::record<RawMethod>(
               "Method", json::member("kind", &RawMethod::kind),
               held_member<&RawMethod::installer>("installer"), held_member<&RawMethod::sha256>("sha256"),
               held_member<&RawMethod::size>("size"),
               held_member<&RawMethod::install_folder>("install_folder"),
               held_member<&RawMethod::installed>("installed"), held_member<&RawMethod::staged>("staged"),
               held_member<&RawMethod::backup>("backup"))
        .each_name_once()
        .plain_object();
}

// A held member read as T; `outer` stands after the method object, where a missing one is named.
template <class T>
Result<T, json::Error> held_as(const Held& held, std::string_view name, const json::Reader& outer) {
    if (!held.value)
        return fail(outer.error(json::Code::MissingField, fmt::format("missing field `{}`", name)));
    // Only here is the type checked, at the place remembered by hold, so "size":"x" fails where
    // the value stood.
    return json::read_held<T>(*held.value, held.at);
}

Result<void, json::Error> read_method(json::Reader& reader, Job& job) {
    // The whole object is read before the kind is looked at, so "size" may come before "kind".
    const RawMethod raw = TAMSEL_TRY(json::read<RawMethod>(reader));
    if (raw.kind == "msi") {
        // Filled as a local and assigned only when complete, so a failure leaves job.method as it
        // was. Members are checked in this order: {"kind":"msi"} alone is reported as missing
        // `installer`.
        MsiMethod msi;
        msi.installer = TAMSEL_TRY(held_as<std::string>(raw.installer, "installer", reader));
        msi.sha256 = TAMSEL_TRY(held_as<std::string>(raw.sha256, "sha256", reader));
        msi.size = TAMSEL_TRY(held_as<std::uint64_t>(raw.size, "size", reader));
        msi.install_folder = TAMSEL_TRY(held_as<std::string>(raw.install_folder, "install_folder", reader));
        job.method = std::move(msi);
        return {};
    }
    if (raw.kind == "swap") {
        SwapMethod swap;
        swap.installed = TAMSEL_TRY(held_as<std::string>(raw.installed, "installed", reader));
        swap.staged = TAMSEL_TRY(held_as<std::string>(raw.staged, "staged", reader));
        swap.backup = TAMSEL_TRY(held_as<std::string>(raw.backup, "backup", reader));
        job.method = std::move(swap);
        return {};
    }
    // Kinds are compared exactly, so "MSI" ends here. The error stands after the object, because
    // the reader has already passed it.
    return fail(reader.error(json::Code::Custom,
                             fmt::format("unknown variant `{}`, expected `msi` or `swap`", raw.kind)));
}

// A status is its word as a string only (no object form), as the desktop has always read it.
Result<void, json::Error> read_status(json::Reader& reader, JobResult& result) {
    const std::string word(TAMSEL_TRY(reader.read_string()));
    // The word is looked up in the ApplyStatus word table, and the error text lists the words of
    // that same table, so a status added there is accepted and named without a change here.
    const std::optional<ApplyStatus> status = core::parse_word<ApplyStatus>(word);
    if (!status)
        return fail(
            reader.error(json::Code::Custom, fmt::format("unknown variant `{}`, expected {}", word,
                                                         core::expected_words(core::words<ApplyStatus>()))));
    result.status = *status;
    return {};
}

}  // namespace job_document

// Only login_item_was_enabled is marked as defaulted, so a job without it reads as false. The
// method goes through read_method because its shape depends on the kind.
constexpr auto json_record(json::Tag<Job>) {
    return json::record<Job>(
               "Job", json::member("version", &Job::version),
               json::custom<Job>("method", &job_document::read_method, nullptr),
               json::member("launch", &Job::launch), json::member("lock_target", &Job::lock_target),
               json::member("log", &Job::log),
               json::member("login_item_was_enabled", &Job::login_item_was_enabled, json::defaulted))
        .each_name_once()
        .plain_object();
}

constexpr auto json_record(json::Tag<JobResult>) {
    return json::record<JobResult>(
               "JobResult", json::member("version", &JobResult::version),
               json::custom<JobResult>("status", &job_document::read_status, nullptr),
               json::member("exit_code", &JobResult::exit_code), json::member("backup", &JobResult::backup),
               json::member("login_item_was_enabled", &JobResult::login_item_was_enabled, json::defaulted))
        .each_name_once()
        .plain_object();
}

// Prints the job in a fixed member order, with the kind first in the method. An invalid string
// ends it with a failure, and the partly built text is dropped with it.
Result<std::string, FileError> job_text(const Job& job) {
    for (const std::string_view text : {std::string_view(job.version), std::string_view(job.lock_target)})
        if (!valid(text)) return fail(unwritable(k_invalid_text));
    std::string out;
    out.reserve(128);
    PrettyObject top(out, 0);
    top.text("version", job.version);
    top.name("method");
    // Created straight after the name, so its brace lands on the same line; depth 1 indents its
    // members by four spaces.
    PrettyObject method(out, 1);
    if (const auto* msi = std::get_if<MsiMethod>(&job.method)) {
        if (!valid(msi->installer) || !valid(msi->install_folder)) return fail(unwritable(k_invalid_path));
        if (!valid(msi->sha256)) return fail(unwritable(k_invalid_text));
        method.text("kind", "msi");
        method.text("installer", msi->installer);
        method.text("sha256", msi->sha256);
        // Written as a bare number with all its digits, which read_method takes back as an
        // unsigned 64-bit value.
        method.raw("size", std::to_string(msi->size));
        method.text("install_folder", msi->install_folder);
    } else {
        const auto& swap = std::get<SwapMethod>(job.method);
        if (!valid(swap.installed) || !valid(swap.staged) || !valid(swap.backup))
            return fail(unwritable(k_invalid_path));
        method.text("kind", "swap");
        method.text("installed", swap.installed);
        method.text("staged", swap.staged);
        method.text("backup", swap.backup);
    }
    // Has to come before the next member of top, since both objects append to the same string.
    method.close();
    if (!valid(job.launch) || !valid(job.log)) return fail(unwritable(k_invalid_path));
    top.text("launch", job.launch);
    top.text("lock_target", job.lock_target);
    top.text("log", job.log);
    top.raw("login_item_was_enabled", job.login_item_was_enabled ? "true" : "false");
    top.close();
    return out;
}

Result<Job, FileError> parse_job(std::string_view text) {
    auto job = json::read_document<Job>(text);
    if (!job) return fail(document_error(job.error()));
    return std::move(job).value();
}

// Both checks come before any output. An absent exit code or backup is written as null and not
// left out, so the text has the same members for every status.
Result<std::string, FileError> result_text(const JobResult& result) {
    if (!valid(result.version)) return fail(unwritable(k_invalid_text));
    if (result.backup && !valid(*result.backup)) return fail(unwritable(k_invalid_path));
    std::string out;
    PrettyObject top(out, 0);
    top.text("version", result.version);
    top.text("status", core::word(result.status));
    top.raw("exit_code", result.exit_code ? std::to_string(*result.exit_code) : "null");
    if (result.backup) {
        top.text("backup", *result.backup);
    } else {
        top.raw("backup", "null");
    }
    top.raw("login_item_was_enabled", result.login_item_was_enabled ? "true" : "false");
    top.close();
    return out;
}

Result<JobResult, FileError> parse_result(std::string_view text) {
    auto result = json::read_document<JobResult>(text);
    if (!result) return fail(document_error(result.error()));
    return std::move(result).value();
}

Result<void, FileError> write_job(const Job& job, const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return fail(os_failure(error, "could not create", folder));
    // The folder already exists by now, so a job with invalid text can leave a new folder behind,
    // but an existing apply.json is not touched.
    const std::string text = TAMSEL_TRY(job_text(job));
    const fs::path target = folder / k_job_file;
    // The replacement is atomic, so a reader finds either the old job or the complete new one, not
    // half of it.
    auto written = platform::replace_file_atomically(target, text);
    if (!written) return fail(file_error_of(written.error()));
    return {};
}

Result<Job, FileError> read_job(const fs::path& job_path) {
    auto bytes = platform::read_whole_file(job_path);
    if (!bytes) return fail(os_failure(bytes.error(), "could not read", job_path));
    // A parse failure is passed on with the JSON reader's message only; the path appears just in
    // the read failure above.
    return parse_job(bytes.value());
}

Result<void, FileError> write_result(const fs::path& folder, const JobResult& result) {
    // An empty folder arises when a path has no folder part. Creating it would fail, while joining
    // it with the file name gives a path in the current directory.
    if (!folder.empty()) {
        std::error_code error;
        fs::create_directories(folder, error);
        if (error) return fail(os_failure(error, "could not create", folder));
    }
    const std::string text = TAMSEL_TRY(result_text(result));
    auto written = platform::replace_file_atomically(folder / k_result_file, text);
    if (!written) return fail(file_error_of(written.error()));
    return {};
}

std::optional<JobResult> read_job_result(const fs::path& updates_folder) {
    const fs::path path = updates_folder / k_result_file;
    // The content is read into memory first, so the file can be deleted before it is parsed, and a
    // corrupt result is gone as well by the time it is refused.
    auto bytes = platform::read_whole_file(path);
    std::error_code ignored;
    // symlink_status does not follow links, so a link whose target is missing still counts as
    // present, and remove then deletes the link itself. A failed removal is ignored and does not
    // change what is returned.
    if (fs::symlink_status(path, ignored).type() != fs::file_type::not_found) fs::remove(path, ignored);
    if (!bytes) return std::nullopt;
    auto result = parse_result(bytes.value());
    if (!result) return std::nullopt;
    return std::move(result).value();
}

}  // namespace tamsel::updater
