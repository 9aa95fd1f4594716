/*
 * Brings one pinned model file into the store: it asks whether the file is installed, then tries
 * local folders and the hub's cache, then the download sources one after another. Both public
 * acquire calls build a `PinRun` and hand it to `acquire_pin`, which drives the local search and
 * `run_attempt`. Either way the bytes first go to a part file in the store and reach
 * `install_downloaded_file` only after the size and digest check. An attempt's failure moves on to
 * a retry or the next source, while an `AcquireError` ends the call. The store's `prefer_mirror`
 * flag outlives a call and decides the order of the sources in later ones.
 */
#include "tamsel/inference/acquire.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <system_error>
#include <thread>
#include <variant>

#include "tamsel/inference/local_sources.hpp"
#include "tamsel/platform/atomic_file.hpp"
#include "tamsel/observe/events.hpp"

namespace tamsel::inference {
namespace {

namespace fs = std::filesystem;

// Upper bound of one read; the cancel flag is looked at before each, so a cancel waits for at most
// one chunk of hashing or writing.
constexpr std::size_t kChunk = 64 * 1024;
// The source's name as `download_sources` sets it; `record_name` compares against it, so both must
// use this constant.
constexpr std::string_view kHubSource = "huggingface";
constexpr std::string_view kMirrorSource = "mirror";
// Back-off sleeps wake this often to look at the cancel flag.
constexpr std::chrono::milliseconds kSleepSlice{50};
constexpr std::string_view kModelStateStep = "model_state";

// `error` is an errno value. In `run_attempt` these disk failures are returned as `AcquireError`,
// not as a failed attempt, because another source would meet the same disk.
AcquireError download_io(std::string_view what, const fs::path& path, int error) {
    return AcquireError{
        acquire_error::DownloadIo{fmt::format("{} {}: {}", what, path.string(), std::strerror(error))}};
}

AcquireError download_io(std::string_view what, const fs::path& path, const std::error_code& error) {
    return AcquireError{
        acquire_error::DownloadIo{fmt::format("{} {}: {}", what, path.string(), error.message())}};
}

AcquireError cancelled() { return AcquireError{acquire_error::Cancelled{}}; }

// How one attempt ended, short of success or a failure that ends the whole call.
struct AttemptFailure {
    // Retryable lets `acquire_pin` try the same source again while attempts remain; SourceFailed
    // drops the remaining attempts and goes on to the next source.
    enum class Kind : std::uint8_t { Retryable = 0, SourceFailed = 1 };
    Kind kind = Kind::Retryable;
    std::string message;
    bool integrity = false;       // an oversize body or a digest mismatch
    bool failure_answer = false;  // the request itself was answered with a failure
};

// Success, a failure of the attempt, or a failure that ends the call.
using AttemptOutcome = std::variant<std::monostate, AttemptFailure, AcquireError>;

// Leaves `failure_answer` false: a transfer that broke after the request was answered does not
// turn the store towards the mirror.
AttemptOutcome retryable(std::string message, bool integrity = false) {
    return AttemptFailure{
        .kind = AttemptFailure::Kind::Retryable, .message = std::move(message), .integrity = integrity};
}

// What one `acquire_pin` call works on. The first four members are references, so the store, pin,
// flag and callback must outlive the run.
struct PinRun {
    ModelStore& store;
    const StorePin& pin;
    const CancelFlag& cancel;
    const ProgressCallback& progress;
    // Progress is reported as `base` plus the bytes of this file, out of `total`. With a first
    // file of 1,000 bytes and a second of 9,000, the second runs with base 1,000 and total 10,000.
    std::uint64_t base = 0;
    std::uint64_t total = 0;
    // Per source of the list: the published name asked for first, moved on by a 404.
    std::vector<std::size_t> name_index{};
};

// The names a source's record gives: "hub" for the hosting service, as the local sources name
// themselves.
constexpr std::string_view kHubRecordName = "hub";
constexpr std::string_view kFolderSource = "folder";
constexpr std::string_view kHubCacheSource = "hub-cache";

// The pin's other published names, without its first one or a name twice.
std::vector<RepoFile> alternative_names(const StorePin& pin) {
    // Keeps the pin's order, which `download_sources` and `run_attempt` rely on: entry i here
    // belongs to entry i of `also_urls`. For file A also published as A, B, B, C the result is B,
    // C.
    std::vector<RepoFile> names;
    for (const RepoFile& name : pin.also_published_as)
        if (name != pin.file && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    return names;
}

// Where a file came from, and why a copy was not taken, as the records carry them (scrubbed of
// the person's names like every cause).
observe::Cause source_note(std::string text) {
    return observe::Cause{.domain = "model_source", .kind = std::nullopt, .code = std::nullopt, .message = std::move(text)};
}
observe::Cause refusal_cause(std::string text) {
    return observe::Cause{
        .domain = "model_source", .kind = "CANDIDATE_REFUSED", .code = std::nullopt, .message = std::move(text)};
}

// For a source other than the hub the view points into `source.name`, so it must not outlive the
// source.
std::string_view record_name(const DownloadSource& source) {
    return source.name == kHubSource ? kHubRecordName : std::string_view(source.name);
}

// Opens the source's addresses in turn, the next one only after a 404 for this one; a later
// attempt starts from the name that was last asked for.
OpenResult open_source(PinRun& run, const DownloadSource& source, std::size_t index, std::uint64_t offset) {
    // A reference into the run, so that moving on to another name is still in force at the next
    // attempt and when `run_attempt` records the name that served.
    std::size_t& at = run.name_index[index];
    // Index 0 is the main address and index i the (i - 1)th further one.
    const auto url_at = [&](std::size_t i) -> const std::string& {
        return i == 0 ? source.url : source.also_urls[i - 1];
    };
    const std::size_t count = 1 + source.also_urls.size();
    std::vector<std::string> refusals;
    for (;;) {
        OpenResult opened = open_artifact(run.store.client, url_at(at), offset, run.cancel);
        auto* failed = std::get_if<open_result::Fail>(&opened);
        // Anything but a 404 ends the search, be it a stream, a retry or another failure, and so
        // does a 404 for the last name. With three names answering 404, 404 and a stream, `at`
        // goes from 0 to 2 and stays there.
        if (failed == nullptr || failed->status != net::kStatusNotFound || at + 1 >= count) {
            // The final failure lists every name refused in this call; a failure with no earlier
            // refusal keeps its message unchanged.
            if (failed != nullptr && !refusals.empty()) {
                refusals.push_back(fmt::format("{} for {}", failed->message, url_at(at)));
                failed->message = fmt::format("{}", fmt::join(refusals, ", "));
            }
            return opened;
        }
        refusals.push_back(fmt::format("{} for {}", failed->message, url_at(at)));
        ++at;
    }
}

// Deletes the partial file; one that is already gone is fine.
Result<void, AcquireError> delete_partial(const fs::path& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return fail(download_io("cannot delete", path, errno));
    return {};
}

// One attempt at one source: picks up the partial file, fetches the remaining bytes, checks size
// and digest, and installs. File position, running hash and `offset` describe the same number of
// bytes throughout and must be changed together.
AttemptOutcome run_attempt(PinRun& run, const DownloadSource& source, std::size_t source_index,
                           std::vector<std::uint8_t>& buffer) {
    const StorePin& pin = run.pin;
    // The path depends on the store and pin, not on the source, so a part fetched from one source
    // is continued from the next. The digest over the whole file decides whether the pieces fit.
    const fs::path partial = partial_path(run.store, pin);
    std::error_code error;
    fs::create_directories(partial.parent_path(), error);
    if (error) return download_io("cannot create", partial.parent_path(), error);

    std::uint64_t offset = 0;
    if (const auto size = platform::file_size(partial)) {
        // A file longer than the pin cannot be the start of the wanted one, so it is dropped and
        // the attempt begins at 0. A missing file also leaves `offset` at 0.
        if (*size > pin.size_bytes) {
            if (auto deleted = delete_partial(partial); !deleted) return std::move(deleted).error();
        } else {
            offset = *size;
        }
    }
    // The running hash is not kept between attempts, so the bytes already on disk are read again
    // to restore it. With 300 of 1,000 bytes present, those 300 are hashed and the request starts
    // at 300.
    auto seeded = hash_file_prefix(partial, offset, run.cancel);
    if (!seeded) return std::move(seeded).error();
    domain::Sha256Stream hash = std::move(seeded).value();

    auto opened_file = platform::PartialFile::open(partial, 0644);
    if (!opened_file) return download_io("cannot open", partial, opened_file.error());
    platform::PartialFile file = std::move(opened_file).value();
    if (auto sought = file.seek_to(offset); !sought) return download_io("cannot seek in", partial, sought.error());

    // A partial file that already has its full size needs no request and goes straight to the
    // digest check.
    if (offset != pin.size_bytes) {
        OpenResult opened = open_source(run, source, source_index, offset);
        if (auto* retry = std::get_if<open_result::Retry>(&opened)) {
            // The open is given the cancel flag too, so a cancel can surface as a retry; asking
            // the flag first reports it as a cancel.
            if (is_cancelled(run.cancel)) return cancelled();
            return AttemptFailure{.message = std::move(retry->message), .failure_answer = true};
        }
        if (auto* failed = std::get_if<open_result::Fail>(&opened))
            return AttemptFailure{.kind = AttemptFailure::Kind::SourceFailed,
                                  .message = std::move(failed->message),
                                  .failure_answer = true};
        auto& stream = std::get<open_result::Stream>(opened);
        // Asked to start at 300, a server may answer from 300 (carry on), from 0 (start over
        // below) or from elsewhere, such as 200, which is unusable and counts as a failed attempt.
        if (stream.start != offset) {
            if (stream.start != 0)
                return retryable(fmt::format("server resumed at {} instead of {}", stream.start, offset));
            // The whole file came back: start over.
            if (auto cleared = file.clear(); !cleared) return download_io("cannot truncate", partial, cleared.error());
            if (auto sought = file.seek_to(0); !sought) return download_io("cannot seek in", partial, sought.error());
            // The old hash covers bytes that were just cut off; keeping it would make the digest
            // of a good file mismatch.
            hash = domain::Sha256Stream();
            offset = 0;
        }
        for (;;) {
            if (is_cancelled(run.cancel)) return cancelled();
            auto read = stream.body->read(buffer);
            if (!read) {
                if (is_cancelled(run.cancel)) return cancelled();
                return retryable(fmt::format("read failed: {}", read.error()));
            }
            const std::size_t n = *read;
            if (n == 0) break;
            offset += n;
            // Checked before the write, so the excess never reaches the disk: with a pin of 1,000
            // bytes, 990 received and a read of 20, the total of 1,010 stops here. The partial
            // file is deleted because its content can no longer be relied on for a resume.
            if (offset > pin.size_bytes) {
                (void)file.close();
                if (auto deleted = delete_partial(partial); !deleted) return std::move(deleted).error();
                return retryable(fmt::format("server sent more than the expected {} bytes", pin.size_bytes),
                                 true);
            }
            if (auto written = file.write(std::span(buffer.data(), n)); !written)
                return download_io("cannot write", partial, written.error());
            // Hashes exactly the bytes just written, so the digest below speaks for the file
            // without reading it again.
            hash.update(std::span(buffer.data(), n));
            // The figure can fall between attempts, when a partial file was dropped or the server
            // sent the whole file again.
            if (run.progress) run.progress(run.base + offset, run.total);
        }
    }

    // Flushed and closed before the install, so that the store does not take in a file whose bytes
    // are still unwritten. A short body passes here as well.
    if (auto synced = file.sync(); !synced) return download_io("cannot flush", partial, synced.error());
    if (auto closed = file.close(); !closed) return download_io("cannot close", partial, closed.error());
    // The partial file is not deleted here: its bytes may be good, and the next attempt asks for
    // the rest.
    if (offset != pin.size_bytes)
        return retryable(fmt::format("connection ended after {} of {} bytes", offset, pin.size_bytes));
    const Sha256Digest digest = hash.finish();
    // Deleting is essential: a full-size file with a wrong digest would otherwise count as
    // complete at the next attempt, skip the request and fail the same way again.
    if (digest != pin.sha256) {
        if (auto deleted = delete_partial(partial); !deleted) return std::move(deleted).error();
        return retryable(fmt::format("SHA-256 mismatch: expected {}, got {}",
                                     domain::sha256_to_hex(pin.sha256), domain::sha256_to_hex(digest)),
                         true);
    }
    auto installed = install_downloaded_file(
        run.store, pin, DownloadedFile{.path = partial, .sha256 = digest, .size_bytes = offset});
    if (!installed) return AcquireError{std::move(installed).error()};
    const std::size_t at = run.name_index[source_index];
    const std::string& url = at == 0 ? source.url : source.also_urls[at - 1];
    // The mirror serves by digest and has no published name. For the hub, `at` chooses between the
    // pin's first name and its alternatives, in the order the addresses were built.
    const std::string what = !source.primary ? std::string("the file named by its SHA-256")
                             : at == 0       ? pin.file.text()
                                             : alternative_names(pin)[at - 1].text();
    observe::emit_models_source_installed(pin.name, record_name(source), source_note(fmt::format("{} at {}", what, url)));
    return std::monostate{};
}

// False when the cancel flag was set meanwhile.
bool sleep_unless_cancelled(std::chrono::milliseconds delay, const CancelFlag& cancel) {
    // Measured on the steady clock, so setting the system time does not change the wait. A delay
    // of 120 ms is slept as 50, 50 and 20 ms.
    const auto until = std::chrono::steady_clock::now() + delay;
    for (;;) {
        // Looked at before the deadline, so a cancel set during the last slice still gives false.
        if (is_cancelled(cancel)) return false;
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) return true;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kSleepSlice, until - now));
    }
}

