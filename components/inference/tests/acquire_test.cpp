/*
 * Tests how model files are downloaded, resumed, verified and installed, against a local HTTP
 * server that can be told to misbehave. The fixture serves one generated file at its hub and
 * mirror paths and gives each test its own folder and store. A test typically plants a partial
 * file or scripts the server's replies, calls `acquire`, and then checks the result, the files on
 * disk and the `Range` headers the server saw. The last test does the same for a text model, which
 * has two files.
 */
#include "tamsel/inference/acquire.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <atomic>
#include <filesystem>
#include <random>

#include "artifact_server.hpp"
#include "store_fixture.hpp"
#include "tamsel/observe/testing.hpp"

namespace tamsel::inference {
namespace {

namespace fs = std::filesystem;
using testing::ArtifactServer;
using testing::manifest_for;
using testing::model_bytes;
using testing::read_file;
using testing::Reply;
using testing::reply_of;
using testing::Request;
using testing::write_file;

// Not a multiple of the chunk size: four full chunks make 262,144 bytes and a last one carries
// 37,856.
constexpr std::size_t kSize = 300'000;  // a few 64 KiB chunks

class AcquireTest : public ::testing::Test {
protected:
    AcquireTest() {
        // Everything below derives its paths from this manifest, so it must describe `m_bytes`
        // before the server is set up.
        m_manifest = manifest_for(m_bytes);
        m_server.serve_file(hub_path(m_manifest), m_bytes);
        m_server.serve_file(mirror_path(m_manifest), m_bytes);
        make_store(false);
    }

    // Replaces the whole store object, so what the old one held in memory, such as
    // `prefer_mirror`, is gone afterwards.
    void make_store(bool with_mirror) {
        DownloadConfig config;
        config.hub_origin = m_server.origin();
        if (with_mirror) config = with_mirror_origin(std::move(config), m_server.origin() + "/mirror/");
        m_store = std::make_unique<ModelStore>(m_folder.path() / "models",
                                               DownloadClient(std::move(config), m_server.ca_file()));
        // Keeps the pauses between attempts too short to slow the tests.
        m_store->retry_base_delay = std::chrono::milliseconds(1);
    }

    // Serves both to register the file and to state which path a request should have had.
    static std::string hub_path(const ModelManifest& manifest) {
        return fmt::format("/{}/resolve/{}/{}", manifest.repo.text(), manifest.revision.text(),
                           manifest.file.text());
    }
    // The mirror is addressed by digest alone, without repository, revision or file name.
    static std::string mirror_path(const ModelManifest& manifest) {
        return "/mirror/sha256/" + domain::sha256_to_hex(manifest.sha256);
    }

    // The value is true when this call installed the file and false when it was already there.
    Result<bool, AcquireError> acquire(const ModelManifest& manifest, const ProgressCallback& progress = {}) {
        return acquire_image_model(*m_store, manifest, m_cancel, progress);
    }
    Result<bool, AcquireError> acquire() { return acquire(m_manifest); }

    fs::path partial() { return partial_path(*m_store, m_manifest); }
    // Compares the bytes as well, so a test does not rest on the store's own verification alone.
    bool installed_right(const ModelManifest& manifest, std::string_view bytes) {
        const auto verified = verify_installed_file(*m_store, manifest);
        return verified && read_file(verified->path) == bytes;
    }
    // One entry per request in order; an empty entry is a request without a `Range` header, which
    // asks for the whole file.
    std::vector<std::optional<std::string>> ranges() {
        std::vector<std::optional<std::string>> out;
        for (const Request& request : m_server.requests()) out.push_back(request.range);
        return out;
    }
    // Every request answered by `reply` instead of the file's own answer, counting from 0.
    void answer(std::function<Reply(int index, const Request&, ArtifactServer&)> reply) {
        // An atomic cannot be copied, so the counter sits behind a shared pointer; copies of the
        // handler then share one count. Each call to `answer` starts again from 0.
        m_server.set_handler([reply = std::move(reply), count = std::make_shared<std::atomic<int>>(0)](
                                 const Request& request, ArtifactServer& server) {
            return reply(count->fetch_add(1), request, server);
        });
    }

