// The product's own acquisition against the real model hub (at HF_ENDPOINT when set, as for a user):
// a first start's download of the text model, the refusal of a file whose bytes are not the pinned
// ones, and the answers the hub gives here to the built-in pins. Every file is fetched into a fresh
// folder. Skipped where the hub cannot be reached or does not serve the text model's tokenizer.
//
// The hub serves the text model's int8 bytes under onnx/model_quantized.onnx (the same bytes as
// onnx/model_int8.onnx, which it may not serve): the built-in pin names both, and a 404 for the
// first asks for the second.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>

#include "model_fixtures.hpp"
#include "tamsel/inference/acquire.hpp"
#include "tamsel/inference/model_files.hpp"
#include "tamsel/inference/model_store.hpp"
#include "tamsel/inference/model_tasks.hpp"
#include "tamsel/observe/testing.hpp"
#include "tamsel/platform/testing/fake_clock.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"

namespace tamsel::inference {
namespace {

namespace fs = std::filesystem;

TextModelManifest served_text_manifest(std::optional<std::string> tokenizer_sha256 = std::nullopt) {
    TextModelManifestSpec spec = build_text_manifest();
    if (tokenizer_sha256) spec.tokenizer.sha256 = *tokenizer_sha256;
    auto manifest = validate_text_manifest(std::move(spec));
    if (!manifest) std::abort();
    return std::move(manifest).value();
}

// One digit of the pin's digest changed.
std::string one_digit_off(const Sha256Digest& digest) {
    std::string hex = domain::sha256_to_hex(digest);
    hex.back() = hex.back() == '0' ? '1' : '0';
    return hex;
}

// Every file below the folder that is not a state record, relative to it.
std::vector<std::string> files_below(const fs::path& folder) {
    std::vector<std::string> out;
    if (!fs::exists(folder)) return out;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().filename() != "state.json")
            out.push_back(fs::relative(entry.path(), folder).string());
    std::sort(out.begin(), out.end());
    return out;
}

class RealHub : public ::testing::Test {
protected:
    void SetUp() override {
        // Whether the hub answers at all: the tokenizer's first bytes, asked for as the product asks.
        const ArtifactPin& tokenizer = text_manifest().tokenizer;
        const std::string url = m_store->client.config().hub_origin + "/" + std::string(tokenizer.repo.text()) +
                                "/resolve/" + std::string(tokenizer.revision.text()) + "/" +
                                std::string(tokenizer.file.text());
        OpenResult probe = open_artifact(m_store->client, url, 0);
        if (auto* retry = std::get_if<open_result::Retry>(&probe))
            GTEST_SKIP() << "the model hub cannot be reached: " << retry->message;
        if (auto* fail = std::get_if<open_result::Fail>(&probe))
            GTEST_SKIP() << "the model hub does not serve " << url << ": " << fail->message;
        m_store->retry_base_delay = std::chrono::milliseconds(10);
    }

