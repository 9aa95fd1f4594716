// The model tasks over the real model store and acquisition, downloading the tiny stand-in models
// from a loopback model server.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "artifact_server.hpp"
#include "model_fixtures.hpp"
#include "tamsel/inference/model_store.hpp"
#include "tamsel/inference/model_tasks.hpp"
#include "tamsel/observe/testing.hpp"
#include "tamsel/platform/testing/fake_clock.hpp"

namespace tamsel::inference {
namespace {

using testing::ArtifactServer;
using testing::ModelBytes;

// Builds the path under which the download client asks for a file: repo "r/m", revision "abc" and
// file "model.onnx" give "/r/m/resolve/abc/model.onnx". If it differs from the client's own path,
// the server has nothing to send.
std::string hub_path(const HfRepo& repo, const Revision& revision, const RepoFile& file) {
    return fmt::format("/{}/resolve/{}/{}", repo.text(), revision.text(), file.text());
}

std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// The constructor registers all four files, points a store at the server and builds the first
// ModelTasks. Tests change what is served or stored afterwards.
class ModelTasksOverStore : public ::testing::Test {
protected:
    ModelTasksOverStore() {
        serve(m_manifests.marqo, m_bytes.marqo);
        serve(m_manifests.nudenet, m_bytes.nudenet);
        m_server.serve_file(hub_path(m_manifests.text.model.repo, m_manifests.text.model.revision,
                                     m_manifests.text.model.file),
                            text_of(m_bytes.text));
        m_server.serve_file(hub_path(m_manifests.text.tokenizer.repo, m_manifests.text.tokenizer.revision,
                                     m_manifests.text.tokenizer.file),
                            text_of(m_bytes.tokenizer));
        DownloadConfig config;
        config.hub_origin = m_server.origin();
        // The client gets the server's own CA file, without which it could not verify the
        // connection to the loopback server.
        m_store = std::make_shared<ModelStore>(m_folder.path() / "models",
                                               DownloadClient(std::move(config), m_server.ca_file()));
        // One millisecond keeps tests with failing downloads from sitting through real retry
        // pauses.
        m_store->retry_base_delay = std::chrono::milliseconds(1);
        m_tasks = tasks(false);
    }

    void serve(const ModelManifest& manifest, const std::vector<std::uint8_t>& bytes) {
        m_server.serve_file(hub_path(manifest.repo, manifest.revision, manifest.file), text_of(bytes));
    }

    // Builds a new host and new tasks over the same store, much like a restart of the process:
    // files on disk remain, while loaded sessions and recorded failures are gone. It also replaces
    // m_host, so callers must store the result in m_tasks to keep the two together.
    std::shared_ptr<ModelTasks> tasks(bool marker) {
        ModelHostConfig config;
        config.image_plan = cpu_only_plan();
        config.marker_verification = marker;
        config.manifests = fixed_manifest_source(m_manifests);
        m_host = std::make_shared<ModelHost>(store_model_files(m_store), in_process_backend({}),
                                             std::move(config));
        return std::make_shared<ModelTasks>(
            m_host, store_model_acquirer(m_store), m_spawner,
            std::make_shared<platform::testing::FakeClock>(std::chrono::seconds(1000)));
    }

    // The rows come in the fixed order Marqo, NudeNet, text model, and the expected vectors rely
    // on it.
    std::vector<RowState> states() const {
        std::vector<RowState> out;
        for (const ModelRow& row : m_tasks->model_rows()) out.push_back(row.state);
        return out;
    }