    // Members are destroyed in reverse order, so the store goes first, then the server, and the
    // folder last.
    platform::testing::TempFolder m_folder;
    ArtifactServer m_server;
    std::string m_bytes = model_bytes(kSize);
    ModelManifest m_manifest = manifest_for("x");
    std::unique_ptr<ModelStore> m_store;
    // A flag stays set once a test cancels, so a test that goes on afterwards has to make a new
    // one.
    CancelFlag m_cancel = cancel_flag_new();
};

// Null both for a success and for an error of another kind, so one assertion covers the two.
template <class Kind>
const Kind* kind_of(const Result<bool, AcquireError>& result) {
    if (result) return nullptr;
    return std::get_if<Kind>(&result.error().kind);
}

TEST_F(AcquireTest, DownloadsVerifiesAndInstallsOnceWithProgress) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
    const auto result = acquire(
        m_manifest, [&](std::uint64_t done, std::uint64_t total) { progress.emplace_back(done, total); });
    ASSERT_TRUE(result) << to_string(result.error());
    EXPECT_TRUE(*result);
    EXPECT_TRUE(installed_right(m_manifest, m_bytes));
    EXPECT_FALSE(fs::exists(partial()));
    ASSERT_FALSE(progress.empty());
    // The last report must be the full size out of the full size.
    EXPECT_EQ(progress.back(), std::make_pair(std::uint64_t{kSize}, std::uint64_t{kSize}));
    // The pairs sort by bytes done first, so this shows that progress never goes backwards.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));

