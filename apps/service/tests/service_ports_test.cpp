// The service as both programs build it from the product's ports, without models or a network.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "tamsel/api/daemon.hpp"
#include "tamsel/api/service_control.hpp"
#include "tamsel/inference/manifest_source.hpp"
#include "tamsel/platform/testing/fixed_environment.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"
#include "tamsel/service/run_service.hpp"
#include "tamsel_build_paths.hpp"

namespace tamsel::service {
namespace {

// Builds a daemon on the given folder with default sources, an empty environment and inference in
// this process. Port 0 leaves the choice of a free port to the system, so runs side by side do not
// fight over one. A failed build comes back as an error for the test to print. Calling it twice
// with the same folder stands for a restart of the service.
Result<api::Daemon, api::DaemonStartError> build_in(const std::filesystem::path& data_dir) {
    api::DaemonConfig config;
    config.data_dir = data_dir;
    config.bind = api::SocketAddress{"127.0.0.1", 0, false};
    config.inference_host = api::InferenceInProcess{};
    return api::build_daemon(config, service_ports(ServiceSources{}, {}, std::nullopt));
}

TEST(ServicePorts, TheServiceIsBuiltWithItsTrainer) {
    platform::testing::TempFolder folder;
    auto daemon = build_in(folder.path());
    ASSERT_TRUE(daemon.has_value()) << api::to_string(daemon.error());
    // Checks only that the port is filled in; no training is run here.
    EXPECT_TRUE(daemon->personalization != nullptr);
}

// The undecided-images choice made on the control side reaches the decisions, which count each
// change in the decision epoch; a later start begins with the saved choice.
TEST(ServicePorts, TheDecisionsFollowTheUndecidedImagesChoice) {
    platform::testing::TempFolder folder;
    // Declared outside the block so that the count outlives the first daemon and can be compared
    // after the restart.
    std::uint64_t counted = 0;
    {
        // The block ends this daemon before the second one is built on the same folder, so the
        // second can know the choice only from what was saved.
        auto daemon = build_in(folder.path());
        ASSERT_TRUE(daemon.has_value()) << api::to_string(daemon.error());
        const auto before = daemon->control->decision_epoch();
        ASSERT_TRUE(before.has_value());
        ASSERT_TRUE(daemon->control->set_show_undecided_images(true).has_value());
        const auto shown = daemon->control->decision_epoch();
        ASSERT_TRUE(shown.has_value());
        // Measured against the value read just before, so the test does not depend on where the
        // epoch begins.
        EXPECT_EQ(shown->undecided, before->undecided + 1);
        counted = shown->undecided;
    }
    auto again = build_in(folder.path());
    ASSERT_TRUE(again.has_value()) << api::to_string(again.error());
    EXPECT_TRUE(again->control->show_undecided_images());
    const auto restarted = again->control->decision_epoch();
    ASSERT_TRUE(restarted.has_value());
    // Restoring the saved choice is not a change of its own: if the count went from 0 to 1 above,
    // it must be 1 again here, neither 0 (forgotten) nor 2 (counted twice).
    EXPECT_EQ(restarted->undecided, counted);
}

// A file that cannot be opened gives an empty vector, not an error; callers have to check for
// that.
std::vector<std::uint8_t> bytes_of(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The folders of the command line (models_from) and of TAMSEL_MODELS_FROM both reach the models,
// with downloads off: each image model is installed from the folder that holds it and loaded.
TEST(ServicePorts, TheModelsComeFromTheCommandLinesFoldersAndTheVariables) {
    platform::testing::TempFolder folder;
    const std::filesystem::path models = TAMSEL_TEST_MODELS_DIR;
    const auto marqo_bytes = bytes_of(models / "classifier-384.onnx");
    const auto nudenet_bytes = bytes_of(models / "detector-320.onnx");
    ASSERT_FALSE(marqo_bytes.empty() || nudenet_bytes.empty()) << "the stand-in models are missing";
    const inference::ModelManifest marqo = inference::pinned_to(inference::marqo_manifest(), marqo_bytes);
    const inference::ModelManifest nudenet = inference::pinned_to(inference::nudenet_manifest(), nudenet_bytes);
    // The stream is a temporary, so the file is flushed and closed by the end of the statement,
    // before the service can look at it.
    const auto put = [](const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    // Each folder holds just one of the two models, so both can load only if both settings were
    // read. The layouts differ too: the first file lies under its repository's name, the second
    // directly in its folder.
    put(folder.path() / "given" / marqo.repo.text() / marqo.file.text(), marqo_bytes);
    put(folder.path() / "listed" / nudenet.file.text(), nudenet_bytes);

    ServiceSources sources;
    sources.manifests = inference::fixed_manifest_source({.marqo = marqo, .nudenet = nudenet, .text = inference::text_manifest()});
    sources.download_client = [] {
        inference::DownloadConfig config;
        // A loopback address, so that even an attempted download would stay on this machine.
        config.hub_origin = "https://127.0.0.1:9";
        return inference::DownloadClient(std::move(config));
    };
    sources.models_from = {folder.path() / "given"};
    // The cache variable names a folder that is not created here, which keeps a model cache of the
    // machine running the test from supplying the files.
    const auto environment = platform::testing::environment_of({{"HF_HUB_OFFLINE", "1"},
                                                                {"HF_HUB_CACHE", (folder.path() / "no-cache").string()},
                                                                {"TAMSEL_MODELS_FROM", (folder.path() / "listed").string()}});
    api::DaemonConfig config;
    config.data_dir = folder.path() / "data";
    config.bind = api::SocketAddress{"127.0.0.1", 0, false};
    config.inference_host = api::InferenceInProcess{};
    auto daemon = api::build_daemon(config, service_ports(sources, environment, std::nullopt));
    ASSERT_TRUE(daemon.has_value()) << api::to_string(daemon.error());
    daemon->control->load_models();
    std::vector<control::ModelState> states;
    // The download and the warm-up run on their own jobs; two minutes is far more than either needs.
    for (int polls = 0; polls < 120'000; ++polls) {
        states = daemon->control->model_states();
        // The size is checked first because the two lookups after it need those entries. The third
        // model, the text model, is in neither folder, so its phase is not waited for.
        if (states.size() == 3 && states[0].state == control::ModelPhase::Loaded &&
            states[1].state == control::ModelPhase::Loaded)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Also reached when the polling ran out; it stops the test before the lookups below could go
    // past the end.
    ASSERT_EQ(states.size(), 3u);
    EXPECT_EQ(states[0].state, control::ModelPhase::Loaded) << states[0].problem;
    EXPECT_EQ(states[1].state, control::ModelPhase::Loaded) << states[1].problem;
    // The two phase checks above let the test go on after a failure, so the models are stopped
    // even when one did not load.
    daemon->control->stop_models();
}

}  // namespace
}  // namespace tamsel::service
