#pragma once
// The decision bodies' model ports over the inference component: the two scorers over a decoded
// image, and the model tasks' rows and readiness.

#include <memory>

#include "tamsel/decision/service.hpp"
#include "tamsel/inference/model_tasks.hpp"
#include "tamsel/inference/scoring.hpp"

namespace tamsel::decision {

// Marqo's NSFW probability and NudeNet's exposed-anatomy evidence of a decoded image; a failed
// score fails its port with the scorer's text, and so do inputs with nothing left to run.
class ScorerImageModels final : public ImageModels {
public:
    ScorerImageModels(std::shared_ptr<const inference::MarqoScorer> marqo,
                      std::shared_ptr<const inference::NudenetScorer> nudenet)
        : m_marqo(std::move(marqo)), m_nudenet(std::move(nudenet)) {}

    // Both scorers' inputs of every raster.
    [[nodiscard]] ImageInputs prepare(const imaging::DecodedImage& image) override;
    [[nodiscard]] domain::PortResult<float> marqo(inference::ModelInputs inputs,
                                                  protocol::Priority priority) override;
    [[nodiscard]] domain::PortResult<domain::AnatomyReading> nudenet(inference::ModelInputs inputs,
                                                                     protocol::Priority priority) override;

private:
    std::shared_ptr<const inference::MarqoScorer> m_marqo;
    std::shared_ptr<const inference::NudenetScorer> m_nudenet;
};

// The model service as the model tasks report it: one state per model row (3 is loaded), and the
// models can run when every required one is loaded.
class TaskModelStatus final : public ModelStatus {
public:
    explicit TaskModelStatus(std::shared_ptr<const inference::ModelTasks> tasks)
        : m_tasks(std::move(tasks)) {}

    [[nodiscard]] std::vector<ModelState> states() override;
    [[nodiscard]] bool can_run() override;

private:
    std::shared_ptr<const inference::ModelTasks> m_tasks;
};

}  // namespace tamsel::decision
