#include "tamsel/decision/model_ports.hpp"

#include <utility>

namespace tamsel::decision {

namespace {

struct ScorerInputs final : ImageInputs {
    inference::ModelInputs marqo;
    inference::ModelInputs nudenet;
};

domain::PortError foreign_inputs() { return domain::PortError{"the image's inputs were made elsewhere"}; }

}  // namespace

std::unique_ptr<ImageInputs> ScorerImageModels::prepare(const imaging::DecodedImage& image) {
    auto inputs = std::make_unique<ScorerInputs>();
    inputs->marqo = inference::MarqoScorer::prepare(image);
    inputs->nudenet = inference::NudenetScorer::prepare(image);
    return inputs;
}

domain::PortResult<float> ScorerImageModels::marqo(ImageInputs& inputs, protocol::Priority priority) {
    auto* own = dynamic_cast<ScorerInputs*>(&inputs);
    if (own == nullptr) return fail(foreign_inputs());
    auto scores = m_marqo->score_prepared(std::exchange(own->marqo, {}), priority);
    if (!scores) return fail(domain::PortError{inference::to_string(scores.error())});
    return scores->p0.value();
}

domain::PortResult<domain::AnatomyReading> ScorerImageModels::nudenet(ImageInputs& inputs,
                                                                      protocol::Priority priority) {
    auto* own = dynamic_cast<ScorerInputs*>(&inputs);
    if (own == nullptr) return fail(foreign_inputs());
    auto reading = m_nudenet->score_prepared(std::exchange(own->nudenet, {}), priority);
    if (!reading) return fail(domain::PortError{inference::to_string(reading.error())});
    return domain::AnatomyReading{reading->exposed};
}

std::vector<ModelState> TaskModelStatus::states() {
    std::vector<ModelState> states;
    for (const inference::ModelRow& row : m_tasks->model_rows())
        states.push_back(ModelState{.name = row.name,
                                              .state = static_cast<std::uint8_t>(row.state),
                                              .usable = row.state == inference::RowState::Loaded});
    return states;
}

bool TaskModelStatus::can_run() { return m_tasks->all_required_loaded(); }

}  // namespace tamsel::decision