    ArtifactServer m_server;
    testing::TempFolder m_folder;
    ModelBytes m_bytes;
    // Must stay declared after m_bytes, since members are initialised in order of declaration and
    // the pins are computed from those bytes.
    ManifestSet m_manifests = testing::tiny_manifests(m_bytes);
    std::shared_ptr<ModelStore> m_store;
    std::shared_ptr<testing::InlineSpawner> m_spawner = std::make_shared<testing::InlineSpawner>();
    std::shared_ptr<ModelHost> m_host;
    std::shared_ptr<ModelTasks> m_tasks;
};

constexpr RowState kMissing = RowState::Missing;
constexpr RowState kInstalled = RowState::Installed;
constexpr RowState kLoaded = RowState::Loaded;
constexpr RowState kFailed = RowState::Failed;

TEST_F(ModelTasksOverStore, FirstStartDownloadsFromTheServerThenLoadsByEitherCheck) {
    EXPECT_EQ(states(), (std::vector{kMissing, kMissing, kMissing}));
    int done = 0;
    m_tasks->start_model_download([&] { ++done; });
    // The inline spawner runs the job before start_model_download returns, so the callback has
    // already been called and no waiting is needed.
    EXPECT_EQ(done, 1);
    EXPECT_EQ(states(), (std::vector{kInstalled, kInstalled, kInstalled}));
    m_tasks->warm_up_models();
    EXPECT_EQ(states(), (std::vector{kLoaded, kLoaded, kLoaded}));
    // The files the download left carry markers the marker check trusts.
    m_tasks = tasks(true);
    // The host is new and holds no sessions, so Loaded can only come from this warm-up, now with
    // marker verification switched on.
    m_tasks->warm_up_models();
    EXPECT_EQ(states(), (std::vector{kLoaded, kLoaded, kLoaded}));
}

TEST_F(ModelTasksOverStore, ADamagedModelIsFoundRemovedAndFetchedAgain) {
    m_tasks->start_model_download({});
    const std::filesystem::path file = artifact_path(*m_store, StorePin(m_manifests.nudenet));
    auto damaged = m_bytes.nudenet;
    // Changes one byte in the middle and keeps the size, so the damage shows only when the digest
    // is computed.
    damaged[damaged.size() / 2] ^= 0x5A;
    testing::FolderModelFiles(m_folder.path()).write(file, damaged);
    m_tasks->warm_up_models();
    EXPECT_EQ(m_tasks->state(ManagedModel::NudeNet).failure, ModelFailure::FilesDamaged);
    EXPECT_EQ(states(), (std::vector{kLoaded, kFailed, kLoaded}));
    // Repair deletes the damaged files and downloads them again within this call. That clears the
    // failure, but loading still takes another warm-up.
    m_tasks->repair_models({});
    EXPECT_EQ(m_tasks->state(ManagedModel::NudeNet).failure, std::nullopt);
    m_tasks->warm_up_models();
    EXPECT_EQ(states(), (std::vector{kLoaded, kLoaded, kLoaded}));
}

TEST_F(ModelTasksOverStore, ADamagedStateRecordCostsNeitherTheModelNorADownload) {
    m_tasks->start_model_download({});
    testing::FolderModelFiles(m_folder.path())
        .write(item_folder(*m_store, "marqo-nsfw-384") / "state.json",
               testing::bytes_of("\xef\xbb\xbf{garbage"));
    // The next run, as the service loads its models.
    m_tasks = tasks(false);
    // Forgets the requests of the first download, so that the check for an empty list below speaks
    // of the second run alone.
    m_server.clear_requests();
    observe::CaptureSink events;
    m_tasks->start_model_download({});
    m_tasks->warm_up_models();
    EXPECT_EQ(m_tasks->state(ManagedModel::Marqo).failure, std::nullopt);
    EXPECT_EQ(states(), (std::vector{kLoaded, kLoaded, kLoaded}));
    EXPECT_TRUE(m_server.requests().empty()) << "the intact file was checked, not fetched again";
    EXPECT_EQ(events.count("models.download_failed"), 0u);
    // The recovery must not be silent: an event has to name the damaged record, although no model
    // ends up failed.
    const auto reported = events.last("app.step_failed");
    ASSERT_TRUE(reported) << "the damaged record went unrecorded";
    EXPECT_NE(reported->msg.find("marqo-nsfw-384/state.json"), std::string::npos) << reported->msg;
}

TEST_F(ModelTasksOverStore, AServerThatSendsTheWrongFileLeavesTheModelFailedWithARetry) {
    auto wrong = m_bytes.marqo;
    // The length stays right and the content does not match the pin, so the transfer succeeds and
    // the digest check rejects it.
    wrong[0] ^= 1;
    serve(m_manifests.marqo, wrong);
    m_tasks->start_model_download({});
    EXPECT_EQ(m_tasks->state(ManagedModel::Marqo).failure, ModelFailure::DownloadFailed);
    EXPECT_EQ(states(), (std::vector{kFailed, kInstalled, kInstalled}));
    // The fake clock stands at 1000 s, the moment of the failed attempt, so the full 30 s remain,
    // with three retries left.
    EXPECT_EQ(m_tasks->retry_status(1000).next_retry, (NextRetry{30, 3}));
}

}  // namespace
}  // namespace tamsel::inference
