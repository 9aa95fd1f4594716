/*
 * Works out where a pinned model file may already lie on this machine and copies it from there
 * once its content is proven. Environment variables and command-line folders become absolute
 * search folders, and each folder is expanded into an ordered list of candidate paths. A candidate
 * is then copied to a target while being hashed, and counts as copied only if size and SHA-256
 * both match the pin. Problems with a candidate come back as outcomes, while trouble writing the
 * target comes back as an error.
 */
#include "tamsel/inference/local_sources.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include "tamsel/platform/atomic_file.hpp"

namespace tamsel::inference {
namespace {

namespace fs = std::filesystem;

// Also the most that is read between two looks at the cancel flag and two progress reports.
constexpr std::size_t kCopyChunk = 1024 * 1024;

// The home folder as Python's os.path.expanduser finds it: HOME when set, else the user database.
std::optional<std::string> home_of(const platform::EnvironmentLookup& environment, std::string_view user) {
    if (user.empty()) {
        // A HOME that is set but empty is still taken as the answer; the user database is asked
        // only when it is unset.
        if (auto home = environment("HOME")) return home;
        if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr)
            return std::string(entry->pw_dir);
        return std::nullopt;
    }
    const std::string name(user);
    if (const passwd* entry = ::getpwnam(name.c_str()); entry != nullptr && entry->pw_dir != nullptr)
        return std::string(entry->pw_dir);
    return std::nullopt;
}

// os.path.expanduser: a leading "~" or "~user" up to the first "/"; left as it is when unknown.
std::string expand_user(const platform::EnvironmentLookup& environment, std::string text) {
    if (text.empty() || text.front() != '~') return text;
    const std::size_t slash = text.find('/');
    // For "~ann/x" the slash is at 4, so 3 characters are taken and the user is "ann". For "~/x"
    // the count is 0, and the empty user means the current one.
    const std::string_view user = std::string_view(text).substr(1, slash == std::string::npos ? slash : slash - 1);
    const auto home = home_of(environment, user);
    if (!home) return text;
    std::string rest = slash == std::string::npos ? std::string() : text.substr(slash);
    std::string base = *home;
    // Python strips the home's trailing "/" and gives "/" for a home of "/".
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    // With a home of "/", "~/m" must give "/m" and not "//m", while "~" alone still gives "/".
    if (base == "/" && !rest.empty()) base.clear();
    return (base.empty() && rest.empty() ? std::string("/") : base) + rest;
}

bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// os.path.expandvars: $NAME and ${NAME} of variables that are set; others are left as they are.
std::string expand_vars(const platform::EnvironmentLookup& environment, const std::string& text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '$') {
            out += text[i++];
            continue;
        }
        std::size_t end = i + 1;
        std::string name;
        if (end < text.size() && text[end] == '{') {
            const std::size_t close = text.find('}', end);
            if (close == std::string::npos) {
                // Without a closing brace only the "$" is copied and scanning goes on behind it,
                // so later variables still count: "${A$B" with B set to 1 gives "${A1".
                out += text[i++];
                continue;
            }
            name = text.substr(end + 1, close - end - 1);
            end = close + 1;
        } else {
            while (end < text.size() && is_name_char(text[end])) ++end;
            name = text.substr(i + 1, end - i - 1);
        }
        // An empty name, from a lone "$" or from "${}", is not looked up and is copied through
        // unchanged.
        const auto value = name.empty() ? std::nullopt : environment(name.c_str());
        if (value) {
            out += *value;
        } else {
            out += text.substr(i, end - i);
        }
        i = end;
    }
    return out;
}

std::string expanded(const platform::EnvironmentLookup& environment, std::string text) {
    // The order matters: a "~" that comes out of a variable's value stays as it is, since the home
    // step has already run.
    return expand_vars(environment, expand_user(environment, std::move(text)));
}

fs::path absolute_against(const fs::path& path, const fs::path& working_folder) {
    return path.is_absolute() ? path : working_folder / path;
}

