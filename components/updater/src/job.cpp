#include "tamsel/updater/job.hpp"

#include <fmt/core.h>

#include <array>
#include <cerrno>
#include <set>
#include <system_error>

#include "tamsel/core/utf8.hpp"
#include "tamsel/json/reader.hpp"
#include "tamsel/json/schema.hpp"
#include "tamsel/json/value.hpp"
#include "tamsel/json/writer.hpp"
#include "tamsel/platform/atomic_file.hpp"

namespace tamsel::updater {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view k_invalid_path = "path contains invalid UTF-8 characters";
constexpr std::string_view k_invalid_text = "text contains invalid UTF-8 characters";

FileError document_error(const json::Error& error) { return FileError{0, json::to_string(error), true}; }

FileError os_failure(int err, std::string_view what, const fs::path& path) {
    return FileError{err, fmt::format("{} {}: {}", what, core::replace_invalid_utf8(path.native()),
                                      std::generic_category().message(err))};
}

FileError os_failure(const std::error_code& code, std::string_view what, const fs::path& path) {
    return os_failure(code.value(), what, path);
}

FileError unwritable(std::string_view message) { return FileError{EILSEQ, std::string(message)}; }

// The pretty form both files use: two spaces per level, one member per line, ": " after a name,
// objects opened on their name's line, no newline after the last brace.
class PrettyObject {
public:
    PrettyObject(std::string& out, int depth) : m_out(out), m_depth(depth) { m_out.push_back('{'); }

    void name(std::string_view key) {
        if (m_members++ > 0) m_out.push_back(',');
        m_out.push_back('\n');
        m_out.append(static_cast<std::size_t>(2 * (m_depth + 1)), ' ');
        json::append_quoted(m_out, key);
        m_out += ": ";
    }
    void text(std::string_view key, std::string_view value) {
        name(key);
        json::append_quoted(m_out, value);
    }
    void raw(std::string_view key, std::string_view value) {
        name(key);
        m_out += value;
    }
    void close() {
        m_out.push_back('\n');
        m_out.append(static_cast<std::size_t>(2 * m_depth), ' ');
        m_out.push_back('}');
    }

private:
    std::string& m_out;
    int m_depth;
    int m_members = 0;
};

// One object's members, each name at most once.
class MemberWalk {
public:
    explicit MemberWalk(json::Reader& reader) : m_reader(reader) {}

    Result<std::optional<std::string>, json::Error> next() {
        const auto key = TAMSEL_TRY(m_reader.next_member());
        if (!key) return std::optional<std::string>();
        std::string name(*key);
        if (!m_seen.insert(name).second) return fail(json::detail::duplicate_field(m_reader, name));
        return std::optional<std::string>(std::move(name));
    }

private:
    json::Reader& m_reader;
    std::set<std::string> m_seen;
};

Result<std::string, json::Error> read_text(json::Reader& reader) {
    const std::string_view text = TAMSEL_TRY(reader.read_string());
    return std::string(text);
}

struct Held {
    std::optional<json::Value> value;
    json::Position at;
};

constexpr std::array<std::string_view, 7> k_method_fields = {"installer", "sha256", "size",  "install_folder",
                                                             "installed", "staged", "backup"};

Result<std::string, json::Error> held_text(const Held& held, std::string_view name,
                                           const json::Reader& outer) {
    if (!held.value) return fail(json::detail::missing_field(outer, name));
    json::Reader reader(*held.value, held.at);
    return read_text(reader);
}

Result<Method, json::Error> read_method(json::Reader& reader) {
    TAMSEL_TRY(reader.begin_object());
    MemberWalk walk(reader);
    std::optional<std::string> kind;
    // The kind may come last, so the variant's fields wait until it is known.
    std::array<Held, k_method_fields.size()> held{};
    while (const auto key = TAMSEL_TRY(walk.next())) {
        if (*key == "kind") {
            kind = TAMSEL_TRY(read_text(reader));
            continue;
        }
        bool known = false;
        for (std::size_t i = 0; i < k_method_fields.size(); ++i) {
            if (*key != k_method_fields[i]) continue;
            held[i].at = reader.position();
            held[i].value = TAMSEL_TRY(reader.read_value());
            known = true;
        }
        if (!known) TAMSEL_TRY(reader.skip());
    }
    if (!kind) return fail(json::detail::missing_field(reader, "kind"));
    if (*kind == "msi") {
        MsiMethod msi;
        msi.installer = TAMSEL_TRY(held_text(held[0], "installer", reader));
        msi.sha256 = TAMSEL_TRY(held_text(held[1], "sha256", reader));
        if (!held[2].value) return fail(json::detail::missing_field(reader, "size"));
        json::Reader size_reader(*held[2].value, held[2].at);
        msi.size = TAMSEL_TRY(size_reader.read_u64());
        msi.install_folder = TAMSEL_TRY(held_text(held[3], "install_folder", reader));
        return Method(std::move(msi));
    }
    if (*kind == "swap") {
        SwapMethod swap;
        swap.installed = TAMSEL_TRY(held_text(held[4], "installed", reader));
        swap.staged = TAMSEL_TRY(held_text(held[5], "staged", reader));
        swap.backup = TAMSEL_TRY(held_text(held[6], "backup", reader));
        return Method(std::move(swap));
    }
    return fail(reader.error(json::Code::Custom,
                             fmt::format("unknown variant `{}`, expected `msi` or `swap`", *kind)));
}

Result<Job, json::Error> read_job_document(std::string_view text) {
    json::Reader reader(text);
    TAMSEL_TRY(reader.begin_object());
    MemberWalk walk(reader);
    Job job;
    std::optional<std::string> version, launch, lock_target, log;
    std::optional<Method> method;
    while (const auto key = TAMSEL_TRY(walk.next())) {
        if (*key == "version") {
            version = TAMSEL_TRY(read_text(reader));
        } else if (*key == "method") {
            method = TAMSEL_TRY(read_method(reader));
        } else if (*key == "launch") {
            launch = TAMSEL_TRY(read_text(reader));
        } else if (*key == "lock_target") {
            lock_target = TAMSEL_TRY(read_text(reader));
        } else if (*key == "log") {
            log = TAMSEL_TRY(read_text(reader));
        } else if (*key == "login_item_was_enabled") {
            job.login_item_was_enabled = TAMSEL_TRY(reader.read_bool());
        } else {
            TAMSEL_TRY(reader.skip());
        }
    }
    if (!version) return fail(json::detail::missing_field(reader, "version"));
    if (!method) return fail(json::detail::missing_field(reader, "method"));
    if (!launch) return fail(json::detail::missing_field(reader, "launch"));
    if (!lock_target) return fail(json::detail::missing_field(reader, "lock_target"));
    if (!log) return fail(json::detail::missing_field(reader, "log"));
    TAMSEL_TRY(reader.finish());
    job.version = std::move(*version);
    job.method = std::move(*method);
    job.launch = std::move(*launch);
    job.lock_target = std::move(*lock_target);
    job.log = std::move(*log);
    return job;
}

Result<JobResult, json::Error> read_result_document(std::string_view text) {
    json::Reader reader(text);
    TAMSEL_TRY(reader.begin_object());
    MemberWalk walk(reader);
    JobResult result;
    std::optional<std::string> version;
    std::optional<ApplyStatus> status;
    while (const auto key = TAMSEL_TRY(walk.next())) {
        if (*key == "version") {
            version = TAMSEL_TRY(read_text(reader));
        } else if (*key == "status") {
            const std::string word = TAMSEL_TRY(read_text(reader));
            status = core::parse_word<ApplyStatus>(word);
            if (!status)
                return fail(reader.error(json::Code::Custom,
                                         fmt::format("unknown variant `{}`, expected {}", word,
                                                     core::expected_words(core::words<ApplyStatus>()))));
        } else if (*key == "exit_code") {
            if (TAMSEL_TRY(reader.peek()) == json::Kind::Null) {
                TAMSEL_TRY(reader.read_null());
            } else {
                result.exit_code = TAMSEL_TRY(reader.read_i32());
            }
        } else if (*key == "backup") {
            if (TAMSEL_TRY(reader.peek()) == json::Kind::Null) {
                TAMSEL_TRY(reader.read_null());
            } else {
                result.backup = TAMSEL_TRY(read_text(reader));
            }
        } else if (*key == "login_item_was_enabled") {
            result.login_item_was_enabled = TAMSEL_TRY(reader.read_bool());
        } else {
            TAMSEL_TRY(reader.skip());
        }
    }
    if (!version) return fail(json::detail::missing_field(reader, "version"));
    if (!status) return fail(json::detail::missing_field(reader, "status"));
    TAMSEL_TRY(reader.finish());
    result.version = std::move(*version);
    result.status = *status;
    return result;
}

bool valid(std::string_view text) { return core::is_valid_utf8(text); }

}  // namespace