// Grows linearly: a base of 500 ms gives 500, 1,000 and 1,500 ms for attempts 1, 2 and 3.
// `attempt` must be at least 1, since it is also a divisor here.
std::chrono::milliseconds backoff(std::chrono::milliseconds base, std::uint32_t attempt) {
    const std::int64_t count = base.count();
    if (count > std::numeric_limits<std::int64_t>::max() / static_cast<std::int64_t>(attempt))
        return std::chrono::milliseconds::max();
    return std::chrono::milliseconds(count * static_cast<std::int64_t>(attempt));
}

// Downloaded stands for any file this call installed, a copy from a local source included.
enum class PinOutcome : std::uint8_t { AlreadyInstalled = 0, Downloaded = 1 };

// The pin's published names, the first one first.
std::vector<RepoFile> published_names(const StorePin& pin) {
    std::vector<RepoFile> names{pin.file};
    for (RepoFile& name : alternative_names(pin)) names.push_back(std::move(name));
    return names;
}

// What the local sources gave for one pin: installed from one of them, or the answers of each.
struct LocalSearch {
    bool installed = false;
    // One line per source asked, in the order asked; they end up in the `NoSource` error.
    std::vector<std::string> answers;
    // Set when a candidate was refused for its content; it stays set for the rest of the search
    // and carries over to the downloads.
    bool integrity_failure = false;
};

