// The installer download: reuse of a staged file that still matches, resume from the partial
// file, the capped copy, the digest check and the rename onto the final name.

#include <fmt/format.h>

#include <cerrno>
#include <memory>
#include <system_error>
#include <vector>

#include "file_errors.hpp"
#include "tamsel/domain/media.hpp"
#include "tamsel/platform/atomic_file.hpp"
#include "tamsel/update/fetch.hpp"

namespace tamsel::update {
namespace {

platform::Error errno_error(int error, const std::string& what) {
    return file_error(std::error_code(error, std::system_category()), what);
}

void remove_quietly(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

// The partial file, opened for appending once the answer's start position is known.
class PartialSink final : public BodySink {
public:
    // `offset` is the length of the partial file the request asks to continue from, and `expected`
    // the full size of the installer. Nothing is opened until start().
    PartialSink(std::filesystem::path path, std::uint64_t offset, std::uint64_t expected,
                MayContinue may_continue)
        : m_path(std::move(path)),
          m_offset(offset),
          m_expected(expected),
          m_may_continue(std::move(may_continue)) {}

    bool start(std::uint64_t start_offset) override {
        // An answer that begins elsewhere, such as at 0 after 5000000 was asked for, must not be
        // appended to the old bytes, so the partial file is deleted and counting restarts.
        if (start_offset != m_offset) {
            remove_quietly(m_path);
            m_offset = 0;
        }
        auto opened = platform::PartialFile::open(m_path);
        int error = 0;
        if (!opened) {
            error = opened.error();
        } else {
            m_file.emplace(std::move(opened).value());
            if (auto end = m_file->seek_to_end(); !end) {
                error = end.error();
                m_file.reset();
            }
        }
        if (error != 0) {
            m_open_error = errno_error(error, fmt::format("could not open {}", m_path.string()));
            return false;
        }
        // Created only once the file is open and at its end, so chunk() must not be called before
        // a start() that returned true.
        m_copy.emplace(m_file->fd(), m_offset, m_expected, m_may_continue);
        return true;
    }
    bool chunk(std::span<const std::uint8_t> bytes) override { return m_copy->chunk(bytes); }
    bool keep_going() override {
        // Remembering the stop lets download_installer report Busy instead of a failed request.
        // The copy may not exist yet if the stop comes before the answer.
        if (!m_may_continue || m_may_continue()) return true;
        m_halted = true;
        if (m_copy) m_copy->stop();
        return false;
    }

    // Closes the file; the errno when closing failed.
    Result<void, int> close() {
        if (!m_file) return {};
        return m_file->close();
    }

    [[nodiscard]] const std::optional<platform::Error>& open_error() const { return m_open_error; }
    // Told to stop while the transfer ran.
    [[nodiscard]] bool halted() const { return m_halted; }
    [[nodiscard]] std::optional<CopyCapped>& copy() { return m_copy; }

private:
    std::filesystem::path m_path;
    std::uint64_t m_offset;
    std::uint64_t m_expected;
    MayContinue m_may_continue;
    std::optional<platform::PartialFile> m_file;
    bool m_halted = false;
    std::optional<platform::Error> m_open_error;
    // Writes through the descriptor of m_file without owning it, so it is of use only while that
    // file is open.
    std::optional<CopyCapped> m_copy;
};

std::optional<std::uint64_t> file_length(const std::filesystem::path& path) {
    auto size = platform::file_size(path);
    if (!size) return std::nullopt;
    return *size;
}

}  // namespace

// The total starts at the resumed length, so the cap limits the whole file and not just this
// transfer. An expected size of 400000000 is still capped at 314572800.
CopyCapped::CopyCapped(int fd, std::uint64_t offset, std::uint64_t expected, MayContinue may_continue)
    : m_fd(fd),
      m_total(offset),
      m_cap(std::min(expected, kLargestInstaller)),
      m_may_continue(std::move(may_continue)) {}

bool CopyCapped::chunk(std::span<const std::uint8_t> bytes) {
    // The first status other than Running is final, so later chunks are refused and the original
    // cause is kept.
    if (m_status != CopyStatus::Running) return false;
    if (m_may_continue && !m_may_continue()) {
        m_status = CopyStatus::Stopped;
        return false;
    }
    // Compares by subtraction so that the sum cannot overflow. With a cap of 1000 and 900 written,
    // 100 more bytes pass and 101 are refused whole, before any of them is written.
    if (bytes.size() > m_cap || m_total > m_cap - bytes.size()) {
        m_status = CopyStatus::TooLarge;
        return false;
    }
    if (!platform::write_all(m_fd, bytes)) {
        m_status = CopyStatus::WriteFailed;
        return false;
    }
    m_total += bytes.size();
    return true;
}

void CopyCapped::stop() {
    if (m_status == CopyStatus::Running) m_status = CopyStatus::Stopped;
}

// Must be called before the status is read. It settles only a copy still Running; a stop, an
// oversized body or a failed write keeps its own status.
void CopyCapped::end(bool complete) {
    if (m_status == CopyStatus::Running) m_status = complete ? CopyStatus::Done : CopyStatus::ReadFailed;
}

// False means the file was read and differs; an error means it could not be opened or read. The
// digest is compared as text, so `sha256` must be spelt the way sha256_to_hex writes it.
Result<bool, platform::Error> file_sha256_matches(const std::filesystem::path& path, std::string_view sha256,
                                                  std::uint64_t size) {
    auto opened = platform::FileReader::open(path);
    if (!opened) return fail(errno_error(opened.error(), fmt::format("could not open {}", path.string())));
    platform::FileReader file = std::move(opened).value();
    const auto length = file.size();
    if (!length)
        return fail(errno_error(length.error(), fmt::format("could not read the metadata of {}", path.string())));
    // A wrong length settles the answer without hashing the file.
    if (*length != size) return false;
    domain::Sha256Stream hash;
    std::vector<std::uint8_t> buffer(kCopyChunk);
    for (;;) {
        const auto n = file.read(buffer);
        if (!n) return fail(errno_error(n.error(), fmt::format("could not read {}", path.string())));
        if (*n == 0) break;
        hash.update(std::span(buffer.data(), *n));
    }
    return domain::sha256_to_hex(hash.finish()) == sha256;
}

Result<StagedInstaller, DownloadError> download_installer(const UpdateEngine& engine, const Offer& offer,
                                                          const MayContinue& may_continue) {
    // The file name is what follows the last slash: "/win/tamsel-1.2.3-x64.msi" gives
    // "tamsel-1.2.3-x64.msi". A URL that ends in a slash names no file and is rejected.
    const std::size_t slash = offer.url.rfind('/');
    const std::string name = slash == std::string::npos ? offer.url : offer.url.substr(slash + 1);
    if (name.empty()) return fail(download_error::Rejected{RejectReason::WrongHost});
    const std::filesystem::path final_path = dir_join(engine.folder, name);
    const std::filesystem::path partial_path = dir_join(engine.folder, name + std::string(kPartialSuffix));
    const StagedInstaller staged{.path = final_path,
                                 .sha256 = offer.sha256,
                                 .size = offer.size,
                                 .version = offer.version,
                                 .forced = offer.forced};

    // Comes before `may_continue` is asked, so a matching file is returned even to a caller that
    // forbids fetching. A file that can't be read is treated like a mismatch and removed.
    auto reusable = file_sha256_matches(final_path, offer.sha256, offer.size);
    if (reusable && *reusable) return staged;
    remove_quietly(final_path);

    std::error_code folder_error;
    std::filesystem::create_directories(engine.folder, folder_error);
    if (folder_error)
        return fail(download_error::Io{
            file_error(folder_error, fmt::format("could not create the folder {}", engine.folder.string()))});

    std::uint64_t offset = file_length(partial_path).value_or(0);
    // A partial file longer than the offer can't be the beginning of it. A shorter one is
    // continued, and its content is judged only by the digest at the end.
    if (offset > offer.size) {
        remove_quietly(partial_path);
        offset = 0;
    }
    // Goes round again only after a 416 answer; every other path returns.
    for (;;) {
        if (may_continue && !may_continue()) return fail(download_error::Busy{});
        PartialSink sink(partial_path, offset, offer.size, may_continue);
        auto fetched = fetch_installer(engine, offer.url, offset, sink);
        if (!fetched) {
            // Tested first, because a transfer stopped on request also comes back as a failed
            // fetch.
            if (sink.halted()) return fail(download_error::Busy{});
            const FetchError error = fetched.error();
            // Status 416 means the server can't serve the requested range, so the download starts
            // over without the partial file. The offset is then 0, so a second 416 is returned as
            // an error instead of looping.
            if (error.kind == 1 && error.status == 416 && offset > 0) {
                remove_quietly(partial_path);
                offset = 0;
                continue;
            }
            return fail(download_error::Http{.kind = error.kind, .status = error.status});
        }
        if (sink.open_error()) return fail(download_error::Io{*sink.open_error()});
        std::optional<CopyCapped>& copy = sink.copy();
        copy->end(fetched->complete);
        // Closed before the results are judged, so the file is closed on every path below and
        // complete before it is read back for hashing.
        const Result<void, int> closed = sink.close();
        switch (copy->status()) {
            case CopyStatus::Stopped:
                return fail(download_error::Busy{});
            case CopyStatus::TooLarge:
                // Only the oversized file is deleted here; after a stop, a write failure or a
                // broken transfer the partial file stays for a later resume.
                remove_quietly(partial_path);
                return fail(download_error::Rejected{RejectReason::Size});
            case CopyStatus::WriteFailed:
                return fail(download_error::Io{platform::Error{
                    platform::Code::Io, fmt::format("could not write {}", partial_path.string()), 0}});
            case CopyStatus::ReadFailed:
                return fail(download_error::Network{fetched->failure});
            case CopyStatus::Running:
            case CopyStatus::Done:
                break;
        }
        if (!closed)
            return fail(download_error::Io{
                errno_error(closed.error(), fmt::format("could not finish writing {}", partial_path.string()))});
        // Catches a body that ended cleanly but short, for instance 900 of 1000 bytes; the partial
        // file is kept.
        if (copy->total() != offer.size)
            return fail(download_error::Network{
                fmt::format("the body ended after {} of {} bytes", copy->total(), offer.size)});
        // Hashes the whole file from disk, including bytes of earlier runs. On a mismatch the file
        // is deleted, since resuming it would carry the wrong bytes along.
        auto matches = file_sha256_matches(partial_path, offer.sha256, offer.size);
        if (!matches) return fail(download_error::Io{matches.error()});
        if (!*matches) {
            remove_quietly(partial_path);
            return fail(download_error::Rejected{RejectReason::Hash});
        }
        // The staged file's digest is checked again before the hand-off, so it is renamed unflushed.
        if (auto moved = platform::move_into_place(partial_path, final_path, platform::Flush::No); !moved)
            return fail(download_error::Io{
                errno_error(moved.error().error, fmt::format("could not rename {}", partial_path.string()))});
        return staged;
    }
}

Result<void, RejectReason> verify_staged(const UpdateEngine&, const StagedInstaller& staged) {
    // The length is read on its own so that a wrong size and a wrong digest give different
    // reasons. Both delete the file, while one that can't be read is reported as Malformed and
    // left in place.
    const std::optional<std::uint64_t> length = file_length(staged.path);
    if (!length) return fail(RejectReason::Malformed);
    if (*length != staged.size) {
        remove_quietly(staged.path);
        return fail(RejectReason::Size);
    }
    auto matches = file_sha256_matches(staged.path, staged.sha256, staged.size);
    if (!matches) return fail(RejectReason::Malformed);
    if (!*matches) {
        remove_quietly(staged.path);
        return fail(RejectReason::Hash);
    }
    return {};
}

}  // namespace tamsel::update