std::string cache_folder_name(const HfRepo& repo) {
    std::string name = "models--" + repo.text();
    // "org/name" ends as "models--org--name". The search resumes two places on, just behind the
    // dashes put in for the slash.
    for (std::size_t at = name.find('/'); at != std::string::npos; at = name.find('/', at + 2))
        name.replace(at, 1, "--");
    return name;
}

// Keeps the first position of a path, because list order is the order of preference. The linear
// search suits the handful of entries built here.
void add_once(std::vector<fs::path>& list, fs::path path) {
    if (std::find(list.begin(), list.end(), path) == list.end()) list.push_back(std::move(path));
}

// The pin's names in the order tried, each once.
std::vector<std::string> names_of(std::span<const RepoFile> names) {
    std::vector<std::string> out;
    for (const RepoFile& name : names)
        if (std::find(out.begin(), out.end(), name.text()) == out.end()) out.push_back(name.text());
    return out;
}

CandidateOutcome only(CandidateOutcome::Kind kind) { return CandidateOutcome{.kind = kind, .reason = {}, .integrity = false}; }

// The integrity flag is raised only for a file of the right size with the wrong digest; other
// refusals leave it false.
CandidateOutcome refused(std::string reason, bool integrity = false) {
    return CandidateOutcome{.kind = CandidateOutcome::Kind::Refused, .reason = std::move(reason), .integrity = integrity};
}

std::string kind_text(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder, not a file";
    if (S_ISFIFO(mode)) return "a named pipe (FIFO), not a file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device, not a file";
    if (S_ISSOCK(mode)) return "a socket, not a file";
    return "not a regular file";
}

CandidateOutcome refused_by_stat(int error) {
    if (error == ELOOP) return refused("a loop of symbolic links");
    return refused(fmt::format("cannot be looked at: {}", std::strerror(error)));
}

}  // namespace

std::optional<fs::path> hub_cache_from(const platform::EnvironmentLookup& environment, const fs::path& working_folder) {
    // The fall-backs are computed as huggingface_hub computes them, each only when the one before
    // it is unset (os.getenv with a default: an empty value is a value).
    std::optional<std::string> cache = environment("HF_HUB_CACHE");
    if (!cache) cache = environment("HUGGINGFACE_HUB_CACHE");
    if (!cache) {
        std::optional<std::string> hf_home = environment("HF_HOME");
        if (!hf_home) {
            std::optional<std::string> xdg = environment("XDG_CACHE_HOME");
            if (!xdg) {
                const auto home = home_of(environment, {});
                // A missing home matters only here, when none of the four variables is set; the
                // result is then no cache at all.
                if (!home) return std::nullopt;
                xdg = (fs::path(*home) / ".cache").string();
            }
            hf_home = (fs::path(*xdg) / "huggingface").string();
        }
        // With only HOME=/home/u set, the steps give /home/u/.cache, then
        // /home/u/.cache/huggingface, then /home/u/.cache/huggingface/hub. HF_HOME is expanded
        // before "hub" is added, which also covers a "~" that came in through XDG_CACHE_HOME.
        cache = (fs::path(expanded(environment, *hf_home)) / "hub").string();
    }
    return absolute_against(fs::path(expanded(environment, *cache)), working_folder).lexically_normal();
}

bool hub_offline_from(const platform::EnvironmentLookup& environment) {
    std::optional<std::string> value = environment("HF_HUB_OFFLINE");
    // Unlike the cache variables, an empty value here counts as unset. A value of "0" does not: it
    // settles the answer as false even if TRANSFORMERS_OFFLINE is "1".
    if (!value || value->empty()) value = environment("TRANSFORMERS_OFFLINE");
    if (!value) return false;
    std::string upper;
    for (const char c : *value) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper == "1" || upper == "ON" || upper == "YES" || upper == "TRUE";
}