// One local source (a folder or the hub's cache): its candidates in turn until one is taken.
// `where` names the source in answers and records. False when none was taken.
Result<bool, AcquireError> search_candidates(PinRun& run, std::string_view source, const std::string& where,
                                             const std::vector<fs::path>& candidates, LocalSearch& search) {
    const StorePin& pin = run.pin;
    // A part file of its own, so that copying a candidate leaves a partial download in place to be
    // resumed.
    const fs::path target = local_copy_path(run.store, pin);
    std::error_code error;
    fs::create_directories(target.parent_path(), error);
    if (error) return fail(download_io("cannot create", target.parent_path(), error));
    std::vector<std::string> refusals;
    for (const fs::path& candidate : candidates) {
        if (is_cancelled(run.cancel)) return fail(cancelled());
        const CopyProgress progress = [&run](std::uint64_t copied) {
            if (run.progress) run.progress(run.base + copied, run.total);
        };
        auto outcome = copy_candidate(candidate, pin.size_bytes, pin.sha256, target, run.cancel, progress);
        // An error here is reported against the store's target file and ends the call; a candidate
        // that is merely unsuitable comes back as an outcome instead.
        if (!outcome) return fail(download_io(outcome.error().what, target, outcome.error().error));
        // In the cases below `continue` goes to the next candidate, while the `break` of a
        // finished copy leads to the install after the switch.
        switch (outcome->kind) {
            case CandidateOutcome::Kind::Absent:
                // No event for a missing candidate; if no candidate is refused or taken, the
                // source's single answer is "not found".
                continue;
            case CandidateOutcome::Kind::Cancelled:
                return fail(cancelled());
            case CandidateOutcome::Kind::Refused: {
                const std::string reason = fmt::format("{}: {}", candidate.string(), outcome->reason);
                observe::emit_models_candidate_refused(pin.name, source, refusal_cause(reason));
                refusals.push_back(reason);
                search.integrity_failure = search.integrity_failure || outcome->integrity;
                continue;
            }
            case CandidateOutcome::Kind::Copied:
                break;
        }
        // The pin's digest and size are passed on because the copy was made against those same
        // values.
        auto installed = install_downloaded_file(
            run.store, pin, DownloadedFile{.path = target, .sha256 = pin.sha256, .size_bytes = pin.size_bytes});
        if (!installed) return fail(AcquireError{std::move(installed).error()});
        observe::emit_models_source_installed(pin.name, source,
                                              source_note(fmt::format("{} (from {})", candidate.string(), where)));
        return true;
    }
    search.answers.push_back(refusals.empty() ? fmt::format("{} {}: not found", source, where)
                                              : fmt::format("{} {}: {}", source, where, fmt::join(refusals, ", ")));
    return false;
}

