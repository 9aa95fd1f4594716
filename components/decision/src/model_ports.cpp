/*
 * Adapts the inference scorers and the task table to the interfaces that the decision code calls.
 * One decoded image is prepared for both scorers at once, and each score call then takes its own
 * prepared input by move, so a prepared input serves one run. A scorer error travels on as a
 * PortError that holds the error's text.
 */
#include "tamsel/decision/model_ports.hpp"

#include <utility>

namespace tamsel::decision {

ImageInputs ScorerImageModels::prepare(const imaging::DecodedImage& image) {
    return ImageInputs{.marqo = inference::MarqoScorer::prepare(image),
                       .nudenet = inference::NudenetScorer::prepare(image)};
}

domain::PortResult<float> ScorerImageModels::marqo(inference::ModelInputs inputs,
                                                   protocol::Priority priority) {
    auto scores = m_marqo->score_prepared(std::move(inputs), priority);
    if (!scores) return fail(domain::PortError{inference::to_string(scores.error())});
    return scores->p0.value();
}

domain::PortResult<domain::AnatomyReading> ScorerImageModels::nudenet(inference::ModelInputs inputs,
                                                                      protocol::Priority priority) {
    auto reading = m_nudenet->score_prepared(std::move(inputs), priority);
    if (!reading) return fail(domain::PortError{inference::to_string(reading.error())});
    return domain::AnatomyReading{reading->exposed};
}

std::vector<ModelState> TaskModelStatus::states() {
    std::vector<ModelState> states;
    // Rows that are not loaded are listed too, with their state as a plain number; usable is true
    // for Loaded alone.
    for (const inference::ModelRow& row : m_tasks->model_rows())
        states.push_back(ModelState{.name = row.name,
                                              .state = static_cast<std::uint8_t>(row.state),
                                              .usable = row.state == inference::RowState::Loaded});
    return states;
}

bool TaskModelStatus::can_run() { return m_tasks->all_required_loaded(); }

}  // namespace tamsel::decision
