// What the residency manager costs around a run: run_image_model (residency lock, sessions lookup,
// the session's mutex) against the same session called directly behind one mutex, with 1, 4 and 16
// threads (goal: at most 1.05 at one thread, no collapse at sixteen). And a first start to "ready":
// the three stand-in models downloaded by the model tasks into the model store from a loopback
// HTTPS model server and warmed up, against opening the same three sessions from their bytes.

#include <benchmark/benchmark.h>

#include <mutex>

#include "artifact_server.hpp"
#include "model_fixtures.hpp"
#include "tamsel/bench/ratio_reporter.hpp"
#include "tamsel/inference/model_store.hpp"
#include "tamsel/inference/model_tasks.hpp"
#include "tamsel/inference/residency.hpp"
#include "tamsel/platform/testing/fake_clock.hpp"

namespace {

namespace inf = tamsel::inference;
namespace t = tamsel::inference::testing;

// For failures during set-up, in code that has no benchmark::State on which to report an error.
[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

// Read once on first use and then shared by reference. An empty nudenet entry is taken as the sign
// that the models were not built, and ends the program.
const t::ModelBytes& bytes() {
    static const t::ModelBytes models;
    if (models.nudenet.empty()) die("the stand-in models are missing (build tamsel_test_models)");
    return models;
}

// Makes a new tensor on each call, since a run takes its input by move. It holds 3 * 320 * 320 =
// 307,200 floats, about 1.2 MB, all 0.25.
tamsel::imaging::ImageTensor detector_input() {
    return tamsel::imaging::ImageTensor{std::vector<float>(3 * 320 * 320, 0.25F), {1, 3, 320, 320}};
}

// One world for the run benchmarks: NudeNet resident in a host over a temporary store.
struct RunWorld {
    // Opens the same model twice: once inside the host and once as a bare session, so the two
    // benchmarks never compete for one session. The member order matters, as the store is built
    // from the folder's path and the body needs the manifests.
    RunWorld() : store(std::make_shared<t::FolderModelFiles>(folder.path())) {
        // The file has to be in the store before load_image_model below asks the host for it.
        store->write(store->path(manifests.nudenet), bytes().nudenet);
        inf::ModelHostConfig config;
        config.image_plan = inf::cpu_only_plan();
        config.manifests = inf::fixed_manifest_source(manifests);
        host = std::make_shared<inf::ModelHost>(store, inf::in_process_backend({}), std::move(config));
        // Loading here makes the model resident before any measured run, so no run pays for
        // opening it.
        if (auto loaded = host->load_image_model(inf::ImageModel::NudeNet); !loaded)
            die(inf::to_string(loaded.error()));
        auto session = inf::open_image_session({}, bytes().nudenet, inf::ExecutionProvider::Cpu);
        if (!session) die(inf::to_string(session.error()));
        direct = std::make_unique<inf::ImageSession>(std::move(session).value());
    }

    t::TempFolder folder;
    tamsel::inference::ManifestSet manifests = t::tiny_manifests(bytes());
    std::shared_ptr<t::FolderModelFiles> store;
    std::shared_ptr<inf::ModelHost> host;
    // Shared by all threads of BM_DirectSession; it lets one run at a time into the direct
    // session, as the session's own mutex does within the host.
    std::mutex direct_mutex;
    std::unique_ptr<inf::ImageSession> direct;
};

// A function-local static is initialized by one thread while the others wait, so the 4 and 16
// thread runs share one world. It is called ahead of the timed loop.
RunWorld& world() {
    static RunWorld w;
    return w;
}

// The input is built inside the timed loop, as in BM_HostRun, so both sides carry the same
// allocation and fill. The output is declared after the lock and is therefore destroyed while the
// lock is still held.
void BM_DirectSession(benchmark::State& state) {
    RunWorld& w = world();
    for (auto _ : state) {
        // Built before the lock, as every caller of the host builds its input.
        auto input = detector_input();
        const std::lock_guard lock(w.direct_mutex);
        auto output = inf::run_image_session(*w.direct, std::move(input));
        benchmark::DoNotOptimize(output);
    }
}

void BM_HostRun(benchmark::State& state) {
    RunWorld& w = world();
    for (auto _ : state) {
        auto output = w.host->run_image_model(inf::ImageModel::NudeNet, detector_input());
        if (!output) state.SkipWithError("run failed");
        benchmark::DoNotOptimize(output);
    }
}

// The three sessions live for one iteration, so closing them is part of the time as well. The
// manifests are made once, outside the loop.
void BM_OpenSessionsDirectly(benchmark::State& state) {
    const auto manifests = t::tiny_manifests(bytes());
    for (auto _ : state) {
        auto marqo = inf::open_image_session({}, bytes().marqo, inf::ExecutionProvider::Cpu);
        auto nudenet = inf::open_image_session({}, bytes().nudenet, inf::ExecutionProvider::Cpu);
        auto text = inf::open_text_session({}, manifests.text, bytes().text, inf::ExecutionProvider::Cpu);
        if (!marqo || !nudenet || !text) state.SkipWithError("open failed");
    }
}

// The path must be the one the download client asks for below the hub origin: repo, "resolve",
// revision, file.
std::string hub_path(const inf::HfRepo& repo, const inf::Revision& revision, const inf::RepoFile& file) {
    return "/" + repo.text() + "/resolve/" + revision.text() + "/" + file.text();
}

std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

void BM_FirstStartToReady(benchmark::State& state) {
    const auto manifests = t::tiny_manifests(bytes());
    // One server lasts for all iterations and offers four files, because the text model comes with
    // a tokenizer.
    t::ArtifactServer server;
    server.serve_file(hub_path(manifests.marqo.repo, manifests.marqo.revision, manifests.marqo.file),
                      text_of(bytes().marqo));
    server.serve_file(hub_path(manifests.nudenet.repo, manifests.nudenet.revision, manifests.nudenet.file),
                      text_of(bytes().nudenet));
    for (const inf::ArtifactPin* pin : {&manifests.text.model, &manifests.text.tokenizer})
        server.serve_file(hub_path(pin->repo, pin->revision, pin->file),
                          text_of(pin == &manifests.text.model ? bytes().text : bytes().tokenizer));
    for (auto _ : state) {
        state.PauseTiming();
        // Folder, store, host and tasks are all new in each iteration, so nothing downloaded or
        // loaded earlier can shorten the next start.
        t::TempFolder folder;
        inf::DownloadConfig download;
        download.hub_origin = server.origin();
        // The client gets the server's own CA file, so that it can accept the certificate of the
        // loopback server.
        auto store = std::make_shared<inf::ModelStore>(
            folder.path() / "models", inf::DownloadClient(std::move(download), server.ca_file()));
        inf::ModelHostConfig config;
        config.image_plan = inf::cpu_only_plan();
        config.manifests = inf::fixed_manifest_source(manifests);
        auto host = std::make_shared<inf::ModelHost>(inf::store_model_files(store),
                                                     inf::in_process_backend({}), std::move(config));
        inf::ModelTasks tasks(host, inf::store_model_acquirer(store), std::make_shared<t::InlineSpawner>(),
                              std::make_shared<tamsel::platform::testing::FakeClock>());
        state.ResumeTiming();
        // The download comes first because the warm-up needs the files in the store. Readiness is
        // checked right after with no wait, so both calls must have done their work by the time
        // they return; keep that in mind when changing the spawner.
        tasks.start_model_download({});
        tasks.warm_up_models();
        if (!tasks.all_required_loaded() || !host->is_text_model_resident()) state.SkipWithError("not ready");
    }
}

}  // namespace

// Wall time, because a thread blocked on a mutex uses no CPU time and the waiting would otherwise
// not show.
BENCHMARK(BM_DirectSession)
    ->Threads(1)
    ->Threads(4)
    ->Threads(16)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HostRun)->Threads(1)->Threads(4)->Threads(16)->UseRealTime()->Unit(benchmark::kMicrosecond);
// These two keep plain names, with no "/real_time" or "/threads:N" suffix, and the ratio table
// refers to them that way.
BENCHMARK(BM_OpenSessionsDirectly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstStartToReady)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // The names are those the library puts together from function, "/real_time" and "/threads:N".
    // A change to a registration above has to be repeated here.
    const std::vector<tamsel::bench::Ratio> ratios{
        {"run_image_model / direct session, 1 thread", "BM_HostRun/real_time/threads:1",
         "BM_DirectSession/real_time/threads:1", 1.05},
        {"run_image_model / direct session, 4 threads", "BM_HostRun/real_time/threads:4",
         "BM_DirectSession/real_time/threads:4", 1.5},
        {"run_image_model / direct session, 16 threads", "BM_HostRun/real_time/threads:16",
         "BM_DirectSession/real_time/threads:16", 1.5},
        {"first start to ready / opening the three sessions", "BM_FirstStartToReady",
         "BM_OpenSessionsDirectly", 0},
    };
    return tamsel::bench::run_with_ratios(argc, argv, ratios);
}