// The folders, then the hub's cache; nothing in them is ever written.
Result<LocalSearch, AcquireError> search_local_sources(PinRun& run) {
    // The first source that gives the file ends the search, so the order of the folders is their
    // precedence, with the cache last.
    const StorePin& pin = run.pin;
    const LocalSources& local = run.store.local;
    const std::vector<RepoFile> names = published_names(pin);
    LocalSearch search;
    for (const ModelFolder& folder : local.folders) {
        const std::string where = describe_folder(folder);
        std::error_code error;
        const fs::file_status status = fs::status(folder.path, error);
        // An unusable folder is noted and skipped rather than failing the call, since a later
        // source may still have the file.
        if (!fs::is_directory(status)) {
            const std::string why = fs::exists(status) ? "is not a folder" : "does not exist";
            observe::emit_models_candidate_refused(pin.name, kFolderSource,
                                                   refusal_cause(fmt::format("{} {}", where, why)));
            search.answers.push_back(fmt::format("{} {}: {}", kFolderSource, where, why));
            continue;
        }
        const auto candidates = folder_candidates(folder.path, pin.repo, pin.revision, names, pin.sha256);
        search.installed = TAMSEL_TRY(search_candidates(run, kFolderSource, where, candidates, search));
        if (search.installed) return search;
    }
    if (local.hub_cache) {
        const std::string where = local.hub_cache->string();
        const auto candidates = hub_cache_candidates(*local.hub_cache, pin.repo, pin.revision, names, pin.sha256);
        search.installed = TAMSEL_TRY(search_candidates(run, kHubCacheSource, where, candidates, search));
    }
    return search;
}

