#pragma once
// The cascade's two image ports for one request: the request's image is decoded once, and each
// port runs its scorer (over the residency manager's runner) on that decoded image. An image that
// could not be decoded fails both with the decoder's own message.

#include <memory>
#include <span>

#include "tamsel/core/result.hpp"
#include "tamsel/imaging/decode.hpp"
#include "tamsel/inference/scoring.hpp"
#include "tamsel/pipeline/ports.hpp"

namespace tamsel::inference {

using RequestImage = std::shared_ptr<const Result<imaging::DecodedImage, imaging::DecodeError>>;

[[nodiscard]] RequestImage decode_request_image(std::span<const std::uint8_t> bytes,
                                                const imaging::DecodeLimits& limits);

// Marqo's NSFW probability of the most alarming raster.
class MarqoModelPort final : public pipeline::MarqoPort {
public:
    MarqoModelPort(std::shared_ptr<const MarqoScorer> scorer, RequestImage image);
    [[nodiscard]] pipeline::PortResult<float> score_nsfw(const domain::ImageBytes& image) override;

private:
    std::shared_ptr<const MarqoScorer> m_scorer;
    RequestImage m_image;
};

// NudeNet's exposed-anatomy evidence; the detections themselves are dropped.
class NudenetModelPort final : public pipeline::NudenetPort {
public:
    NudenetModelPort(std::shared_ptr<const NudenetScorer> scorer, RequestImage image);
    [[nodiscard]] pipeline::PortResult<domain::AnatomyReading> read_anatomy(
        const domain::ImageBytes& image) override;

private:
    std::shared_ptr<const NudenetScorer> m_scorer;
    RequestImage m_image;
};

}  // namespace tamsel::inference
