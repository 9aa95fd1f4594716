// The cascade end to end over the real model manager: the tiny stand-in models loaded on demand by
// the residency manager, both image ports over the request's decoded image, and the page-text
// evaluator over the lazy text embedder.
#include <gtest/gtest.h>

#include "model_fixtures.hpp"
#include "recording_ports.hpp"
#include "tamsel/context/text_signal.hpp"
#include "tamsel/imaging/preprocess.hpp"
#include "tamsel/inference/cascade_ports.hpp"
#include "tamsel/inference/output_checks.hpp"
#include "tamsel/inference/residency.hpp"
#include "tamsel/pipeline/cascade.hpp"

namespace tamsel::inference {
namespace {

using testing::FolderModelFiles;
using testing::ModelBytes;

// Black at the detector's own size, so no letterbox border: the stand-in detector, which has no
// meaning, then gives scores the output checks accept.
constexpr std::string_view kBlackSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="320" height="320"><rect width="320" height="320" fill="#000"/></svg>)";

// Puts the tiny models on disk and wires one model host to both image scorers and the text
// evaluator, so the tests can see from the host which models a cascade run caused to load.
class CascadeOverModels : public ::testing::Test {
protected:
    // The store takes its path from m_folder, and the body uses m_manifests and m_bytes; all of
    // them are members initialised before the body runs.
    CascadeOverModels() : m_store(std::make_shared<FolderModelFiles>(m_folder.path())) {
        // Each file goes to the path the store itself derives from the manifest, which is where a
        // later load through the same store looks for it.
        m_store->write(m_store->path(m_manifests.marqo), m_bytes.marqo);
        m_store->write(m_store->path(m_manifests.nudenet), m_bytes.nudenet);
        m_store->write(m_store->path(m_manifests.text.model), m_bytes.text);
        m_store->write(m_store->path(m_manifests.text.tokenizer), m_bytes.tokenizer);
        ModelHostConfig config;
        // The budget has to hold both image models and the text model together, because the first
        // test expects all three to be resident after a single run.
        config.policy = {ResidencyPolicyKind::Budget, 1u << 30};
        config.text_on_demand = true;
        config.image_plan = cpu_only_plan();
        // The host gets the same manifests the files were written under; a different set would
        // point it at other paths or digests.
        config.manifests = fixed_manifest_source(m_manifests);
        m_host = std::make_shared<ModelHost>(m_store, in_process_backend({}), std::move(config));
        auto runner = image_model_runner(m_host);
        m_marqo = std::make_shared<const MarqoScorer>(runner, imaging::DecodeLimits{});
        m_nudenet = std::make_shared<const NudenetScorer>(runner, imaging::DecodeLimits{});
        // The embedder asks the host for its text manifest, so the host must exist by now.
        auto embedder = std::make_shared<LazyTextEmbedder>(m_store, m_host->text_manifest(), m_host);
        m_text = context::text_signal_evaluator_with_mode(context::text_signal_evaluator_new(embedder),
                                                          domain::TextMode::Shadow);
    }

    // Runs the whole cascade on one image. The bytes are decoded once and both image ports share
    // the result, and this happens before the bytes are moved into the input. A decoding failure
    // does not stop here: it travels inside the image and shows up as the outcome of the model
    // stage.
    domain::Decision decide(std::vector<std::uint8_t> bytes) {
        const RequestImage image = decode_request_image(bytes, imaging::DecodeLimits{});
        // Starts from the recording fakes and replaces three ports with real ones; the remaining
        // ports stay fake.
        pipeline::CascadePorts ports = m_fakes.ports();
        ports.marqo = std::make_shared<MarqoModelPort>(m_marqo, image);
        ports.nudenet = std::make_shared<NudenetModelPort>(m_nudenet, image);
        ports.text = m_text;
        domain::CascadeInput input;
        input.media_url = "https://img.example/photo.svg";
        input.page_url = "https://page.example/";
        input.context.title = "hello world";
        input.image = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
        return pipeline::run_cascade(ports, input);
    }

    // Finds the first record of a stage, or null when the stage left none. The pointer leads into
    // the decision's trace, so the decision must outlive it.
    static const domain::StageOutcome* outcome(const domain::Decision& decision, domain::Stage stage) {
        for (const domain::StageRecord& record : decision.trace().stages)
            if (record.stage == stage) return &record.outcome;
        return nullptr;
    }

