/*
 * Tests the model tasks with fake surroundings: a folder for the store, an acquirer that serves
 * bytes from memory, a clock moved by hand and a spawner that runs jobs on the spot. A test sets
 * up served or installed files, starts a download, warm-up, repair or supervision step, then
 * compares rows, states and captured events. Most tests follow one order: files first, then the
 * job, then the clock, because attempts are stamped with the clock's current time. The shutdown
 * test uses real threads and has to synchronise by itself.
 */
#include "tamsel/inference/model_tasks.hpp"

#include <gtest/gtest.h>

#include <future>

#include "model_fixtures.hpp"
#include "tamsel/inference/host_client.hpp"
#include "tamsel/observe/testing.hpp"
#include "tamsel/platform/testing/fake_clock.hpp"
#include "tamsel/platform/thread.hpp"
#include "tamsel_build_paths.hpp"

namespace tamsel::inference {
namespace {

using namespace std::chrono_literals;
using testing::FolderModelFiles;
using testing::InlineSpawner;
using testing::ModelBytes;
using testing::ServerAcquirer;

// Built once on first use and shared by every test, hence const. Tests that need damaged bytes
// change a copy.
const ModelBytes& model_bytes() {
    static const ModelBytes bytes;
    return bytes;
}

constexpr std::chrono::seconds kStart{1'800'000'000};

// Plays the helper process for the supervisor. Raising the generation by one is how a test says
// that the helper has ended.
class CountingFailures final : public HelperFailureSource {
public:
    std::uint64_t failure_generation() const override { return generation.load(); }
    std::atomic<std::uint64_t> generation{0};
};

class ModelTasksTest : public ::testing::Test {
protected:
    // The initialisers depend on each other: the acquirer writes into m_store, so m_store must be
    // declared before m_server. The manifests are computed from the same bytes that serve_all
    // offers, so an undisturbed download matches its pin.
    ModelTasksTest()
        : m_store(std::make_shared<FolderModelFiles>(m_folder.path())),
          m_server(std::make_shared<ServerAcquirer>(m_store)),
          m_spawner(std::make_shared<InlineSpawner>()),
          m_clock(std::make_shared<platform::testing::FakeClock>(kStart)) {
        serve_all();
        ModelHostConfig config;
        config.image_plan = cpu_only_plan();
        config.manifests = fixed_manifest_source(m_manifests);
        m_host = std::make_shared<ModelHost>(m_store, in_process_backend({}), std::move(config));
        m_tasks = std::make_shared<ModelTasks>(m_host, m_server, m_spawner, m_clock);
    }

    // Offers the good bytes for all items. A test that wants a failure replaces or withdraws an
    // item afterwards.
    void serve_all() {
        const ModelBytes& bytes = model_bytes();
        m_server->serve("marqo-nsfw-384", bytes.marqo);
        m_server->serve("nudenet-320n", bytes.nudenet);
        m_server->serve("minilm-l6-v2-int8", bytes.text);
        m_server->serve("minilm-l6-v2-int8-tokenizer", bytes.tokenizer);
    }
    // Puts bytes into the store without a download and without checking them, so damaged content
    // can be installed too. Anything but Marqo is written to NudeNet's path.
    void install(ImageModel model, std::vector<std::uint8_t> bytes) {
        m_store->write(m_store->path(model == ImageModel::Marqo ? m_manifests.marqo : m_manifests.nudenet),
                       bytes);
    }
    // The text model consists of two files, and both are written, as its load needs the tokenizer
    // as well.
    void install_text() {
        m_store->write(m_store->path(m_manifests.text.model), model_bytes().text);
        m_store->write(m_store->path(m_manifests.text.tokenizer), model_bytes().tokenizer);
    }
    std::vector<RowState> states() const {
        std::vector<RowState> out;
        for (const ModelRow& row : m_tasks->model_rows()) out.push_back(row.state);
        return out;
    }
    std::uint64_t now_s() const { return static_cast<std::uint64_t>(m_clock->unix_ms() / 1000); }
    // A done callback that counts its calls.
    DownloadDone counted() {
        // The lambda holds a pointer to the fixture, so it must not outlive the test. The counter
        // is a plain int, which is enough because these jobs run on the test's own thread.
        return [this] { ++m_done; };
    }

    testing::TempFolder m_folder;
    ManifestSet m_manifests = testing::tiny_manifests(model_bytes());
    std::shared_ptr<FolderModelFiles> m_store;
    std::shared_ptr<ServerAcquirer> m_server;
    std::shared_ptr<InlineSpawner> m_spawner;
    std::shared_ptr<platform::testing::FakeClock> m_clock;
    std::shared_ptr<ModelHost> m_host;
    std::shared_ptr<ModelTasks> m_tasks;
    int m_done = 0;
};

constexpr RowState kMissing = RowState::Missing;
constexpr RowState kDownloading = RowState::Downloading;
constexpr RowState kInstalled = RowState::Installed;
constexpr RowState kLoaded = RowState::Loaded;
constexpr RowState kFailed = RowState::Failed;

TEST(DownloadPercent, SaturatesAndDividesDown) {
    struct Row {
        std::uint64_t done, total;
        std::uint8_t percent;
    };
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    // A total of 0 gives 0 instead of dividing by it, and more done than total is capped at 100. 1
    // of 3 is 33, rounded down. With both at the maximum, done times 100 stops at the maximum and
    // dividing by the same number leaves 1; wrapping around would give an arbitrary figure
    // instead.
    constexpr Row rows[] = {{3, 0, 0}, {150, 100, 100}, {1, 3, 33},
                            {0, 5, 0}, {kMax, kMax, 1}, {kMax, 1, 100}};
    for (const Row& row : rows) {
        SCOPED_TRACE(fmt::format("{} of {}", row.done, row.total));
        EXPECT_EQ(download_percent(row.done, row.total), row.percent);
    }
}

TEST(ModelWords, RoundTrip) {
    for (const ManagedModel model : kManagedModels)
        EXPECT_EQ(core::parse_word<ManagedModel>(core::word(model)), model);
    for (const auto failure :
         {ModelFailure::Other, ModelFailure::DownloadFailed, ModelFailure::DownloadUnreachable,
          ModelFailure::FilesDamaged, ModelFailure::RuntimeUnusable})
        EXPECT_EQ(core::parse_word<ModelFailure>(core::word(failure)), failure);
    // The round trip alone would also pass with different spellings, so two words are pinned
    // literally.
    EXPECT_EQ(core::word(RowState::Downloading), "downloading");
    EXPECT_EQ(core::word(ModelFailure::RuntimeUnusable), "runtime_unusable");
}

TEST_F(ModelTasksTest, FirstStartDownloadsEveryModelThenWarmsThemUp) {
    EXPECT_EQ(states(), (std::vector{kMissing, kMissing, kMissing}));
    EXPECT_FALSE(m_tasks->all_required_loaded());
    std::map<std::string, std::vector<ModelRow>> seen;  // the rows while each file was fetched
    // The hook runs in the middle of each fetch, within start_model_download, and is the only view
    // of the rows while they read Downloading. It refers to a local variable, so it must not be
    // called after this test.
    m_server->during_fetch = [&](const std::string& item) { seen[item] = m_tasks->model_rows(); };
    m_tasks->start_model_download(counted());
    EXPECT_EQ(m_done, 1);
    EXPECT_EQ(m_spawner->names(), std::vector<std::string>{"model-download"});
    EXPECT_EQ(m_server->mirror_clears.load(), 1);

    // 131 of Marqo's 263 bytes, then all of them: the row shows the last report.
    const auto& during_marqo = seen.at("marqo-nsfw-384");
    EXPECT_EQ(during_marqo[0], (ModelRow{"marqo-nsfw-384", kDownloading, 100, true}));
    // Models still waiting for their turn already show Downloading at 0 percent, so the whole job
    // is visible from the start.
    EXPECT_EQ(during_marqo[1], (ModelRow{"nudenet-320n", kDownloading, 0, true}));
    EXPECT_EQ(during_marqo[2], (ModelRow{"minilm-l6-v2-int8", kDownloading, 0, false}));
    // By the time NudeNet is fetched, Marqo is already Installed: each model's state changes when
    // it is finished, not at the end of the job.
    EXPECT_EQ(seen.at("nudenet-320n")[0].state, kInstalled);
    // This is a copy, which the comparison of sizes at the end needs in order to notice reports
    // from the second job.
    const auto progress = m_server->progress_seen();
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress[0], (std::pair<std::uint64_t, std::uint64_t>{131, 263}));

    EXPECT_EQ(states(), (std::vector{kInstalled, kInstalled, kInstalled}));
    // Success records the time of the attempt, sets the attempt count to 0 and leaves 100 percent
    // with no failure.
    EXPECT_EQ(m_tasks->state(ManagedModel::Marqo), (ModelState{now_s(), 0, false, 100, std::nullopt}));
    observe::CaptureSink events;
    m_tasks->warm_up_models();
    EXPECT_EQ(states(), (std::vector{kLoaded, kLoaded, kLoaded}));
    EXPECT_TRUE(m_tasks->all_required_loaded());
    EXPECT_EQ(events.count("models.loaded"), 3u);
    // Nothing missing: a second download job fetches nothing.
    m_tasks->start_model_download(counted());
    EXPECT_EQ(m_done, 2);
    EXPECT_EQ(progress.size(), m_server->progress_seen().size());
}

TEST_F(ModelTasksTest, FailedDownloadsAreReportedAndShownAsFailed) {
    auto wrong = model_bytes().marqo;
    // A wrong byte of the right length ends as DownloadFailed, while a withdrawn item ends as
    // DownloadUnreachable. The two causes must stay distinct.
    wrong[0] ^= 1;
    m_server->serve("marqo-nsfw-384", wrong);
    m_server->withdraw("nudenet-320n");
    m_server->withdraw("minilm-l6-v2-int8");
    observe::CaptureSink events;
    m_tasks->start_model_download(counted());
    EXPECT_EQ(m_done, 1);  // a failure does not stop the job
    EXPECT_EQ(m_tasks->state(ManagedModel::Marqo).failure, ModelFailure::DownloadFailed);
    EXPECT_EQ(m_tasks->state(ManagedModel::NudeNet).failure, ModelFailure::DownloadUnreachable);
    EXPECT_EQ(m_tasks->state(ManagedModel::Text).failure, ModelFailure::DownloadUnreachable);
    EXPECT_EQ(events.count("models.download_failed"), 2u);
    // The text model's failure goes out under its own event name, so it does not count among the
    // failures of the required models.
    EXPECT_EQ(events.count("models.optional_download_failed"), 1u);
    EXPECT_EQ(states(), (std::vector{kFailed, kFailed, kFailed}));
    // Asking 10 s after the failure leaves 20 of the first delay's 30 s, with 3 retries left. The
    // failure given is DownloadUnreachable, although Marqo, the first row, has DownloadFailed.
    const RetryStatus status = m_tasks->retry_status(now_s() + 10);
    EXPECT_EQ(status, (RetryStatus{NextRetry{20, 3}, std::nullopt, ModelFailure::DownloadUnreachable}));
    // What the person is told is the record's text, until a download of the model succeeds.
    const auto marqo = m_tasks->failure_text(ManagedModel::Marqo);
    ASSERT_TRUE(marqo);
    EXPECT_NE(marqo->find("SHA-256 mismatch"), std::string::npos) << *marqo;
    m_server->serve("marqo-nsfw-384", model_bytes().marqo);
    m_tasks->start_model_download(counted());
    EXPECT_EQ(m_tasks->failure_text(ManagedModel::Marqo), std::nullopt);
    // NudeNet is still withdrawn, so its text remains: one model's success clears that model's
    // record and no other.
    EXPECT_TRUE(m_tasks->failure_text(ManagedModel::NudeNet));
}

TEST_F(ModelTasksTest, ImageDownloadsAreRetriedThreeTimesAndTheTextModelForEver) {
    m_server->withdraw("marqo-nsfw-384");
    m_server->withdraw("minilm-l6-v2-int8");
    m_tasks->start_model_download(counted());
    ASSERT_EQ(m_tasks->state(ManagedModel::Marqo).failure, ModelFailure::DownloadUnreachable);
    // Counts the jobs expected so far, beginning with the one just started. Comparing it with the
    // spawner's list shows when a call started nothing.
    std::size_t jobs = 1;
    for (const std::uint64_t delay : kImageRetryDelays) {
        SCOPED_TRACE(delay);
        // Read anew in each round, because every retry moves the last attempt and the next delay
        // counts from there.
        const std::uint64_t last = *m_tasks->state(ManagedModel::Marqo).last_attempt;
        m_tasks->retry_due_downloads(last + delay - 1, counted());
        EXPECT_EQ(m_spawner->names().size(), jobs) << "due too early";
        // The clock has to move before the retry, since the attempt is stamped with the clock's
        // time and not with the time passed to the call. Otherwise the next round would start from
        // an old stamp.
        m_clock->advance(std::chrono::seconds(delay));
        m_tasks->retry_due_downloads(last + delay, counted());
        EXPECT_EQ(m_spawner->names().size(), ++jobs);
    }
    EXPECT_EQ(m_tasks->state(ManagedModel::Marqo).attempts, 3u);
    // The image model has used up its retries and the text model goes on for ever, so next_retry
    // speaks for the image models only.
    EXPECT_EQ(m_tasks->retry_status(now_s()).next_retry, std::nullopt);
    // The text model is due every 600 s whatever it failed with; Marqo never again.
    for (int round = 0; round < 4; ++round) {
        const std::uint64_t last = *m_tasks->state(ManagedModel::Text).last_attempt;
        m_tasks->retry_due_downloads(last + kTextRetryDelay - 1, counted());
        EXPECT_EQ(m_spawner->names().size(), jobs);
        m_clock->advance(std::chrono::seconds(kTextRetryDelay));
        m_tasks->retry_due_downloads(last + kTextRetryDelay, counted());
        EXPECT_EQ(m_spawner->names().size(), ++jobs);
    }
    // Four more jobs ran for the text model without adding an attempt to Marqo, so a job for one
    // model does not revive another that has run out.
    EXPECT_EQ(m_tasks->state(ManagedModel::Marqo).attempts, 3u);
    // A successful download starts the count again.
    m_server->serve("marqo-nsfw-384", model_bytes().marqo);
    m_tasks->start_model_download(counted());
    EXPECT_EQ(m_tasks->state(ManagedModel::Marqo), (ModelState{now_s(), 0, false, 100, std::nullopt}));
    // One first job, three image retries and four text retries make 8; the download just above is
    // the ninth call.
    EXPECT_EQ(m_done, static_cast<int>(jobs) + 1);  // every job called back once, nothing else did
}

TEST_F(ModelTasksTest, OneDownloadJobAtATime) {
    // This spawner keeps its jobs until run_all, which leaves the first download pending while the
    // second is asked for. With the inline spawner the first would already be over.
    auto held = std::make_shared<testing::HeldSpawner>();
    ModelTasks tasks(m_host, m_server, held, m_clock);
    int first = 0;
    int second = 0;
    tasks.start_model_download([&] { ++first; });
    tasks.start_model_download([&] { ++second; });
    EXPECT_EQ(held->names, std::vector<std::string>{"model-download"});
    EXPECT_TRUE(tasks.download_running());
    held->run_all();
    EXPECT_EQ(first, 1);
    // The second request is dropped, not queued, and its callback is never called. Callers cannot
    // count on being told when a running job ends.
    EXPECT_EQ(second, 0);
    EXPECT_FALSE(tasks.download_running());
}

TEST_F(ModelTasksTest, AJobThatCannotStartClearsTheFlagAndTheProgress) {
    m_spawner->refuse = true;
    m_tasks->start_model_download(counted());
    EXPECT_FALSE(m_tasks->download_running());
    // A job that never started does not call back. The rows must also return to Missing, since
    // Downloading would otherwise stay with nothing behind it.
    EXPECT_EQ(m_done, 0);
    EXPECT_EQ(states(), (std::vector{kMissing, kMissing, kMissing}));
    m_spawner->refuse = false;
    m_tasks->start_model_download(counted());
    EXPECT_EQ(m_done, 1);
    EXPECT_EQ(states(), (std::vector{kInstalled, kInstalled, kInstalled}));
}

TEST_F(ModelTasksTest, RepairRemovesDamagedFilesAndFetchesThemAgain) {
    auto damaged = model_bytes().nudenet;
    // Changes the last byte only; the file is installed and has the right size, so the fault comes
    // to light when the model is loaded.
    damaged.back() ^= 0xFF;
    install(ImageModel::Marqo, model_bytes().marqo);
    install(ImageModel::NudeNet, damaged);
    install_text();
    observe::CaptureSink events;
    m_tasks->warm_up_models();
    EXPECT_EQ(m_tasks->state(ManagedModel::NudeNet).failure, ModelFailure::FilesDamaged);
    ASSERT_EQ(events.count("models.load_failed"), 1u);
    EXPECT_TRUE(events.last("models.load_failed")
                    ->msg.starts_with("model nudenet-320n could not be loaded (files_damaged)"))
        << events.last("models.load_failed")->msg;
    EXPECT_EQ(states(), (std::vector{kLoaded, kFailed, kLoaded}));
    EXPECT_FALSE(m_tasks->all_required_loaded());

    // A store that cannot remove the files: reported, the failure kept, a download still started.
    m_store->read_only = true;
    m_tasks->repair_models(counted());
    EXPECT_EQ(events.count("models.repair_failed"), 1u);
    // The damaged file is still there, so clearing the failure would hide it and leave the next
    // repair nothing to go by.
    EXPECT_EQ(m_tasks->state(ManagedModel::NudeNet).failure, ModelFailure::FilesDamaged);
    EXPECT_EQ(m_spawner->names().size(), 1u);
    EXPECT_EQ(m_done, 1);

    m_store->read_only = false;
    m_tasks->repair_models(counted());
    EXPECT_EQ(events.count("models.repair_removed"), 1u);
    EXPECT_EQ(m_tasks->state(ManagedModel::NudeNet).failure, std::nullopt);
    // The fetched model is Installed and not yet Loaded, while the two intact ones stay loaded
    // throughout: repair touches only what was damaged.
    EXPECT_EQ(states(), (std::vector{kLoaded, kInstalled, kLoaded}));
    m_tasks->warm_up_models();
    EXPECT_TRUE(m_tasks->all_required_loaded());

    // Nothing damaged: nothing removed, a download job all the same.
    m_tasks->repair_models(counted());
    EXPECT_EQ(events.count("models.repair_removed"), 1u);
    // Three repairs, three jobs: the number of files removed has no influence on whether a
    // download is started.
    EXPECT_EQ(m_spawner->names().size(), 3u);
}

TEST_F(ModelTasksTest, WarmUpSkipsWhatIsNotInstalled) {
    install(ImageModel::Marqo, model_bytes().marqo);
    m_tasks->warm_up_models();
    EXPECT_TRUE(m_host->is_image_model_resident(ImageModel::Marqo));
    // A missing model keeps its default state. Recording a failure here would show a model that
    // was never fetched as failed instead of missing.
    EXPECT_EQ(m_tasks->state(ManagedModel::NudeNet), ModelState{});
    EXPECT_EQ(m_tasks->state(ManagedModel::Text), ModelState{});
    EXPECT_EQ(states(), (std::vector{kLoaded, kMissing, kMissing}));
}

TEST_F(ModelTasksTest, TheLoadStepWarmsUpOnItsOwnJob) {
    install(ImageModel::NudeNet, model_bytes().nudenet);
    EXPECT_TRUE(spawn_model_load(*m_spawner, m_tasks));
    EXPECT_EQ(m_spawner->names(), std::vector<std::string>{"model-load"});
    EXPECT_EQ(states(), (std::vector{kMissing, kLoaded, kMissing}));
    m_spawner->refuse = true;
    // The return value says whether the job could be started, not whether the models loaded.
    EXPECT_FALSE(spawn_model_load(*m_spawner, m_tasks));
}

TEST_F(ModelTasksTest, ARelaunchSucceedsWithEveryInstalledImageModelResident) {
    install(ImageModel::Marqo, model_bytes().marqo);  // NudeNet is not installed
    auto helper = std::make_shared<CountingFailures>();
    auto supervisor = HelperSupervisor::create(helper, daemon_restart_policy(600));
    // The supervisor must be attached before supervise_helper can act on the helper's generation.
    m_tasks->attach_supervisor(supervisor);
    m_tasks->warm_up_models();
    observe::CaptureSink events;
    ++helper->generation;  // the helper ended
    // The first step after the end only notices it and drops the sessions. The relaunch waits for
    // its delay and comes with the next step, one second later.
    m_tasks->supervise_helper();
    EXPECT_FALSE(m_host->is_image_model_resident(ImageModel::Marqo));  // its sessions went with it
    EXPECT_EQ(states(), (std::vector{kInstalled, kMissing, kMissing}));
    m_clock->advance(1s);
    m_tasks->supervise_helper();
    EXPECT_EQ(m_spawner->names(), std::vector<std::string>{"model-relaunch"});
    // The relaunch job has run inline and reported back. NudeNet is missing, which does not count
    // against it: only installed image models have to be resident.
    EXPECT_EQ(supervisor->state().kind, SupervisorStateKind::Idle);
    EXPECT_EQ(events.last("helper.relaunch_result")->msg, "relaunch ok");
    EXPECT_EQ(states(), (std::vector{kLoaded, kMissing, kMissing}));
}

TEST_F(ModelTasksTest, RowsFollowTheHelpersCrashLoopAndDownTime) {
    auto damaged = model_bytes().marqo;
    damaged.back() ^= 0xFF;
    install(ImageModel::Marqo, damaged);
    install(ImageModel::NudeNet, model_bytes().nudenet);
    install_text();
    auto helper = std::make_shared<CountingFailures>();
    auto supervisor = HelperSupervisor::create(helper, daemon_restart_policy(600));
    m_tasks->attach_supervisor(supervisor);
    m_tasks->warm_up_models();
    EXPECT_EQ(states(), (std::vector{kFailed, kLoaded, kLoaded}));

    ++helper->generation;
    m_tasks->supervise_helper();
    ASSERT_TRUE(supervisor->helper_down());
    // While the helper is down a recorded failure is not shown; the sessions are gone.
    EXPECT_EQ(states(), (std::vector{kInstalled, kInstalled, kInstalled}));

    // Every relaunch fails on the damaged Marqo until the supervisor gives up.
    for (int i = 0; i < 10 && !supervisor->in_crash_loop(); ++i) {
        m_clock->advance(31s);
        m_tasks->supervise_helper();
    }
    ASSERT_TRUE(supervisor->in_crash_loop());
    // In a crash loop both image models show Failed, even NudeNet with its intact file, while the
    // text model keeps reading Installed.
    EXPECT_EQ(states(), (std::vector{kFailed, kFailed, kInstalled}));
    const auto quiet = m_tasks->retry_status(now_s()).helper_quiet;
    ASSERT_TRUE(quiet.has_value());
    // The clock has not moved since the supervisor gave up, so the whole 600 s given to the
    // restart policy are still to come.
    EXPECT_EQ(*quiet, 600u);

    // A restart by hand ends the crash loop at once, without waiting for the quiet time, and
    // starts from no resident models.
    m_tasks->restart_models();
    EXPECT_FALSE(supervisor->in_crash_loop());
    EXPECT_TRUE(m_host->resident_image_models().empty());
}

TEST_F(ModelTasksTest, AHelperThatDiesDuringTheSmokeRunLeavesTheModelUnusable) {
    install(ImageModel::Marqo, model_bytes().marqo);
    // Runs a real child process, the fake host program, told by its argument to die when asked to
    // run a model. The in-process backend of the fixture has no process that could end.
    auto client = std::make_shared<HostClient>(HostClientConfig{
        .program = TAMSEL_FAKE_HOST_PROGRAM, .fixed_args = {"die-on-run"}, .clock = m_clock, .timeouts = {}});
    ModelHostConfig config;
    config.image_plan = cpu_only_plan();
    config.manifests = fixed_manifest_source(m_manifests);
    auto host = std::make_shared<ModelHost>(m_store, helper_backend(client), std::move(config));
    ModelTasks tasks(host, m_server, m_spawner, m_clock);
    observe::CaptureSink events;
    tasks.warm_up_models();
    // The file is intact, so the failure must blame the runtime and not the files; repair goes by
    // FilesDamaged.
    EXPECT_EQ(tasks.state(ManagedModel::Marqo).failure, ModelFailure::RuntimeUnusable);
    ASSERT_EQ(events.count("models.load_failed"), 1u);
    EXPECT_TRUE(events.last("models.load_failed")
                    ->msg.starts_with("model marqo-nsfw-384 could not be loaded (runtime_unusable)"));
    EXPECT_EQ(tasks.model_rows()[0].state, kFailed);
    EXPECT_GT(client->failure_generation(), 0u);  // what the supervisor goes by
}

// The download runs on a real thread here, because shutdown has to meet a job that is still at
// work. Two promises fix the order: the job reports that it is inside a fetch, then waits until
// the test lets it go on.
TEST_F(ModelTasksTest, ShutdownCancelsTheDownloadAndWaitsForIt) {
    auto threads = thread_job_spawner();
    ModelTasks tasks(m_host, m_server, threads, m_clock);
    std::promise<void> fetching;
    std::promise<void> release;
    auto released = release.get_future().share();
    bool once = false;
    std::string thread;
    m_server->during_fetch = [&](const std::string&) {
        // Only the first fetch may signal, as setting a promise twice throws. The flag needs no
        // lock because the hook runs on the job's thread alone.
        if (std::exchange(once, true)) return;
        thread = platform::current_thread_name();
        fetching.set_value();
        released.wait();
    };
    // Atomic, since the callback adds to it from the download thread.
    std::atomic<int> done{0};
    observe::CaptureSink events;
    tasks.start_model_download([&] { ++done; });
    fetching.get_future().wait();
    // With no time to wait this returns false, but the cancellation is already requested. It has
    // to come before the release, or the job could go on to the next file.
    EXPECT_FALSE(tasks.shutdown(0ms));  // still inside the first file
    release.set_value();
    EXPECT_TRUE(tasks.shutdown(30s));
    // A cancelled job still calls back, and shutdown returns true only after that, so the count
    // and the thread name can be read here.
    EXPECT_EQ(done.load(), 1);
    EXPECT_EQ(thread, "model-download");
    // Cancelled: the files after the first were not fetched, and a stop is no failure.
    for (const ManagedModel model : {ManagedModel::Marqo, ManagedModel::NudeNet, ManagedModel::Text}) {
        SCOPED_TRACE(core::word(model));
        EXPECT_FALSE(tasks.state(model).failure.has_value());
        EXPECT_FALSE(tasks.state(model).downloading);
    }
    EXPECT_EQ(events.count("models.download_failed"), 0u);
    EXPECT_EQ(events.count("models.optional_download_failed"), 0u);
    // Goes through every captured record, because a stop reported under some other event name
    // would slip past the two counts above.
    for (const auto& record : events.records()) EXPECT_GT(record.level, observe::Level::warn) << record.event;
    int later = 0;
    // After a shutdown no new job is accepted, and the request is dropped without a callback.
    tasks.start_model_download([&] { ++later; });
    EXPECT_FALSE(tasks.download_running());
    EXPECT_EQ(later, 0);
}

}  // namespace
}  // namespace tamsel::inference