    platform::testing::TempFolder m_folder;
    std::shared_ptr<ModelStore> m_store = std::make_shared<ModelStore>(
        m_folder.path() / "models", download_client_from(platform::process_environment()));
};

// A new user's first start: the download job fetches what the hub serves, checks it while it
// arrives, installs it and records it active; the warm-up loads the real text model. The image
// models are the built-in pins: each either arrives and loads, or fails with the hub's answer in
// its record (the answers seen here are in the report of this work).
TEST_F(RealHub, AFirstStartDownloadsChecksInstallsAndLoadsTheTextModel) {
    const TextModelManifest text = served_text_manifest();
    ModelHostConfig config;
    config.image_plan = cpu_only_plan();
    config.manifests = fixed_manifest_source({marqo_manifest(), nudenet_manifest(), text});
    auto host = std::make_shared<ModelHost>(store_model_files(m_store), in_process_backend({}), std::move(config));
    ModelTasks tasks(host, store_model_acquirer(m_store), std::make_shared<testing::InlineSpawner>(),
                     std::make_shared<platform::testing::FakeClock>(std::chrono::seconds(1000)));
    observe::CaptureSink events;
    int done = 0;
    tasks.start_model_download([&] { ++done; });
    EXPECT_EQ(done, 1);
    tasks.warm_up_models();

    EXPECT_EQ(tasks.model_rows()[2].state, RowState::Loaded);
    EXPECT_EQ(tasks.state(ManagedModel::Text).failure, std::nullopt);
    EXPECT_EQ(events.count("models.optional_download_failed"), 0u);
    EXPECT_EQ(events.count("models.text_unavailable"), 0u);
    bool text_loaded = false;
    for (const observe::Record& record : events.records())
        if (record.event.view() == "models.loaded" && record.msg.find("minilm-l6-v2-int8") != std::string::npos)
            text_loaded = true;
    EXPECT_TRUE(text_loaded) << "no models.loaded record for the text model";
    for (const ArtifactPin* pin : {&text.tokenizer, &text.model}) {
        SCOPED_TRACE(pin->key);
        // The record names the pinned revision and digest, and the file hashes to them.
        const auto state = read_store_state(*m_store, pin->key);
        ASSERT_TRUE(state);
        ASSERT_TRUE(state->active);
        EXPECT_EQ(state->active->revision, pin->revision);
        EXPECT_EQ(state->active->sha256, pin->sha256);
        EXPECT_EQ(state->active->size_bytes, pin->size_bytes);
        const auto bytes = read_installed_artifact(*m_store, *pin);
        ASSERT_TRUE(bytes) << to_string(bytes.error());
        EXPECT_EQ(bytes->size(), pin->size_bytes);
        EXPECT_FALSE(fs::exists(partial_path(*m_store, StorePin(*pin))));
    }

    const std::pair<ManagedModel, std::string_view> images[] = {{ManagedModel::Marqo, "marqo-nsfw-384"},
                                                                 {ManagedModel::NudeNet, "nudenet-320n"}};
    for (const auto& [image, id] : images) {
        const auto index = static_cast<std::size_t>(image);
        const RowState row = tasks.model_rows()[index].state;
        const ModelManifest& manifest = image_manifest(static_cast<ImageModel>(index));
        SCOPED_TRACE(std::string(id));
        if (row == RowState::Loaded) {
            std::cout << id << ": served with the pinned bytes, loaded\n";
            continue;
        }
        // Not served: a download failure whose record carries the hub's answer, and no file.
        EXPECT_EQ(row, RowState::Failed);
        EXPECT_EQ(tasks.state(image).failure, ModelFailure::DownloadFailed);
        EXPECT_FALSE(fs::exists(artifact_path(*m_store, StorePin(manifest))));
        std::optional<std::string> answer;
        for (const observe::Record& record : events.records())
            if (record.event.view() == "models.download_failed" &&
                record.msg.find(id) != std::string::npos)
                answer = record.msg;
        ASSERT_TRUE(answer) << "no models.download_failed record";
        EXPECT_NE(answer->find("HTTP 4"), std::string::npos) << *answer;
        std::cout << *answer << "\n";
    }
}

// The hub's tokenizer against a pin one digit off: refused on every attempt, nothing installed or
// recorded, nothing left of the download, and the model file after it never asked for.
TEST_F(RealHub, AFileWhoseDigestIsNotThePinsIsRefusedAndNothingOfItStays) {
    const TextModelManifest pinned = served_text_manifest();
    const std::string wrong = one_digit_off(pinned.tokenizer.sha256);
    const TextModelManifest text = served_text_manifest(wrong);
    std::vector<std::uint64_t> progress;
    auto result = acquire_text_model(*m_store, text, cancel_flag_new(),
                                     [&](std::uint64_t done, std::uint64_t) { progress.push_back(done); });
    ASSERT_FALSE(result);
    EXPECT_EQ(to_string(result.error()),
              "download failed after 3 attempts: SHA-256 mismatch: expected " + wrong + ", got " +
                  domain::sha256_to_hex(pinned.tokenizer.sha256));
    // Each attempt read the whole file as it arrived before it was refused.
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(*std::max_element(progress.begin(), progress.end()), pinned.tokenizer.size_bytes);
    EXPECT_EQ(files_below(m_store->root), std::vector<std::string>{});
    for (const ArtifactPin* pin : {&text.tokenizer, &text.model}) {
        const auto state = read_store_state(*m_store, pin->key);
        ASSERT_TRUE(state);
        EXPECT_EQ(*state, StoreState{});
        const auto installed = is_installed(*m_store, StorePin(*pin));
        ASSERT_TRUE(installed);
        EXPECT_FALSE(*installed);
    }
}

// The built-in text pins as this hub answers them: either both files arrive with the pinned bytes,
// or the model file's failure is a download error with the hub's answer, and only the tokenizer
// (which arrived whole and checked) is installed.
TEST_F(RealHub, TheBuiltInTextPinsAreInstalledOrRefusedWithTheHubsAnswer) {
    const TextModelManifest& text = text_manifest();
    auto result = acquire_text_model(*m_store, text, cancel_flag_new(), {});
    const auto tokenizer = read_installed_artifact(*m_store, text.tokenizer);
    ASSERT_TRUE(tokenizer) << to_string(tokenizer.error());
    if (result) {
        std::cout << "the built-in text pins are served with the pinned bytes\n";
        EXPECT_TRUE(read_installed_artifact(*m_store, text.model));
        return;
    }
    const std::string answer = to_string(result.error());
    std::cout << "the built-in text model pin: " << answer << "\n";
    EXPECT_TRUE(answer.starts_with("download failed: HTTP 4")) << answer;
    EXPECT_FALSE(fs::exists(artifact_path(*m_store, StorePin(text.model))));
    const auto state = read_store_state(*m_store, text.model.key);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->active, std::nullopt);
}

}  // namespace
}  // namespace tamsel::inference