// Order matters: the installed file first, then local sources, then the network, so nothing is
// fetched that is already at hand.
Result<PinOutcome, AcquireError> acquire_pin(PinRun& run) {
    auto installed = is_installed(run.store, run.pin);
    // Only a damaged state is repaired, and only once: the store is asked again below, and a
    // second failure of any kind ends the call.
    if (!installed && is_damaged_state(installed.error())) {
        // Carried on from, as a damaged update state is; the name alone, as the folder is the user's.
        observe::emit_app_step_failed(
            kModelStateStep,
            observe::cause_from_display(
                kModelStateStep, "damaged",
                fmt::format("{}/{} is not a readable state; the model's file is checked again", run.pin.name,
                            kStateFileName)));
        auto recovered = recover_damaged_state(run.store, run.pin);
        if (!recovered) return fail(AcquireError{std::move(recovered).error()});
        if (!*recovered) observe::emit_models_repair_removed(run.pin.name);
        installed = is_installed(run.store, run.pin);
    }
    if (!installed) return fail(AcquireError{std::move(installed).error()});
    if (*installed) return PinOutcome::AlreadyInstalled;

    // A store without local sources that may download keeps the download errors as they were.
    const LocalSources& local = run.store.local;
    // Decides both whether local sources are searched and which error comes out at the end: with
    // it, `NoSource` with every answer; without it, the plain download errors.
    const bool whole_list = !local.folders.empty() || local.hub_cache || local.offline;
    LocalSearch search;
    if (whole_list) {
        search = TAMSEL_TRY(search_local_sources(run));
        if (search.installed) return PinOutcome::Downloaded;
        // Put in front, so the answers read in the order asked: store, local sources, downloads.
        search.answers.insert(search.answers.begin(), "store: not installed");
    }
    // Moves the answers out of `search`, so it can be used only once; each use is a return.
    const auto no_source = [&](bool integrity_failure) {
        std::vector<std::string> files;
        for (const RepoFile& name : published_names(run.pin)) files.push_back(name.text());
        return AcquireError{acquire_error::NoSource{.model = std::string(run.pin.name),
                                                    .repo = run.pin.repo.text(),
                                                    .files = std::move(files),
                                                    .answers = std::move(search.answers),
                                                    .offline = local.offline,
                                                    .no_integrity_failure = !integrity_failure}};
    };
    // Returns before the list of download sources is made, so an offline store sends no request
    // from here.
    if (local.offline) return fail(no_source(search.integrity_failure));

    // The order is fixed here for this file; a change of `prefer_mirror` during the loop counts
    // from the next `acquire_pin` call.
    const std::vector<DownloadSource> sources = download_sources(run.store, run.pin);
    run.name_index.assign(sources.size(), 0);
    std::vector<std::uint8_t> buffer(kChunk);
    bool integrity_failure = search.integrity_failure;
    for (std::size_t s = 0; s < sources.size(); ++s) {
        const DownloadSource& source = sources[s];
        const bool last = s + 1 == sources.size();
        // Only the last source is worth waiting for. With a mirror and 3 attempts set, the first
        // source gets 1 and the second 3; a lone hub gets all 3. A setting of 0 still gives one
        // attempt.
        const std::uint32_t attempts = last ? std::max<std::uint32_t>(run.store.attempts, 1) : 1;
        bool failure_answer = false;
        std::optional<AcquireError> source_error;
        std::string last_message;
        for (std::uint32_t k = 1; k <= attempts; ++k) {
            if (is_cancelled(run.cancel)) return fail(cancelled());
            AttemptOutcome outcome = run_attempt(run, source, s, buffer);
            if (std::holds_alternative<std::monostate>(outcome)) return PinOutcome::Downloaded;
            if (auto* terminal = std::get_if<AcquireError>(&outcome)) return fail(std::move(*terminal));
            AttemptFailure& failure = std::get<AttemptFailure>(outcome);
            // Both flags gather over the attempts: `failure_answer` for this source,
            // `integrity_failure` for all sources.
            failure_answer = failure_answer || failure.failure_answer;
            integrity_failure = integrity_failure || failure.integrity;
            if (failure.kind == AttemptFailure::Kind::SourceFailed) {
                source_error = AcquireError{acquire_error::DownloadFailed{std::move(failure.message)}};
                break;
            }
            last_message = std::move(failure.message);
            // Waits only between attempts, not after the last one, where the result is already
            // settled.
            if (k < attempts && !sleep_unless_cancelled(backoff(run.store.retry_base_delay, k), run.cancel))
                return fail(cancelled());
        }
        if (!source_error)
            source_error =
                AcquireError{acquire_error::FailedAfterAttempts{attempts, std::move(last_message)}};
        // Later files ask the mirror first once a request to the hub was answered with a failure.
        // For a text model this already applies to the second file of the same call.
        if (source.primary && run.store.mirror_origin() && failure_answer)
            run.store.prefer_mirror.store(true);
        if (whole_list) search.answers.push_back(fmt::format("{}: {}", record_name(source), to_string(*source_error)));
        // A source that has a successor leaves only an event; the failure of the last one is
        // returned to the caller.
        if (!last) {
            const std::string text = to_string(*source_error);
            observe::emit_models_download_source_failed(
                source.name, observe::Cause{.domain = "download", .kind = "SOURCE_FAILED", .message = text});
            continue;
        }
        if (whole_list) return fail(no_source(integrity_failure));
        // A single source's own error is passed on unchanged. With several, the message is the
        // last source's, while the integrity flag covers them all.
        if (sources.size() == 1) return fail(std::move(*source_error));
        return fail(AcquireError{
            acquire_error::AllSourcesFailed{.sources = static_cast<std::uint32_t>(sources.size()),
                                            .message = to_string(*source_error),
                                            .no_integrity_failure = !integrity_failure}});
    }
    // A pin always has the hub source.
    return fail(AcquireError{acquire_error::DownloadFailed{"no download source"}});
}

}  // namespace

