/*
 * Decodes a request's image once and lets both model ports score that shared, immutable result. A
 * decoding failure is stored rather than raised, and each port turns it into a PortError when
 * called. The ports ignore their ImageBytes argument and use the image given at construction, so a
 * port belongs to one image.
 */
#include "tamsel/inference/cascade_ports.hpp"

namespace tamsel::inference {

RequestImage decode_request_image(std::span<const std::uint8_t> bytes, const imaging::DecodeLimits& limits) {
    return std::make_shared<const Result<imaging::DecodedImage, imaging::DecodeError>>(
        imaging::decode_image(bytes, limits));
}

MarqoModelPort::MarqoModelPort(std::shared_ptr<const MarqoScorer> scorer, RequestImage image)
    : m_scorer(std::move(scorer)), m_image(std::move(image)) {}

pipeline::PortResult<float> MarqoModelPort::score_nsfw(const domain::ImageBytes&) {
    // The first dereference needs a non-null pointer; the negation then tests whether decoding
    // succeeded.
    if (!*m_image) return fail(pipeline::PortError{imaging::to_string(m_image->error())});
    auto scores = m_scorer->score_decoded(m_image->value());
    if (!scores) return fail(pipeline::PortError{fmt_score_error(scores.error())});
    return scores->p0.value();
}

NudenetModelPort::NudenetModelPort(std::shared_ptr<const NudenetScorer> scorer, RequestImage image)
    : m_scorer(std::move(scorer)), m_image(std::move(image)) {}

pipeline::PortResult<domain::AnatomyReading> NudenetModelPort::read_anatomy(const domain::ImageBytes&) {
    if (!*m_image) return fail(pipeline::PortError{imaging::to_string(m_image->error())});
    auto reading = m_scorer->score_decoded(m_image->value());
    if (!reading) return fail(pipeline::PortError{fmt_score_error(reading.error())});
    return domain::AnatomyReading{reading->exposed};
}

}  // namespace tamsel::inference
