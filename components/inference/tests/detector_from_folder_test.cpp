// The real detector file supplied in a folder the person names, as a user whose network refuses the
// hub would supply it: in both placements it is found, checked, copied into the store, loaded, and
// runs on a photo, with no download asked for (downloads are off). The file is the copy in the
// detector's own Python package (the pin's size and SHA-256), which the models fixtures fetch.
#include <gtest/gtest.h>

#include <filesystem>

#include "reference/reference_run.hpp"
#include "tamsel/inference/acquire.hpp"
#include "tamsel/inference/model_files.hpp"
#include "tamsel/inference/model_store.hpp"
#include "tamsel/inference/residency.hpp"
#include "tamsel/inference/scoring.hpp"
#include "tamsel/observe/testing.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"

namespace tamsel::inference {
namespace {

namespace fs = std::filesystem;

// A sample photo of the reference environment (scikit-image's own data).
std::optional<fs::path> sample_photo(const fs::path& python) {
    const fs::path lib = python.parent_path().parent_path() / "lib";
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(lib, error)) {
        const fs::path photo = entry.path() / "site-packages" / "skimage" / "data" / "astronaut.png";
        if (fs::exists(photo)) return photo;
    }
    return std::nullopt;
}

TEST(DetectorFromAFolder, IsInstalledLoadedAndRunsInBothPlacements) {
    std::string why;
    const auto env = testing::real_models(why, {"nudenet-320n.onnx"});
    if (!env) GTEST_SKIP() << why;
    const auto photo = sample_photo(env->python);
    if (!photo) GTEST_SKIP() << "the reference environment has no sample photo";
    const ModelManifest& manifest = nudenet_manifest();
    for (const char* placement : {"deepghs/nudenet_onnx/320n.onnx", "320n.onnx"}) {
        SCOPED_TRACE(placement);
        platform::testing::TempFolder folder;
        const fs::path mine = folder.path() / "mine";
        fs::create_directories((mine / placement).parent_path());
        fs::copy_file(env->file("nudenet-320n.onnx"), mine / placement);
        // Downloads off and the hub at a closed address: the folder is the only way in.
        DownloadConfig config;
        config.hub_origin = "https://127.0.0.1:9";
        auto store = std::make_shared<ModelStore>(folder.path() / "models", DownloadClient(std::move(config)));
        store->local = LocalSources{.folders = {ModelFolder{.path = mine, .given_relative = std::nullopt}},
                                    .hub_cache = std::nullopt,
                                    .offline = true};
        observe::CaptureSink events;
        const auto acquired = acquire_image_model(*store, manifest, cancel_flag_new(), {});
        ASSERT_TRUE(acquired) << to_string(acquired.error());
        EXPECT_TRUE(*acquired);
        const auto installed = events.last("models.source_installed");
        ASSERT_TRUE(installed);
        EXPECT_NE(installed->msg.find("installed from folder"), std::string::npos) << installed->msg;
        EXPECT_NE(installed->msg.find((mine / placement).string()), std::string::npos) << installed->msg;

        ModelHostConfig host_config;
        host_config.image_plan = cpu_only_plan();
        auto host = std::make_shared<ModelHost>(store_model_files(store), in_process_backend({}), std::move(host_config));
        const auto loaded = host->load_image_model(ImageModel::NudeNet);
        ASSERT_TRUE(loaded) << to_string(loaded.error());
        const NudenetScorer scorer(image_model_runner(host), imaging::DecodeLimits{});
        const auto reading = scorer.score_bytes(testing::read_bytes(*photo));
        ASSERT_TRUE(reading);
        // The astronaut's face is what the detector finds in this photo.
        EXPECT_FALSE(reading->detections.empty());
    }
}

}  // namespace
}  // namespace tamsel::inference