std::string artifact_url(const ModelStore& store, const StorePin& pin) { return artifact_url(store, pin, pin.file); }

std::string artifact_url(const ModelStore& store, const StorePin& pin, const RepoFile& file) {
    // The revision is part of the address, so the request names the pinned revision and not
    // whatever is newest.
    return fmt::format("{}/{}/resolve/{}/{}", store.client.config().hub_origin, pin.repo.text(),
                       pin.revision.text(), file.text());
}

fs::path local_copy_path(const ModelStore& store, const StorePin& pin) {
    // Same folder as the partial download under another name: revision "abc" gives
    // "abc.local.part".
    fs::path path = partial_path(store, pin);
    path.replace_filename(pin.revision.text() + ".local.part");
    return path;
}

std::vector<DownloadSource> download_sources(const ModelStore& store, const StorePin& pin) {
    std::vector<DownloadSource> sources{
        DownloadSource{.url = artifact_url(store, pin), .name = std::string(kHubSource), .primary = true}};
    // Must run while the hub is the only entry, since `front()` is taken to be the hub; the mirror
    // may be put before it below.
    for (const RepoFile& name : alternative_names(pin)) sources.front().also_urls.push_back(artifact_url(store, pin, name));
    if (const auto& mirror = store.mirror_origin()) {
        // The mirror is addressed by digest, so one address does for all the published names.
        DownloadSource source{.url = mirror_file_url(*mirror, pin.sha256),
                              .name = std::string(kMirrorSource)};
        // The position also sets the effort: `acquire_pin` tries the first of two sources once and
        // gives the last one all the attempts.
        if (store.prefer_mirror.load())
            sources.insert(sources.begin(), std::move(source));
        else
            sources.push_back(std::move(source));
    }
    return sources;
}

