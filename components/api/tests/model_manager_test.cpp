#include "tamsel/api/model_manager.hpp"

#include <gtest/gtest.h>

#include "model_fixtures.hpp"
#include "tamsel/inference/residency.hpp"
#include "tamsel/platform/testing/fake_clock.hpp"

namespace tamsel::api {
namespace {

using namespace inference;
using testing::FolderModelFiles;
using testing::InlineSpawner;
using testing::ModelBytes;
using testing::ServerAcquirer;

const ModelBytes& model_bytes() {
    static const ModelBytes bytes;
    return bytes;
}

// The real model tasks and residency manager over the tiny models, a folder and a local source.
struct Manager {
    explicit Manager(std::shared_ptr<JobSpawner> spawner = std::make_shared<InlineSpawner>()) {
        ModelHostConfig config;
        config.image_plan = cpu_only_plan();
        config.manifests = fixed_manifest_source(manifests);
        host = std::make_shared<ModelHost>(files, in_process_backend({}), std::move(config));
        tasks = std::make_shared<ModelTasks>(host, source, std::move(spawner), clock);
        manager = model_tasks_manager(tasks, host);
    }
    std::uint64_t now() const { return static_cast<std::uint64_t>(clock->unix_ms() / 1000); }

    testing::TempFolder folder;
    ManifestSet manifests = testing::tiny_manifests(model_bytes());
    std::shared_ptr<FolderModelFiles> files = std::make_shared<FolderModelFiles>(folder.path());
    std::shared_ptr<ServerAcquirer> source = std::make_shared<ServerAcquirer>(files);
    std::shared_ptr<platform::testing::FakeClock> clock =
        std::make_shared<platform::testing::FakeClock>(std::chrono::seconds(1'800'000'000));
    std::shared_ptr<ModelHost> host;
    std::shared_ptr<ModelTasks> tasks;
    std::shared_ptr<ModelManagerPort> manager;
};

std::vector<control::ModelPhase> phases(ModelManagerPort& manager) {
    std::vector<control::ModelPhase> out;
    for (const auto& state : manager.model_states()) out.push_back(state.state);
    return out;
}

TEST(ModelTasksManager, RowsSetupReportLoadAndRelease) {
    Manager m;
    using P = control::ModelPhase;
    const auto states = m.manager->model_states();
    ASSERT_EQ(states.size(), 3u);
    EXPECT_EQ(states[0].id, "marqo-nsfw-384");
    EXPECT_TRUE(states[0].flag);   // the image models are required
    EXPECT_FALSE(states[2].flag);  // the text model is not
    EXPECT_EQ(phases(*m.manager), (std::vector<P>{P::Missing, P::Missing, P::Missing}));

    // Nothing to fetch from: the setup report names the download failure and the planned retry.
    bool done = false;
    m.manager->load([&] { done = true; });
    EXPECT_TRUE(done);
    const SetupReport failed = m.manager->setup_report(m.now());
    EXPECT_EQ(failed.failure, SetupFailure::DownloadUnreachable);
    ASSERT_TRUE(failed.retry.has_value());
    EXPECT_EQ(failed.retry->secs, std::optional<std::uint64_t>(30));
    EXPECT_FALSE(failed.crash_loop);

    // Served now: the follow-up retries once due, and the load warms the installed models up.
    m.source->serve("marqo-nsfw-384", model_bytes().marqo);
    m.source->serve("nudenet-320n", model_bytes().nudenet);
    m.source->serve("minilm-l6-v2-int8", model_bytes().text);
    m.source->serve("minilm-l6-v2-int8-tokenizer", model_bytes().tokenizer);
    m.clock->advance(std::chrono::seconds(30));
    m.manager->note_use();
    m.manager->follow_up(m.now(), [] {});
    m.manager->load([] {});
    EXPECT_EQ(phases(*m.manager)[0], P::Loaded);
    EXPECT_EQ(phases(*m.manager)[1], P::Loaded);
    EXPECT_EQ(m.manager->setup_report(m.now()).failure, std::nullopt);

    // A pause lets go of the loaded models; they stay installed.
    m.manager->release();
    EXPECT_EQ(phases(*m.manager)[0], P::Installed);
    m.manager->restart();
    m.manager->load([] {});
    EXPECT_EQ(phases(*m.manager)[0], P::Loaded);
}

// On a first start the download runs in a job of its own after the caller's load: what it installs
// must load once it ends, by the first load and by a retried download alike.
TEST(ModelTasksManager, ModelsDownloadedInTheirOwnJobLoadWhenItEnds) {
    using P = control::ModelPhase;
    auto spawner = std::make_shared<testing::HeldSpawner>();
    Manager m(spawner);
    m.source->serve("marqo-nsfw-384", model_bytes().marqo);
    m.source->serve("nudenet-320n", model_bytes().nudenet);
    bool done = false;
    m.manager->load([&] { done = true; });
    EXPECT_NE(phases(*m.manager)[0], P::Loaded);
    spawner->run_all();
    EXPECT_TRUE(done);
    EXPECT_EQ(phases(*m.manager), (std::vector<P>{P::Loaded, P::Loaded, P::Failed}));

    // The text model was not served and failed: its retry installs it, and it loads without another load.
    m.source->serve("minilm-l6-v2-int8", model_bytes().text);
    m.source->serve("minilm-l6-v2-int8-tokenizer", model_bytes().tokenizer);
    m.clock->advance(std::chrono::hours(24));
    bool retried = false;
    m.manager->follow_up(m.now(), [&] { retried = true; });
    spawner->run_all();
    EXPECT_TRUE(retried);
    EXPECT_EQ(phases(*m.manager), (std::vector<P>{P::Loaded, P::Loaded, P::Loaded}));
}

}  // namespace
}  // namespace tamsel::api
