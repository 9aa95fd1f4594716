/*
 * Checks how an offered installer gets from the feed to a verified file in the engine's folder,
 * and what is left on disk when that fails. Bytes go to a .part file first; a complete and
 * matching one ends up under the final name, a cut or stopped one stays for a later call to
 * resume, and one with wrong content is deleted. The fixture serves 5000 known bytes and an offer
 * that fits them; the tests then change the feed's handler, the offer, the files or the permission
 * to continue. Results are compared as short texts, and the feed's request list shows what was
 * really asked.
 */
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include "feed.hpp"
#include "tamsel/platform/atomic_file.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"
#include "tamsel/update/fetch.hpp"

namespace tamsel::update {
namespace {

namespace fs = std::filesystem;
using testing::Feed;
using testing::Reply;
using testing::reply_of;
using testing::Request;

// The file name fits the offer's version 0.2.0, and the staged and partial files carry the same
// name.
constexpr std::string_view kFile = "/release/tamsel-0.2.0-x64.msi";

std::string installer_bytes(std::size_t size) {
    std::string bytes(size, '\0');
    // Since 131 is odd, each block of 256 bytes holds every value once, and i / 256 shifts the
    // next block by one: byte 0 is 0, byte 256 is 1. A piece resumed at the wrong offset therefore
    // shows, unless it is off by a multiple of 65536, where the pattern repeats.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 256) & 0xFF);
    return bytes;
}

// Replaces the whole file and closes it on return, so the download that follows sees exactly this
// text.
void write_text(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// A file that cannot be read gives a marker text, so a comparison fails readably instead of
// reading an empty result.
std::string read_text(const fs::path& path) {
    auto text = platform::read_whole_file(path);
    return text ? *text : std::string("<missing>");
}

// Puts kind, reason and status into one text to compare: an answer of 416 gives http 1 416, an
// address refused without a request http 2 0. Each error type needs its own branch, as the lambda
// has no return after them.
std::string describe(const Result<StagedInstaller, DownloadError>& result) {
    if (result) return "staged";
    return std::visit(
        [](const auto& error) -> std::string {
            using E = std::decay_t<decltype(error)>;
            if constexpr (std::is_same_v<E, download_error::Busy>) return "busy";
            if constexpr (std::is_same_v<E, download_error::Network>) return "network";
            if constexpr (std::is_same_v<E, download_error::Rejected>)
                return "rejected " + std::string(core::word(error.reason));
            if constexpr (std::is_same_v<E, download_error::Http>)
                return fmt::format("http {} {}", error.kind, error.status);
            if constexpr (std::is_same_v<E, download_error::Io>) return "io";
        },
        result.error());
}

class DownloadTest : public ::testing::Test {
protected:
    // The engine gets no keys, because the tests pass the offer in directly and read no manifest.
    DownloadTest()
        : engine(engine_new(release_client_new(feed.origin(), feed.ca_file()), {}, folder.path() / "updates",
                            Version{0, 1, 2}, PlatformChoice::WindowsX64)) {
        offer = Offer{.url = feed.origin() + std::string(kFile),
                      .sha256 = testing::sha256_hex(bytes),
                      .notes = std::nullopt,
                      .size = bytes.size(),
                      .version = Version{0, 2, 0},
                      .forced = true};
        feed.serve_file(std::string(kFile), bytes);
    }

    fs::path final_path() const { return engine.folder / "tamsel-0.2.0-x64.msi"; }
    fs::path partial_path() const { return engine.folder / "tamsel-0.2.0-x64.msi.part"; }
    Result<StagedInstaller, DownloadError> download() { return download_installer(engine, offer, always); }

    Feed feed;
    platform::testing::TempFolder folder;
    // Declared after feed and folder, because its initialiser reads both and members are built in
    // the order of declaration.
    UpdateEngine engine;
    const std::string bytes = installer_bytes(5000);
    Offer offer;
    MayContinue always = [] { return true; };
};

TEST_F(DownloadTest, DownloadsVerifiesAndReusesTheStagedFile) {
    auto staged = download();
    ASSERT_EQ(describe(staged), "staged");
    EXPECT_EQ(staged->path, final_path());
    EXPECT_EQ(staged->size, 5000u);
    EXPECT_TRUE(staged->forced);
    EXPECT_EQ(read_text(final_path()), bytes);
    EXPECT_FALSE(fs::exists(partial_path()));
    ASSERT_EQ(feed.requests().size(), 1u);
    EXPECT_FALSE(feed.requests()[0].range);

    feed.clear_requests();
    // A staged file that still matches needs no transfer, so it is returned even when the
    // predicate says no.
    const MayContinue never = [] { return false; };
    EXPECT_EQ(describe(download_installer(engine, offer, never)), "staged");
    EXPECT_TRUE(feed.requests().empty());
    EXPECT_TRUE(verify_staged(engine, *staged));

    // A staged file that no longer matches is deleted, and without permission nothing is asked.
    write_text(final_path(), bytes.substr(0, 4999) + "x");
    EXPECT_EQ(describe(download_installer(engine, offer, never)), "busy");
    EXPECT_FALSE(fs::exists(final_path()));
    EXPECT_TRUE(feed.requests().empty());
}

// Each case starts with the first 1000 bytes on disk and must end with the exact 5000, whatever
// the server makes of the range request.
TEST_F(DownloadTest, ResumesFromThePartialFile) {
    struct Case {
        const char* name;
        std::function<Reply(const Request&, Feed&)> handler;
        // The requests a case takes: two when the first answer brings no installer bytes,
        // otherwise one.
        std::size_t requests;
    };
    const std::vector<Case> cases = {
        {"206 appends", [](const Request& r, Feed& f) { return f.file_reply(r); }, 1},
        {"200 restarts",
         [](const Request& r, Feed& f) {
             // Hides the range, so the feed sends the whole file with 200. The 1000 bytes on disk
             // must be replaced, as appending would give 6000.
             Request whole = r;
             whole.range.reset();
             return f.file_reply(whole);
         },
         1},
        {"206 from another start restarts",
         [this](const Request&, Feed&) {
             // Sends from byte 0 although byte 1000 was asked for. The start named in
             // Content-Range decides and not the status alone; the body is still used, so one
             // request is enough.
             return reply_of(206, {{"Content-Range", "bytes 0-4999/5000"}}, bytes);
         },
         1},
        // The installer's host may pad the start; it is read all the same.
        {"206 from another start, padded with spaces, restarts",
         [this](const Request&, Feed&) {
             return reply_of(206, {{"Content-Range", "bytes  0 -4999/5000"}}, bytes);
         },
         1},
        {"206 from another start, padded with tabs, restarts",
         [this](const Request&, Feed&) {
             return reply_of(206, {{"Content-Range", "bytes \t0\t-4999/5000"}}, bytes);
         },
         1},
        {"416 restarts once",
         [](const Request& r, Feed& f) { return r.range ? reply_of(416) : f.file_reply(r); }, 2},
    };
    for (const Case& c : cases) {
        write_text(partial_path(), bytes.substr(0, 1000));
        feed.set_handler(c.handler);
        feed.clear_requests();
        ASSERT_EQ(describe(download()), "staged") << c.name;
        EXPECT_EQ(read_text(final_path()), bytes) << c.name;
        const std::vector<Request> requests = feed.requests();
        ASSERT_EQ(requests.size(), c.requests) << c.name;
        EXPECT_EQ(requests[0].range, "bytes=1000-") << c.name;
        if (c.requests == 2) {
            EXPECT_FALSE(requests[1].range) << c.name;
        }
        // A staged file left here would satisfy the next case without a request.
        fs::remove(final_path());
    }
    // A 416 without a partial file is an answer like any other.
    feed.set_handler([](const Request&, Feed&) { return reply_of(416); });
    // This request had no range to drop, so there is nothing to restart without, and the status is
    // reported.
    EXPECT_EQ(describe(download()), "http 1 416");
}

// The installer request's bytes on the wire, fresh and resumed.
TEST_F(DownloadTest, TheRequestBytesAreFixed) {
    // The origin without its scheme, which is what the Host header carries.
    const std::string host = feed.origin().substr(std::string_view("https://").size());
    const struct {
        std::size_t partial;
        std::string head;
    } rows[] = {
        {0, fmt::format("GET {} HTTP/1.1\r\nHost: {}\r\nUser-Agent: Tamsel\r\nAccept: */*\r\n", kFile, host)},
        {1200, fmt::format("GET {} HTTP/1.1\r\nHost: {}\r\nUser-Agent: Tamsel\r\nAccept: */*\r\n"
                           "Range: bytes=1200-\r\n",
                           kFile, host)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.partial);
        // The first row's installer has to go, or the second row would reuse it and send nothing.
        // On the first row there is no such file, which fs::remove does not treat as an error.
        fs::remove(final_path());
        if (row.partial > 0) write_text(partial_path(), bytes.substr(0, row.partial));
        feed.clear_requests();
        ASSERT_EQ(describe(download()), "staged");
        EXPECT_EQ(read_text(final_path()), bytes);
        ASSERT_EQ(feed.requests().size(), 1u);
        // Compares the head as one text, so an added, missing or reordered header fails the test.
        EXPECT_EQ(feed.requests()[0].head, row.head);
    }
}

TEST_F(DownloadTest, ACutKeepsThePartialAndTheNextCallCompletesIt) {
    feed.set_handler([this](const Request& r, Feed& f) {
        Reply reply = f.file_reply(r);
        // Cuts only the fresh request. The second call asks from byte 3000 and gets the remaining
        // 2000.
        if (!r.range) reply.drop_after = 3000;
        return reply;
    });
    EXPECT_EQ(describe(download()), "network");
    EXPECT_EQ(read_text(partial_path()), bytes.substr(0, 3000));
    ASSERT_EQ(describe(download()), "staged");
    EXPECT_EQ(feed.requests().back().range, "bytes=3000-");
    EXPECT_EQ(read_text(final_path()), bytes);

    // A body that ends early but cleanly also keeps its bytes.
    fs::remove(final_path());
    // 10 of 5000 bytes with a proper end: the offer's size, not the end of the body, tells that
    // the file is unfinished.
    feed.set_handler([this](const Request&, Feed&) { return reply_of(200, {}, bytes.substr(0, 10)); });
    EXPECT_EQ(describe(download()), "network");
    EXPECT_EQ(read_text(partial_path()), bytes.substr(0, 10));
}

// More bytes could not mend either of these, so the partial file is deleted here, while a cut
// keeps it.
TEST_F(DownloadTest, OversizeAndWrongBytesDeleteThePartial) {
    // 5000 bytes fit the offer, the chunk crossing 5000 is not written.
    feed.set_handler(
        [this](const Request&, Feed&) { return reply_of(200, {}, bytes + std::string(300000, 'z')); });
    EXPECT_EQ(describe(download()), "rejected size");
    EXPECT_FALSE(fs::exists(partial_path()));
    EXPECT_FALSE(fs::exists(final_path()));

    std::string wrong = bytes;
    // Flips one bit and leaves the size alone, to get past the size check and reach the hash.
    wrong[4000] ^= 1;
    feed.set_handler([wrong](const Request&, Feed&) { return reply_of(200, {}, wrong); });
    EXPECT_EQ(describe(download()), "rejected hash");
    EXPECT_FALSE(fs::exists(partial_path()));
    EXPECT_FALSE(fs::exists(final_path()));
}

TEST_F(DownloadTest, TheCapStopsBeforeTheCrossingChunk) {
    platform::testing::TempFolder scratch;
    const fs::path path = fs::path(scratch.path()) / "out";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    int asked = 0;
    // Counts from 100 with a cap of 1000: 100 + 400 + 400 = 900, and 101 more would make 1001. The
    // predicate says yes three times, enough for one ask per chunk; a fourth ask would be told to
    // stop.
    CopyCapped copy(fd, 100, 1000, [&] { return ++asked < 4; });
    const std::string chunk(400, 'q');
    // A view of the first n bytes of chunk, so n must not exceed 400.
    const auto piece = [&](std::size_t n) {
        return std::span(reinterpret_cast<const std::uint8_t*>(chunk.data()), n);
    };
    EXPECT_TRUE(copy.chunk(piece(400)));
    EXPECT_TRUE(copy.chunk(piece(400)));
    EXPECT_EQ(copy.total(), 900u);
    EXPECT_FALSE(copy.chunk(piece(101)));
    EXPECT_EQ(copy.status(), CopyStatus::TooLarge);
    ::close(fd);
    // The starting 100 was counted but not written, and the refused chunk left no part of itself:
    // 2 * 400 = 800.
    EXPECT_EQ(fs::file_size(path), 800u);

    // Opened without truncation, so the size below stays at 800 only if the stopped copy wrote
    // nothing.
    const int again = ::open(path.c_str(), O_WRONLY | O_APPEND);
    CopyCapped stopped(again, 0, 1000, [] { return false; });
    EXPECT_FALSE(stopped.chunk(piece(1)));
    EXPECT_EQ(stopped.status(), CopyStatus::Stopped);
    ::close(again);
    EXPECT_EQ(fs::file_size(path), 800u);
}

TEST_F(DownloadTest, RefusedAddressesAndOversizePartialsMakeNoRequest) {
    // 5005 bytes for an offer of 5000, more than the installer can have, so there is nothing to
    // resume.
    write_text(partial_path(), bytes + "extra");
    // There is no file name after the last slash. This gives a rejection, while the addresses
    // below give an http error with status 0.
    offer.url = feed.origin() + "/release/";
    EXPECT_EQ(describe(download()), "rejected wrong_host");
    // Another host, the origin with a letter added, a query and a fragment. The second one starts
    // with the exact text of the origin, so a plain prefix comparison would accept it.
    for (const std::string& url :
         {std::string("https://127.0.0.2") + std::string(kFile), feed.origin() + "x" + std::string(kFile),
          feed.origin() + std::string(kFile) + "?a", feed.origin() + "/release/a#b/tamsel-0.2.0-x64.msi"}) {
        offer.url = url;
        EXPECT_EQ(describe(download()), "http 2 0") << url;
    }
    EXPECT_TRUE(feed.requests().empty());
    // The oversize partial was deleted before the first request.
    EXPECT_FALSE(fs::exists(partial_path()));
}

// The predicate looks at the disk, so its answer turns to no in the middle of the call without a
// second thread. The one request shows that permission still held when the transfer began.
TEST_F(DownloadTest, StopsWhenThePredicateSaysNo) {
    feed.set_handler([this](const Request&, Feed&) { return reply_of(200, {}, bytes); });
    // Allowed until the answer's headers opened the partial file: the body is refused.
    EXPECT_EQ(describe(download_installer(engine, offer, [&] { return !fs::exists(partial_path()); })),
              "busy");
    EXPECT_EQ(feed.requests().size(), 1u);
    EXPECT_FALSE(fs::exists(final_path()));
}

TEST_F(DownloadTest, AStalledTransferStopsWhenToldAndKeepsItsBytes) {
    // More than the 64 KiB that arrive before the pause, so the file stays incomplete. The offer's
    // size and hash have to follow the new bytes.
    const std::string big = installer_bytes(200000);
    offer.size = big.size();
    offer.sha256 = testing::sha256_hex(big);
    feed.set_handler([&big](const Request&, Feed&) {
        Reply reply = reply_of(200, {}, big);
        reply.pause_per_chunk = std::chrono::hours(1);  // the first 64 KiB, then silence
        return reply;
    });
    std::atomic<bool> allowed = true;
    std::thread watcher([&] {
        // Stops the download once the first bytes are on disk; the bound only ends a broken run.
        for (int i = 0; i < 3000; ++i) {
            std::error_code ignored;
            if (fs::exists(partial_path(), ignored) && fs::file_size(partial_path(), ignored) > 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Also reached when the bound runs out, so the download is told to stop either way and the
        // join can return.
        allowed = false;
    });
    // The flag is set by the watcher and read by the download, hence the atomic. The stop has to
    // work while no bytes arrive, as the next chunk is an hour away.
    const auto result = download_installer(engine, offer, [&] { return allowed.load(); });
    watcher.join();
    EXPECT_EQ(describe(result), "busy");
    // How much arrived is not fixed, so the kept bytes are compared with a prefix of the same
    // length.
    const std::string kept = read_text(partial_path());
    EXPECT_FALSE(kept.empty());
    EXPECT_EQ(kept, big.substr(0, kept.size()));
    EXPECT_FALSE(fs::exists(final_path()));
}

TEST_F(DownloadTest, VerifyStagedNoticesChanges) {
    auto staged = download();
    ASSERT_TRUE(staged);
    struct Case {
        const char* name;
        std::function<void()> change;
        RejectReason reason;
        bool removed;
    };
    // A missing file is reported as malformed. 5001 bytes are reported as size although the hash
    // differs too, and 5000 wrong bytes as hash.
    const std::vector<Case> cases = {
        {"gone", [this] { fs::remove(final_path()); }, RejectReason::Malformed, true},
        {"resized", [this] { write_text(final_path(), bytes + "x"); }, RejectReason::Size, true},
        {"altered", [this] { write_text(final_path(), std::string(5000, 'a')); }, RejectReason::Hash, true},
    };
    for (const Case& c : cases) {
        // Puts the right file back, since the check of the case before left none.
        write_text(final_path(), bytes);
        c.change();
        auto verdict = verify_staged(engine, *staged);
        ASSERT_FALSE(verdict) << c.name;
        EXPECT_EQ(verdict.error(), c.reason) << c.name;
        EXPECT_EQ(fs::exists(final_path()), !c.removed) << c.name;
    }
    EXPECT_FALSE(file_sha256_matches(final_path(), offer.sha256, offer.size));  // an I/O error
    write_text(final_path(), bytes);
    std::string upper = offer.sha256;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // The same digest in upper case does not match, as the letters are compared exactly. The line
    // after it shows that the file itself is right.
    EXPECT_EQ(file_sha256_matches(final_path(), upper, offer.size).value(), false);
    EXPECT_EQ(file_sha256_matches(final_path(), offer.sha256, offer.size).value(), true);
}

}  // namespace
}  // namespace tamsel::update