    // The NSFW probability straight from a session of the same file, without the manager.
    float direct_marqo_score() const {
        // Repeats decoding, preprocessing and inference by hand on the same picture, as an
        // independent value to compare the cascade with. The checks are EXPECT because gtest's
        // ASSERT macros cannot be used in a function that returns a value.
        auto decoded = imaging::decode_image(testing::bytes_of(kBlackSvg), imaging::DecodeLimits{});
        EXPECT_TRUE(decoded);
        auto tensor = imaging::preprocess_marqo(decoded->still);
        EXPECT_TRUE(tensor);
        auto session = open_image_session({}, m_bytes.marqo, ExecutionProvider::Cpu);
        EXPECT_TRUE(session);
        ImageInput input;
        // The tensor's dimensions are unsigned and the session input takes signed 64-bit ones, so
        // each is converted.
        for (const std::uint64_t dim : tensor->shape) input.shape.push_back(static_cast<std::int64_t>(dim));
        input.values = tensor->data;
        auto output = run_image_session(*session, std::move(input));
        EXPECT_TRUE(output);
        auto probabilities = marqo_probabilities(*output);
        EXPECT_TRUE(probabilities);
        return probabilities->p0;
    }

    // Declaration order matters: the folder comes before the store and m_bytes before m_manifests,
    // which is built from it. Destruction runs in reverse, so the folder object outlives the store
    // and the host.
    testing::TempFolder m_folder;
    ModelBytes m_bytes;
    ManifestSet m_manifests = testing::tiny_manifests(m_bytes);
    std::shared_ptr<FolderModelFiles> m_store;
    std::shared_ptr<ModelHost> m_host;
    std::shared_ptr<const MarqoScorer> m_marqo;
    std::shared_ptr<const NudenetScorer> m_nudenet;
    std::shared_ptr<context::TextSignalEvaluator> m_text;
    pipeline::testing::RecordingPorts m_fakes;
};

TEST_F(CascadeOverModels, TheImageStagesRunOnTheModelsTheManagerLoads) {
    const domain::Decision decision = decide(testing::bytes_of(kBlackSvg));
    const auto* marqo = outcome(decision, domain::Stage::Marqo);
    ASSERT_NE(marqo, nullptr);
    const auto* ran = std::get_if<domain::Ran>(&marqo->value);
    ASSERT_NE(ran, nullptr) << "the Marqo stage did not run";
    const auto& reading = std::get<domain::MarqoReading>(ran->evidence.reading);
    // EXPECT_FLOAT_EQ allows a few units in the last place, so the managed run has to give
    // practically the same score as the direct session.
    EXPECT_FLOAT_EQ(reading.nsfw_score, direct_marqo_score());
    EXPECT_TRUE(m_host->is_image_model_resident(ImageModel::Marqo));
    // Whatever later stages the score led to ran on their models too.
    for (const domain::StageRecord& record : decision.trace().stages)
        if (const auto* failed = std::get_if<domain::Failed>(&record.outcome.value))
            ADD_FAILURE() << core::word(record.stage) << " failed: " << failed->error.message;
    // An image the models find harmless goes on to the page text and the detector.
    for (const domain::Stage stage : {domain::Stage::Text, domain::Stage::Nudenet}) {
        // A null outcome means the cascade stopped before this stage, which ends the test here and
        // keeps the dereferences below from meeting a null pointer.
        const auto* later = outcome(decision, stage);
        ASSERT_NE(later, nullptr) << core::word(stage);
        EXPECT_EQ(later->status(), domain::OutcomeStatus::Ran) << core::word(stage);
    }
    EXPECT_TRUE(m_host->is_image_model_resident(ImageModel::NudeNet));
    const auto& text = std::get<domain::TextReading>(
        std::get<domain::Ran>(outcome(decision, domain::Stage::Text)->value).evidence.reading);
    ASSERT_TRUE(text.model.has_value());
    EXPECT_NE(text.model->outcome, domain::TextOutcome::Unavailable) << text.model->detail.value_or("");
    EXPECT_NE(text.model->outcome, domain::TextOutcome::Failed) << text.model->detail.value_or("");
    EXPECT_TRUE(m_host->is_text_model_resident());
}

TEST_F(CascadeOverModels, AnImageThatCannotBeDecodedFailsTheModelStageWithTheDecodersMessage) {
    // Eight bytes that begin like a PNG but hold no picture, so decoding has to fail.
    const std::vector<std::uint8_t> garbage{0x89, 'P', 'N', 'G', 0, 1, 2, 3};
    const domain::Decision decision = decide(garbage);
    const auto* marqo = outcome(decision, domain::Stage::Marqo);
    ASSERT_NE(marqo, nullptr);
    const auto* failed = std::get_if<domain::Failed>(&marqo->value);
    ASSERT_NE(failed, nullptr);
    // The expected text comes from decoding the same bytes directly, so the test holds when the
    // decoder's wording changes but fails if the stage rewrites the message.
    EXPECT_EQ(failed->error.message,
              imaging::to_string(imaging::decode_image(garbage, imaging::DecodeLimits{}).error()));
    // Had the port loaded its model before looking at the decoding result, Marqo would be listed
    // here.
    EXPECT_TRUE(m_host->resident_image_models().empty());  // nothing was run
}

}  // namespace
}  // namespace tamsel::inference