    // Created after the first call so that it records only the second, which must neither ask the
    // server nor report anything.
    observe::CaptureSink events;
    m_server.clear_requests();
    const auto again = acquire();
    ASSERT_TRUE(again);
    EXPECT_FALSE(*again);
    EXPECT_TRUE(m_server.requests().empty());
    EXPECT_TRUE(events.records().empty());
}

TEST_F(AcquireTest, DropsAtRandomOffsetsResumeFromThePartialFileUntilTheDigestIsRight) {
    // A fixed seed makes the offsets the same on each run with the same library.
    std::mt19937 random(20261231);
    std::vector<std::uint64_t> drops;
    for (int i = 0; i < 7; ++i)
        drops.push_back(std::uniform_int_distribution<std::uint64_t>(1, 60'000)(random));
    answer([drops](int index, const Request& request, ArtifactServer& server) {
        Reply reply = server.file_reply(request);
        // The first seven replies break off early; the eighth is whole.
        if (static_cast<std::size_t>(index) < drops.size()) reply.drop_after = drops[index];
        return reply;
    });
    // Eight requests are needed, so with two attempts a call the fourth call finishes; the loop
    // below allows five.
    m_store->attempts = 2;
    std::optional<Result<bool, AcquireError>> last;
    for (int call = 0; call < 5 && !(last && *last); ++call) last = acquire();
    ASSERT_TRUE(last && *last) << to_string(last->error());
    EXPECT_TRUE(installed_right(m_manifest, m_bytes));

    // Each request must start at the sum of the drops so far: drops of 10 and 20 bytes would give
    // no range, then `bytes=10-`, then `bytes=30-`. Any other value means that received bytes were
    // lost or counted twice.
    std::vector<std::optional<std::string>> expected{std::nullopt};
    std::uint64_t offset = 0;
    for (const std::uint64_t drop : drops) {
        offset += drop;
        expected.push_back(fmt::format("bytes={}-", offset));
    }
    EXPECT_EQ(ranges(), expected);
}

TEST_F(AcquireTest, ADamagedPrefixOnDiskIsCaughtByTheDigestAndFetchedAgainFromZero) {
    std::string damaged = m_bytes.substr(0, 100'000);
    // Flips one bit inside the prefix, so its length still looks like an honest partial download.
    damaged[12'345] = static_cast<char>(damaged[12'345] ^ 0x10);
    write_file(partial(), damaged);
    const auto result = acquire();
    ASSERT_TRUE(result) << to_string(result.error());
    EXPECT_TRUE(installed_right(m_manifest, m_bytes));
    // The resume trusts the prefix at first. Only the digest of the completed file exposes it, and
    // the second request then carries no range.
    EXPECT_EQ(ranges(), (std::vector<std::optional<std::string>>{"bytes=100000-", std::nullopt}));
}

TEST_F(AcquireTest, WhatIsOnDiskDecidesWhereTheDownloadStarts) {
    // Each row plants a partial file and lists the requests that should follow; an empty list
    // means that the file on disk was enough.
    struct Row {
        const char* name;
        std::string partial;
        std::vector<std::optional<std::string>> ranges;
    };
    std::string wrong_full = m_bytes;
    // The size stays right, so only hashing can tell this file from a good one.
    wrong_full[0] = static_cast<char>(wrong_full[0] ^ 1);
    const Row rows[] = {
        {"larger than the pin: deleted", m_bytes + "extra", {std::nullopt}},
        {"complete and right: no request", m_bytes, {}},
        {"complete and wrong: deleted and fetched", wrong_full, {std::nullopt}},
        {"empty", "", {std::nullopt}},
        {"a prefix", m_bytes.substr(0, 65536), {"bytes=65536-"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Without this the file installed by the row before would satisfy the call, and the
        // planted partial file would not be tested.
        ASSERT_TRUE(remove_model_files(*m_store, m_manifest));
        m_server.clear_requests();
        write_file(partial(), row.partial);
        const auto result = acquire();
        ASSERT_TRUE(result) << to_string(result.error());
        EXPECT_TRUE(installed_right(m_manifest, m_bytes));
        EXPECT_EQ(ranges(), row.ranges);
    }
}

TEST_F(AcquireTest, ResumeAnswersThatDoNotFitAreHandled) {
    write_file(partial(), m_bytes.substr(0, 1000));
    answer([](int, const Request& request, ArtifactServer& server) {
        Reply reply = server.file_reply(request);
        if (request.range) {
            // Claims to start at 500 although 1000 was asked for; appending such a body would
            // corrupt the file.
            reply.headers = {{"Content-Range", fmt::format("bytes 500-{}/{}", kSize - 1, kSize)}};
        }
        return reply;
    });
    const auto elsewhere = acquire();
    // The server repeats the wrong answer, so every attempt is used up.
    ASSERT_TRUE(kind_of<acquire_error::FailedAfterAttempts>(elsewhere));
    EXPECT_EQ(to_string(elsewhere.error()),
              "download failed after 3 attempts: server resumed at 500 instead of 1000");
    // Nothing from the refused bodies was written, and the good prefix is kept. The first row
    // below starts from this file.
    EXPECT_EQ(fs::file_size(partial()), 1000u);

    struct Row {
        const char* name;
        std::function<Reply(int, const Request&, ArtifactServer&)> reply;
        std::vector<std::optional<std::string>> ranges;
    };
    const Row rows[] = {
        {"a 200 answer to a resume truncates the partial file",
         [](int, const Request& request, ArtifactServer& server) {
             // Dropping the range makes the server send the whole file as an ordinary answer. One
             // request must do, with the old prefix overwritten and not extended.
             return server.file_reply(
                 Request{.path = request.path, .range = std::nullopt, .user_agent = {}, .headers = {}});
         },
         {"bytes=1000-"}},
        {"a 416 answer to a resume fetches from zero",
         [](int, const Request& request, ArtifactServer& server) {
             // Refuses only ranged requests, so the file can arrive only if the client gives up
             // resuming.
             return request.range ? reply_of(416) : server.file_reply(request);
         },
         {"bytes=1000-", std::nullopt}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_server.clear_requests();
        answer(row.reply);
        const auto result = acquire();
        ASSERT_TRUE(result) << to_string(result.error());
        EXPECT_TRUE(installed_right(m_manifest, m_bytes));
        EXPECT_EQ(ranges(), row.ranges);
        // Clears the install and plants the prefix again for the next row, which expects to resume
        // from 1000.
        ASSERT_TRUE(remove_model_files(*m_store, m_manifest));
        write_file(partial(), m_bytes.substr(0, 1000));
    }
}

TEST_F(AcquireTest, AServerThatLiesNeverGetsAWrongFileInstalled) {
    struct Row {
        const char* name;
        std::function<Reply(int, const Request&, ArtifactServer&)> reply;
        bool ends_installed;  // the right file, after resuming
    };
    const Row rows[] = {
        {"one byte more than the pin",
         [](int, const Request& r, ArtifactServer& s) {
             Reply reply = s.file_reply(r);
             // Added to every reply, so no number of retries can give the right file.
             reply.body += 'x';
             return reply;
         },
         false},
        {"content-length larger than the body",
         [](int index, const Request& r, ArtifactServer& s) {
             Reply reply = s.file_reply(r);
             // Only the first reply lies: it announces 301,000 bytes and sends 150,000. The honest
             // replies after it let the download finish.
             if (index == 0) {
                 reply.content_length = reply.body.size() + 1000;
                 reply.body.resize(reply.body.size() / 2);
             }
             return reply;
         },
         true},
        {"content-length smaller than the body",
         [](int, const Request& r, ArtifactServer& s) {
             Reply reply = s.file_reply(r);
             // No reply announces more than 100,000 bytes, so the 300,000 need at least three
             // requests.
             reply.content_length = std::min<std::uint64_t>(reply.body.size(), 100'000);
             return reply;
         },
         true},
        {"content-range names the requested start but the body starts at zero",
         [](int index, const Request& r, ArtifactServer& s) {
             Reply reply = s.file_reply(
                 Request{.path = r.path, .range = std::nullopt, .user_agent = {}, .headers = {}});
             // Leaves 50,000 good bytes, so the next request resumes there.
             if (index == 0) reply.drop_after = 50'000;
             if (r.range) {
                 reply.status = 206;
                 reply.headers = {{"Content-Range", fmt::format("bytes 50000-{}/{}", kSize - 1, kSize)}};
                 // The ranged body is the file's first 250,000 bytes under a header that claims
                 // the last ones. The total comes to exactly 300,000, so neither size nor header
                 // shows the fault; the digest must, and a fetch from zero then succeeds.
                 reply.body.resize(kSize - 50'000);
             }
             return reply;
         },
         true},
        {"same size, other bytes",
         [](int, const Request& r, ArtifactServer& s) {
             Reply reply = s.file_reply(r);
             // XOR with a non-zero value is certain to change the byte, while the size stays
             // right.
             reply.body[reply.body.size() / 2] ^= 0x55;
             return reply;
         },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(remove_model_files(*m_store, m_manifest));
        answer(row.reply);
        std::optional<Result<bool, AcquireError>> result;
        // One call may run out of attempts before an honest reply completes the file, so up to
        // three are allowed.
        for (int call = 0; call < 3 && !(result && *result); ++call) result = acquire();
        EXPECT_EQ(result->has_value(), row.ends_installed);
        // The folder is checked apart from the returned value, so a wrong file left in place would
        // show even when the call reports an error.
        EXPECT_EQ(installed_right(m_manifest, m_bytes), row.ends_installed);
        if (!row.ends_installed) {
            EXPECT_FALSE(*is_installed(*m_store, m_manifest));
        }
    }
}

TEST_F(AcquireTest, ATransientFailureIsRetriedAfterAPause) {
    answer([](int index, const Request& r, ArtifactServer& s) {
        // One failure and one success make the two requests expected below.
        return index == 0 ? reply_of(503) : s.file_reply(r);
    });
    const auto result = acquire();
    ASSERT_TRUE(result) << to_string(result.error());
    EXPECT_EQ(m_server.requests().size(), 2u);

    ASSERT_TRUE(remove_model_files(*m_store, m_manifest));
    m_server.clear_requests();
    // Now no attempt can succeed, which shows the limit of three and that the last cause is kept
    // in the error.
    answer([](int, const Request&, ArtifactServer&) { return reply_of(503); });
    const auto exhausted = acquire();
    ASSERT_TRUE(kind_of<acquire_error::FailedAfterAttempts>(exhausted));
    EXPECT_EQ(exhausted.error(), (AcquireError{acquire_error::FailedAfterAttempts{3, "HTTP 503"}}));
    EXPECT_EQ(m_server.requests().size(), 3u);
}

TEST_F(AcquireTest, AFailedHubHandsOverToTheMirrorForTheRestOfTheRun) {
    make_store(true);
    observe::CaptureSink events;
    const std::string other_bytes = model_bytes(1000, 9);
    // A second model at another revision, used to see whether the switch to the mirror outlasts
    // the first download.
    const ModelManifest other = manifest_for(other_bytes, testing::kRevisionB, ImageModel::Marqo);
    m_server.serve_file(mirror_path(other), other_bytes);
    m_server.serve_file(hub_path(other), other_bytes);
    answer([](int, const Request& r, ArtifactServer& s) {
        // Everything outside the mirror fails, including the second model's hub path.
        return r.path.starts_with("/mirror/") ? s.file_reply(r) : reply_of(404);
    });
    ASSERT_TRUE(acquire());
    EXPECT_TRUE(installed_right(m_manifest, m_bytes));
    // The switch is remembered in the store object, not in the call.
    EXPECT_TRUE(m_store->prefer_mirror.load());
    EXPECT_EQ(events.count("models.download_source_failed"), 1u);
    const auto record = events.last("models.download_source_failed");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->fields.at("source").as_text(), "huggingface");
    EXPECT_EQ(record->fields.at("cause").as_text(), "download/SOURCE_FAILED: download failed: HTTP 404");
    const auto requests = m_server.requests();
    // Exactly one request per source: a 404 is not retried, unlike a 503.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, hub_path(m_manifest));
    EXPECT_EQ(requests[1].path, mirror_path(m_manifest));

    // The preference reorders the sources for a model that has not been tried yet.
    EXPECT_EQ(download_sources(*m_store, other).front().name, "mirror");
    m_server.clear_requests();
    ASSERT_TRUE(acquire(other));
    // The hub is not asked again, which saves a failing request for each further file.
    EXPECT_EQ(m_server.requests().front().path, mirror_path(other));
}

TEST_F(AcquireTest, WhenEverySourceFailsTheErrorSaysWhetherIntegrityFailed) {
    make_store(true);
    struct Row {
        const char* name;
        std::function<Reply(int, const Request&, ArtifactServer&)> reply;
        bool no_integrity_failure;
    };
    const Row rows[] = {
        {"only transient failures", [](int, const Request&, ArtifactServer&) { return reply_of(503); }, true},
        {"one digest mismatch on the mirror",
         [](int index, const Request& r, ArtifactServer& s) {
             // Only the second request gets a full body, with one bit wrong; all others get a 503.
             // The final message is then the same as in the first row, so the mismatch can show
             // only in `no_integrity_failure`.
             if (index != 1) return reply_of(503);
             Reply reply = s.file_reply(r);
             reply.body[0] ^= 1;
             return reply;
         },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The row before left the preference set; clearing it makes each row begin with the hub.
        m_store->prefer_mirror.store(false);
        answer(row.reply);
        const auto result = acquire();
        const auto* all = kind_of<acquire_error::AllSourcesFailed>(result);
        ASSERT_TRUE(all);
        // Both the hub and the mirror were tried before the call gave up.
        EXPECT_EQ(all->sources, 2u);
        EXPECT_EQ(all->message, "download failed after 3 attempts: HTTP 503");
        EXPECT_EQ(all->no_integrity_failure, row.no_integrity_failure);
        EXPECT_TRUE(m_store->prefer_mirror.load());
    }
}

TEST_F(AcquireTest, CancellingKeepsWhatArrivedForTheNextRun) {
    answer([](int, const Request& r, ArtifactServer& s) {
        Reply reply = s.file_reply(r);
        // Slows the body down so that the transfer is still running when the callback cancels it.
        reply.pause_per_chunk = std::chrono::milliseconds(20);
        return reply;
    });
    std::uint64_t seen = 0;
    const auto result = acquire(m_manifest, [&](std::uint64_t done, std::uint64_t) {
        seen = done;
        // Cancels at the first report of 100,000 bytes or more, so the exact stopping point is
        // known only through `seen`.
        if (done >= 100'000) m_cancel->store(true);
    });
    ASSERT_TRUE(kind_of<acquire_error::Cancelled>(result));
    EXPECT_EQ(to_string(result.error()), "acquisition cancelled");
    // What was last reported as done is exactly what lies on disk, so a resume can rely on it.
    EXPECT_EQ(fs::file_size(partial()), seen);

    // The old flag is still set and would end the next call at once.
    m_cancel = cancel_flag_new();
    m_server.clear_requests();
    ASSERT_TRUE(acquire());
    EXPECT_TRUE(installed_right(m_manifest, m_bytes));
    EXPECT_EQ(ranges(), (std::vector<std::optional<std::string>>{fmt::format("bytes={}-", seen)}));
}

TEST_F(AcquireTest, ACancelDuringTheBackOffEndsTheCall) {
    // With a pause this long, the test can finish only if the cancel interrupts the wait.
    m_store->retry_base_delay = std::chrono::hours(1);
    answer([this](int, const Request&, ArtifactServer&) {
        // Set while the request is being answered, so the flag is up before the client starts its
        // pause.
        m_cancel->store(true);
        return reply_of(503);
    });
    const auto result = acquire();
    ASSERT_TRUE(kind_of<acquire_error::Cancelled>(result));
    // No second attempt was made after the cancel.
    EXPECT_EQ(m_server.requests().size(), 1u);
}

TEST_F(AcquireTest, ACancelReachesTheHashingOfWhatAnEarlierRunLeft) {
    // One byte short of complete, so there is a long prefix to hash and still something to
    // download.
    write_file(partial(), m_bytes.substr(0, kSize - 1));
    // Shows that hashing works with the flag clear, so the failure below can come only from the
    // cancel.
    const auto whole = hash_file_prefix(partial(), kSize - 1, m_cancel);
    ASSERT_TRUE(whole);
    m_cancel->store(true);
    const auto cancelled = hash_file_prefix(partial(), kSize - 1, m_cancel);
    ASSERT_FALSE(cancelled);
    EXPECT_TRUE(std::holds_alternative<acquire_error::Cancelled>(cancelled.error().kind));
    // The call ends before a request is made, and what arrived stays for the next run.
    ASSERT_TRUE(kind_of<acquire_error::Cancelled>(acquire()));
    EXPECT_TRUE(m_server.requests().empty());
    EXPECT_EQ(fs::file_size(partial()), kSize - 1);
}

TEST_F(AcquireTest, ADamagedStateIsCheckedAgainFromTheFileOrFetchedAgain) {
    ASSERT_TRUE(acquire());
    const fs::path state = item_folder(*m_store, "nudenet-320n") / "state.json";
    // A readable record, from which the first row builds one with an extra member by cutting off
    // the opening brace.
    const std::string text = read_file(state);
    const struct Case {
        const char* name;
        std::string state;
        // Decides what the call must do: an intact file costs no request and the result is false,
        // a damaged one costs one request and the result is true.
        bool file_intact;
    } cases[] = {
        {"a member given twice", "{\"active\":null," + text.substr(1), true},
        {"garbage", "\x01\x02 not json", true},
        {"empty", "", true},
        {"not UTF-8", "{\"active\":\"\xff\xfe\"}", true},
        {"garbage over a damaged file", "[[[", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(state, c.state);
        if (!c.file_intact) {
            const auto installed = verify_installed_file(*m_store, m_manifest);
            ASSERT_FALSE(installed);  // the damaged record hides the file
            // Same size as the pinned file, so only its digest gives it away.
            write_file(artifact_path(*m_store, m_manifest), model_bytes(kSize, 9));
        }
        m_server.clear_requests();
        // Starts after the check above, which also reads the damaged record, so the counts below
        // belong to `acquire` alone.
        observe::CaptureSink events;
        const auto again = acquire();
        ASSERT_TRUE(again) << to_string(again.error());
        // An intact file is taken back as it is; a damaged one is fetched again.
        EXPECT_EQ(*again, !c.file_intact);
        EXPECT_EQ(m_server.requests().size(), c.file_intact ? 0u : 1u);
        EXPECT_EQ(events.count("models.repair_removed"), c.file_intact ? 0u : 1u);
        // Whatever the file held, the damaged record is itself recorded, by the item's name.
        EXPECT_EQ(events.count("app.step_failed"), 1u);
        if (const auto reported = events.last("app.step_failed")) {
            EXPECT_EQ(reported->fields.at("step").as_text(), "model_state");
            EXPECT_EQ(reported->fields.at("cause").as_text(),
                      "model_state/damaged: nudenet-320n/state.json is not a readable state; the model's "
                      "file is checked again");
        }
        EXPECT_TRUE(installed_right(m_manifest, m_bytes));
        // The call must also leave a readable record behind, not just a good file.
        EXPECT_TRUE(read_store_state(*m_store, "nudenet-320n"));
    }
}

TEST_F(AcquireTest, LocalFileFailuresEndTheCallAndLeaveTheOldModelUsable) {
    const std::string old_bytes = model_bytes(5000, 4);
    // Another revision of the same kind of model, installed first so that each failure below has
    // something it could harm.
    const ModelManifest old = manifest_for(old_bytes, testing::kRevisionB);
    m_server.serve_file(hub_path(old), old_bytes);
    ASSERT_TRUE(acquire(old));

    // `arrange` spoils the folder before the call and `during` spoils it from the progress
    // callback; either may be empty.
    struct Row {
        const char* name;
        std::function<void()> arrange;
        std::function<void(std::uint64_t)> during;
    };
    const fs::path partial_folder = partial().parent_path();
    // Writes to `/dev/full` fail as on a full disk, so a link to it in place of the partial file
    // gives that error without filling anything.
    const Row rows[] = {
        {"disk full", [&] { fs::create_symlink("/dev/full", partial()); }, nullptr},
        {"partial folder deleted mid-download", nullptr,
         [&](std::uint64_t) {
             std::error_code ignored;
             fs::remove_all(partial_folder, ignored);
         }},
        {"partial folder cannot be made",
         [&] {
             // A plain file at the folder's path makes creating the folder fail.
             fs::remove_all(partial_folder);
             write_file(partial_folder, "a file where the folder belongs");
         },
         nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::error_code ignored;
        // The row before may have left a link, nothing at all or a plain file here; removing
        // whatever exists gives each row a real, empty folder.
        fs::remove_all(partial_folder, ignored);
        fs::create_directories(partial_folder);
        if (row.arrange) row.arrange();
        const auto result = acquire(m_manifest, [&](std::uint64_t done, std::uint64_t) {
            if (row.during) row.during(done);
        });
        ASSERT_FALSE(result);
        const auto tag = result.error().tag();
        EXPECT_TRUE(tag == 11 || tag == 0) << to_string(result.error());  // download I/O or store I/O
        EXPECT_FALSE(*is_installed(*m_store, m_manifest));
        // A failed update must not touch the revision that was already usable.
        EXPECT_TRUE(installed_right(old, old_bytes));
    }
    // The last row leaves a plain file where the folder belongs.
    fs::remove_all(partial_folder);
}

TEST_F(AcquireTest, AReadOnlyFolderEndsAsAClearFailure) {
    ASSERT_TRUE(acquire(m_manifest));
    const std::string new_bytes = model_bytes(5000, 5);
    const ModelManifest next = manifest_for(new_bytes, testing::kRevisionB);
    m_server.serve_file(hub_path(next), new_bytes);
    const fs::path item = item_folder(*m_store, "nudenet-320n");
    // A read-only file system over the item folder, where the system lets the test mount one.
    const fs::path scratch = m_folder.path() / "copy";
    // The mount goes over a copy, so the real item folder is only hidden and returns when it is
    // unmounted.
    fs::copy(item, scratch, fs::copy_options::recursive);
    // Mounting needs privileges that a test run may lack, so a refusal skips the test and does not
    // fail it.
    if (::mount(scratch.c_str(), item.c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "no bind mounts here";
    // Linux ignores the read-only flag on the first bind call, so a second call has to remount it.
    if (::mount(nullptr, item.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        ::umount(item.c_str());
        GTEST_SKIP() << "no read-only remounts here";
    }
    const auto result = acquire(next);
    // Loading reads and hashes the file without writing anything.
    const auto old = read_installed_image_model(*m_store, m_manifest);
    // Worked out while the mount is still in place. The assertions wait until after the unmount,
    // because a failing `ASSERT` returns at once and would leave the mount behind.
    const bool old_usable = old && std::string(old->bytes.begin(), old->bytes.end()) == m_bytes;
    ::umount(item.c_str());
    ASSERT_FALSE(result);
    EXPECT_TRUE(kind_of<acquire_error::DownloadIo>(result)) << to_string(result.error());
    // The system's own reason must reach the message, so that a user can see what to change.
    EXPECT_NE(to_string(result.error()).find("Read-only file system"), std::string::npos)
        << to_string(result.error());
    EXPECT_TRUE(old_usable);
}

TEST(AcquireTextModel, ProgressCountsBothFilesAndAnInstalledTokenizerIsSkipped) {
    platform::testing::TempFolder folder;
    ArtifactServer server;
    // The two sizes add up to the 201,000 expected as the progress total.
    const std::string tokenizer = model_bytes(1000, 7), model = model_bytes(200'000, 8);
    // Digests and sizes are taken from the generated bytes, so both files can pass verification.
    auto manifest = validate_text_manifest(TextModelManifestSpec{
        .id = "minilm-l6-v2-int8",
        .model = {.repo = "t/m",
                  .revision = std::string(testing::kRevisionA),
                  .file = "onnx/model_int8.onnx",
                  .sha256 = domain::sha256_to_hex(domain::sha256_of(model)),
                  .size_bytes = model.size()},
        .tokenizer = {.repo = "t/m",
                      .revision = std::string(testing::kRevisionA),
                      .file = "tokenizer.json",
                      .sha256 = domain::sha256_to_hex(domain::sha256_of(tokenizer)),
                      .size_bytes = tokenizer.size()},
        .license = "test",
        .output_name = "last_hidden_state",
        .embedding_version = "test",
        .max_tokens = 128,
        .embedding_dim = 384,
        .l2_normalised = true,
    });
    ASSERT_TRUE(manifest);
    const std::string base = fmt::format("/t/m/resolve/{}/", testing::kRevisionA);
    server.serve_file(base + "onnx/model_int8.onnx", model);
    // The tokenizer is served too, so a needless download of it would succeed and show up in the
    // request count instead of as an error.
    server.serve_file(base + "tokenizer.json", tokenizer);
    DownloadConfig config;
    config.hub_origin = server.origin();
    ModelStore store(folder.path(), DownloadClient(config, server.ca_file()));
    // Puts the tokenizer in place beforehand, leaving only the model to fetch.
    testing::install_bytes(store, manifest->tokenizer, tokenizer);

    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
    const auto result = acquire_text_model(
        store, *manifest, cancel_flag_new(),
        [&](std::uint64_t done, std::uint64_t total) { progress.emplace_back(done, total); });
    ASSERT_TRUE(result) << to_string(result.error());
    EXPECT_TRUE(*result);
    ASSERT_FALSE(progress.empty());
    for (const auto& [done, total] : progress) {
        // The installed tokenizer's 1,000 bytes count as done from the start, so even the first
        // report lies above them.
        EXPECT_GT(done, 1000u);
        EXPECT_EQ(total, 201'000u);
    }
    EXPECT_EQ(progress.back().first, 201'000u);
    ASSERT_EQ(server.requests().size(), 1u);
    // The single request is for the model, which shows that the tokenizer was skipped.
    EXPECT_EQ(server.requests()[0].path, base + "onnx/model_int8.onnx");
    EXPECT_TRUE(verify_installed_file(store, manifest->model));

    // With both files installed the call has nothing to do and reports false; it also works
    // without a progress callback.
    const auto again = acquire_text_model(store, *manifest, cancel_flag_new(), {});
    ASSERT_TRUE(again);
    EXPECT_FALSE(*again);
}

}  // namespace
}  // namespace tamsel::inference