std::vector<ModelFolder> model_folders_from(std::span<const fs::path> command_line,
                                            const platform::EnvironmentLookup& environment,
                                            const fs::path& working_folder) {
    // Command-line folders go in first, so they stay ahead of those from the environment.
    std::vector<fs::path> given(command_line.begin(), command_line.end());
    if (const auto list = environment("TAMSEL_MODELS_FROM")) {
        std::size_t start = 0;
        for (;;) {
            const std::size_t colon = list->find(':', start);
            // For "/a::b" the parts are "/a", an empty one that is skipped, and "b". After a
            // trailing colon start equals the list's length, which substr accepts and answers with
            // an empty string.
            const std::string part = list->substr(start, colon == std::string::npos ? colon : colon - start);
            if (!part.empty()) given.emplace_back(part);
            if (colon == std::string::npos) break;
            start = colon + 1;
        }
    }
    std::vector<ModelFolder> folders;
    for (const fs::path& path : given) {
        if (path.empty()) continue;
        // Normalising works on the text alone, without touching the disk: "../m" against /srv/app
        // becomes /srv/m, whether or not it exists. No "~" or "$" is expanded here.
        ModelFolder folder{.path = absolute_against(path, working_folder).lexically_normal(), .given_relative = {}};
        if (!path.is_absolute()) folder.given_relative = path.string();
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(std::move(folder));
    }
    return folders;
}

LocalSources local_sources_from(std::span<const fs::path> command_line, const platform::EnvironmentLookup& environment,
                                const fs::path& working_folder) {
    return LocalSources{.folders = model_folders_from(command_line, environment, working_folder),
                        .hub_cache = hub_cache_from(environment, working_folder),
                        .offline = hub_offline_from(environment)};
}

std::string describe_folder(const ModelFolder& folder) {
    if (!folder.given_relative) return folder.path.string();
    return fmt::format("{} (given as the relative {}, taken against the working folder at start)", folder.path.string(),
                       *folder.given_relative);
}

std::vector<fs::path> hub_cache_candidates(const fs::path& cache, const HfRepo& repo, const Revision& revision,
                                           std::span<const RepoFile> names, const Sha256Digest& sha256) {
    const fs::path model = cache / cache_folder_name(repo);
    std::vector<fs::path> out;
    // Snapshot paths come before the blob. The blob is named by digest alone, so it can be found
    // even where the snapshot for this revision is missing.
    for (const std::string& name : names_of(names)) add_once(out, model / "snapshots" / revision.text() / name);
    add_once(out, model / "blobs" / domain::sha256_to_hex(sha256));
    return out;
}

std::vector<fs::path> folder_candidates(const fs::path& folder, const HfRepo& repo, const Revision& revision,
                                        std::span<const RepoFile> names, const Sha256Digest& sha256) {
    std::vector<fs::path> out;
    // Each name is tried in three layouts before the next name: under the repository's path,
    // directly in the folder, and by the result of repo_file_name. Layouts that come to the same
    // path are listed once.
    for (const std::string& name : names_of(names)) {
        add_once(out, folder / repo.text() / name);
        add_once(out, folder / name);
        add_once(out, folder / std::string(repo_file_name(name)));
    }
    // The folder may itself be laid out as a hub cache, so those paths are tried last.
    for (fs::path& path : hub_cache_candidates(folder, repo, revision, names, sha256)) add_once(out, std::move(path));
    return out;
}

