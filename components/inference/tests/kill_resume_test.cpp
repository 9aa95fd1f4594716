// A download process killed with SIGKILL at random points resumes where it stopped, ends with the
// right file, and never leaves the store naming a missing or damaged file.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <thread>

#include "artifact_server.hpp"
#include "store_fixture.hpp"
#include "tamsel/platform/child_process.hpp"
#include "tamsel_build_paths.hpp"

namespace tamsel::inference {
namespace {

namespace fs = std::filesystem;
using testing::ArtifactServer;
using testing::manifest_for;
using testing::model_bytes;
using testing::read_file;
using testing::Reply;
using testing::Request;

constexpr int kMinimumKills = 16;
constexpr std::size_t kFileSize = 3 * 1024 * 1024;

struct Version {
    std::string revision;
    std::string bytes;
    ModelManifest manifest;
};

// Every entry the state names has its file, whole and right; a partial file holds a prefix of
// the file it is for.
void expect_store_sound(const ModelStore& store, const std::vector<Version>& versions,
                        const Version& current) {
    const auto state = read_store_state(store, "nudenet-320n");
    ASSERT_TRUE(state) << to_string(state.error());
    for (const auto& entry : {state->active, state->last_known_good}) {
        if (!entry) continue;
        const auto version = std::find_if(versions.begin(), versions.end(), [&](const Version& v) {
            return v.revision == entry->revision.text();
        });
        ASSERT_NE(version, versions.end());
        const auto bytes = read_installed_image_model(store, version->manifest);
        ASSERT_TRUE(bytes) << to_string(bytes.error());
        const auto verified = verify_installed_file(store, version->manifest);
        ASSERT_TRUE(verified) << to_string(verified.error());
    }
    const fs::path partial = partial_path(store, current.manifest);
    if (fs::exists(partial)) {
        const std::string held = read_file(partial);
        ASSERT_LE(held.size(), current.bytes.size());
        EXPECT_EQ(held, current.bytes.substr(0, held.size()));
    }
}

// Waits until the partial file holds `target` bytes or the child has ended; false when neither
// happens within a minute (a download that no longer moves).
bool wait_for_growth(platform::ChildProcess& child, const fs::path& partial, std::uint64_t target) {
    for (int polls = 0; polls < 60'000; ++polls) {
        std::error_code error;
        const std::uint64_t size = fs::file_size(partial, error);
        if (!error && size >= target) return true;
        const auto ended = child.try_wait();
        if (!ended || *ended) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

TEST(KilledDownload, ResumesAfterEverySigkillAndEndsWithTheRightFile) {
    platform::testing::TempFolder folder;
    ArtifactServer server;
    server.set_handler([](const Request& request, ArtifactServer& s) {
        Reply reply = s.file_reply(request);
        reply.pause_per_chunk = std::chrono::milliseconds(12);
        return reply;
    });
    const fs::path root = folder.path() / "models";
    const ModelStore store(root, DownloadClient(DownloadConfig{}));

    std::mt19937 random(31121826);
    // Most kills land once the partial file has grown by a random amount (up to the whole file,
    // so some land while installing); the others at a random moment of the start.
    std::bernoulli_distribution during_start(0.25);
    std::uniform_int_distribution<int> start_ms(0, 30);
    std::uniform_int_distribution<std::uint64_t> growth(1, kFileSize / 4);
    std::vector<Version> versions;
    // More versions than a usual run needs: a fast machine finishes each in fewer runs.
    std::vector<std::string> revisions;
    for (char digit = '1'; digit <= '9'; ++digit) revisions.emplace_back(40, digit);
    int kills = 0;
    int resumes = 0;
    for (const std::string& revision : revisions) {
        if (kills >= kMinimumKills) break;
        std::string bytes = model_bytes(kFileSize, static_cast<std::uint32_t>(versions.size() + 1));
        ModelManifest manifest = manifest_for(bytes, revision);
        versions.push_back(Version{revision, std::move(bytes), std::move(manifest)});
        const Version& current = versions.back();
        server.serve_file(fmt::format("/test-owner/test-model/resolve/{}/onnx/model.onnx", revision),
                          current.bytes);
        const platform::SpawnRequest request{
            .command = {.program = TAMSEL_DOWNLOAD_CHILD_PROGRAM,
                        .args = {root.string(), server.origin(), server.ca_file(), revision,
                                 domain::sha256_to_hex(current.manifest.sha256), std::to_string(kFileSize)}}};
        for (int run = 0;; ++run) {
            ASSERT_LT(run, 200) << "the download never finished";
            server.clear_requests();
            auto child = platform::spawn_process(request);
            ASSERT_TRUE(child);
            if (during_start(random)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(start_ms(random)));
            } else {
                const fs::path partial = partial_path(store, current.manifest);
                std::error_code error;
                const std::uint64_t size = fs::file_size(partial, error);
                const std::uint64_t held = error ? 0 : size;
                // A complete partial file is installed without a request: that run is left to end.
                const std::uint64_t target = held >= kFileSize
                                                 ? kFileSize + 1
                                                 : std::min<std::uint64_t>(held + growth(random), kFileSize);
                ASSERT_TRUE(wait_for_growth(*child, partial, target));
            }
            const auto early = child->try_wait();
            ASSERT_TRUE(early);
            if (!*early) {
                ASSERT_TRUE(child->kill());
            }
            const auto status = child->wait();
            ASSERT_TRUE(status);
            for (const Request& seen : server.requests()) resumes += seen.range ? 1 : 0;
            if (status->exit_code() == 0) break;
            ASSERT_EQ(*status, (platform::ExitStatus{platform::ExitStatus::Kind::Signalled, SIGKILL}));
            ++kills;
            expect_store_sound(store, versions, current);
        }
        expect_store_sound(store, versions, current);
        const auto verified = verify_installed_file(store, current.manifest);
        ASSERT_TRUE(verified);
        EXPECT_EQ(read_file(verified->path), current.bytes);
        EXPECT_FALSE(fs::exists(partial_path(store, current.manifest)));
    }
    RecordProperty("kills", kills);
    RecordProperty("resumed_requests", resumes);
    EXPECT_GE(kills, kMinimumKills);
    EXPECT_GT(resumes, 0);
}

}  // namespace
}  // namespace tamsel::inference