Result<std::string, FileError> job_text(const Job& job) {
    for (const std::string_view text : {std::string_view(job.version), std::string_view(job.lock_target)})
        if (!valid(text)) return fail(unwritable(k_invalid_text));
    std::string out;
    out.reserve(128);
    PrettyObject top(out, 0);
    top.text("version", job.version);
    top.name("method");
    PrettyObject method(out, 1);
    if (const auto* msi = std::get_if<MsiMethod>(&job.method)) {
        if (!valid(msi->installer) || !valid(msi->install_folder)) return fail(unwritable(k_invalid_path));
        if (!valid(msi->sha256)) return fail(unwritable(k_invalid_text));
        method.text("kind", "msi");
        method.text("installer", msi->installer);
        method.text("sha256", msi->sha256);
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
    auto job = read_job_document(text);
    if (!job) return fail(document_error(job.error()));
    return std::move(job).value();
}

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
    auto result = read_result_document(text);
    if (!result) return fail(document_error(result.error()));
    return std::move(result).value();
}

Result<void, FileError> write_job(const Job& job, const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return fail(os_failure(error, "could not create", folder));
    const std::string text = TAMSEL_TRY(job_text(job));
    const fs::path target = folder / k_job_file;
    auto written = platform::replace_file_atomically(target, text);
    if (!written) return fail(FileError{written.error().os_error, written.error().message});
    return {};
}

Result<Job, FileError> read_job(const fs::path& job_path) {
    auto bytes = platform::read_whole_file(job_path);
    if (!bytes) return fail(os_failure(bytes.error(), "could not read", job_path));
    return parse_job(bytes.value());
}

Result<void, FileError> write_result(const fs::path& folder, const JobResult& result) {
    if (!folder.empty()) {
        std::error_code error;
        fs::create_directories(folder, error);
        if (error) return fail(os_failure(error, "could not create", folder));
    }
    const std::string text = TAMSEL_TRY(result_text(result));
    auto written = platform::replace_file_atomically(folder / k_result_file, text);
    if (!written) return fail(FileError{written.error().os_error, written.error().message});
    return {};
}

std::optional<JobResult> read_job_result(const fs::path& updates_folder) {
    const fs::path path = updates_folder / k_result_file;
    auto bytes = platform::read_whole_file(path);
    std::error_code ignored;
    if (fs::symlink_status(path, ignored).type() != fs::file_type::not_found) fs::remove(path, ignored);
    if (!bytes) return std::nullopt;
    auto result = parse_result(bytes.value());
    if (!result) return std::nullopt;
    return std::move(result).value();
}

}  // namespace tamsel::updater