// Copied means the target holds exactly size_bytes bytes with the pinned digest and was flushed
// and closed without error. From the first read on, every other way out unlinks the target.
// Progress receives the running total of bytes, not the size of the last piece.
Result<CandidateOutcome, CopyError> copy_candidate(const fs::path& candidate, std::uint64_t size_bytes,
                                                   const Sha256Digest& sha256, const fs::path& target,
                                                   const CancelFlag& cancel, const CopyProgress& progress) {
    using Kind = CandidateOutcome::Kind;
    // The name first, following links as a reader would: nothing is opened that is not a regular
    // file of the pinned size.
    struct stat named {};
    if (::stat(candidate.c_str(), &named) != 0) {
        // ENOTDIR means a parent in the path is a plain file, so the candidate cannot exist there;
        // both cases are ordinary while trying layouts and carry no reason.
        if (errno == ENOENT || errno == ENOTDIR) return only(Kind::Absent);
        return refused_by_stat(errno);
    }
    if (!S_ISREG(named.st_mode)) return refused(kind_text(named.st_mode));
    // Rules out most wrong files without reading or hashing them.
    if (static_cast<std::uint64_t>(named.st_size) != size_bytes)
        return refused(fmt::format("{} bytes, the pin is {} bytes", named.st_size, size_bytes));

    // Opened without waiting, in case a pipe or a device took the name meanwhile; it must still be
    // the file looked at.
    const int fd = ::open(candidate.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return refused(fmt::format("cannot be read: {}", std::strerror(errno)));
    const platform::detail::OwnedFd source(fd);
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) return refused(fmt::format("cannot be read: {}", std::strerror(errno)));
    // Device and inode together identify a file. The type is checked again because an inode number
    // can be reused after a delete.
    if (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino || !S_ISREG(opened.st_mode))
        return refused("replaced while it was opened");

    // The target is touched only now, so a candidate refused by the checks above leaves an
    // existing target as it was.
    auto created = platform::PartialFile::open(target, 0644);
    if (!created) return fail(CopyError{"cannot open", created.error()});
    platform::PartialFile out = std::move(created).value();
    // The digest covers only what is written below, so bytes left from before would go unnoticed
    // if they stayed.
    if (auto cleared = out.clear(); !cleared) return fail(CopyError{"cannot truncate", cleared.error()});
    const auto drop_target = [&] {
        (void)out.close();
        ::unlink(target.c_str());
    };

    std::vector<std::uint8_t> buffer(kCopyChunk);
    domain::Sha256Stream hash;
    std::uint64_t copied = 0;
    for (;;) {
        if (is_cancelled(cancel)) {
            drop_target();
            return only(Kind::Cancelled);
        }
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            // Goes back to the top of the loop, so a cancel that came with the signal is seen
            // before the next read.
            if (errno == EINTR) continue;
            // Saved first, because the close and unlink in drop_target may change errno.
            const int error = errno;
            drop_target();
            return refused(fmt::format("read failed after {} bytes: {}", copied, std::strerror(error)));
        }
        if (got == 0) break;
        copied += static_cast<std::uint64_t>(got);
        // Checked before the write, so the target never gets more than the pinned size and a file
        // that keeps growing cannot keep the loop running.
        if (copied > size_bytes) {
            drop_target();
            return refused(fmt::format("grew while it was read (more than {} bytes)", size_bytes));
        }
        const std::span<const std::uint8_t> piece(buffer.data(), static_cast<std::size_t>(got));
        if (auto written = out.write(piece); !written) {
            const int error = written.error();
            drop_target();
            return fail(CopyError{"cannot write", error});
        }
        hash.update(piece);
        if (progress) progress(copied);
    }
    struct stat after {};
    const bool restat = ::fstat(fd, &after) == 0;
    // Catches a file that ended early and one whose size changed after the last read. If the
    // second look fails, the message shows -1 as the present size.
    if (copied != size_bytes || !restat || static_cast<std::uint64_t>(after.st_size) != size_bytes) {
        drop_target();
        return refused(fmt::format("changed while it was read ({} bytes read, {} bytes now, the pin is {} bytes)", copied,
                                   restat ? static_cast<std::int64_t>(after.st_size) : -1, size_bytes));
    }
    const Sha256Digest digest = hash.finish();
    // A rewrite that keeps the length passes the size checks and is caught here.
    if (digest != sha256) {
        drop_target();
        return refused(fmt::format("the pin's size but other bytes: SHA-256 {}, the pin's is {}", domain::sha256_to_hex(digest),
                                   domain::sha256_to_hex(sha256)),
                       true);
    }
    // Flushed before closing, so a write error that shows up late is still reported instead of
    // Copied.
    if (auto synced = out.sync(); !synced) {
        const int error = synced.error();
        drop_target();
        return fail(CopyError{"cannot flush", error});
    }
    // Only the unlink is left to do on failure; drop_target would close the file a second time.
    if (auto closed = out.close(); !closed) {
        ::unlink(target.c_str());
        return fail(CopyError{"cannot close", closed.error()});
    }
    return only(Kind::Copied);
}

}  // namespace tamsel::inference