Result<domain::Sha256Stream, AcquireError> hash_file_prefix(const fs::path& path, std::uint64_t length,
                                                            const CancelFlag& cancel) {
    domain::Sha256Stream hash;
    // Returns before opening, so a partial file that does not exist yet is no error.
    if (length == 0) return hash;
    auto opened = platform::FileReader::open(path);
    if (!opened) return fail(download_io("cannot open", path, opened.error()));
    platform::FileReader file = std::move(opened).value();
    std::vector<std::uint8_t> buffer(kChunk);
    std::uint64_t remaining = length;
    while (remaining > 0) {
        if (is_cancelled(cancel)) return fail(cancelled());
        // A length of 100,000 is read as at most 65,536 and then 34,464 bytes, never past the
        // prefix. A short read is fine, as `remaining` falls by what really came.
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, kChunk));
        const auto read = file.read(std::span(buffer.data(), want));
        if (!read) return fail(download_io("cannot read", path, read.error()));
        // A file that ends before `length` is no failure; the hash then covers the bytes that were
        // there.
        if (*read == 0) break;
        hash.update(std::span(buffer.data(), *read));
        remaining -= *read;
    }
    return hash;
}

Result<bool, AcquireError> acquire_image_model(ModelStore& store, const ModelManifest& manifest,
                                               const CancelFlag& cancel, const ProgressCallback& progress) {
    const StorePin pin(manifest);
    PinRun run{.store = store,
               .pin = pin,
               .cancel = cancel,
               .progress = progress,
               .base = 0,
               .total = pin.size_bytes};
    const PinOutcome outcome = TAMSEL_TRY(acquire_pin(run));
    // True when this call installed the file, false when it was installed already.
    return outcome == PinOutcome::Downloaded;
}

Result<bool, AcquireError> acquire_text_model(ModelStore& store, const TextModelManifest& manifest,
                                              const CancelFlag& cancel, const ProgressCallback& progress) {
    // Both files count towards one total, so the caller sees a single progress run over the pair.
    const std::uint64_t total = manifest.tokenizer.size_bytes + manifest.model.size_bytes;
    std::uint64_t base = 0;
    bool downloaded = false;
    // The tokenizer comes first. If the model then fails, the installed tokenizer is not undone,
    // and a later call can find it in place.
    for (const ArtifactPin* artifact : {&manifest.tokenizer, &manifest.model}) {
        const StorePin pin(*artifact);
        PinRun run{
            .store = store, .pin = pin, .cancel = cancel, .progress = progress, .base = base, .total = total};
        const PinOutcome outcome = TAMSEL_TRY(acquire_pin(run));
        // Advanced for a file that was already installed too, so progress on the next one starts
        // beyond it.
        base += pin.size_bytes;
        // True as soon as one of the two files was newly installed.
        downloaded = downloaded || outcome == PinOutcome::Downloaded;
    }
    return downloaded;
}

}  // namespace tamsel::inference
