#pragma once
// The two image scorers: image bytes (or an image decoded already) into what the cascade reads.
// Marqo gives the NSFW probability of the most alarming raster; NudeNet gives its detections and
// the evidence of the exposed and covered anatomy families, merged over the still image and every
// kept frame. Each raster is preprocessed for its model and run through the inference client;
// the first failure of any raster ends the scoring with that failure.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "tamsel/core/result.hpp"
#include "tamsel/domain/confidence.hpp"
#include "tamsel/domain/evidence.hpp"
#include "tamsel/imaging/decode.hpp"
#include "tamsel/imaging/preprocess.hpp"
#include "tamsel/inference/models.hpp"
#include "tamsel/inference/output_checks.hpp"
#include "tamsel/inference/request_gate.hpp"
#include "tamsel/inference/sessions.hpp"

namespace tamsel::inference {

// A failed model run of the inference client, as its own display text.
struct InferenceFailure {
    std::string message;
    friend bool operator==(const InferenceFailure&, const InferenceFailure&) = default;
};

// The inference client's image run as the scorers use it. Called from any thread; the client
// serialises the runs itself, the most urgent first (priority 0 to 15, lower is more urgent).
// The tensor is taken by value so a large input moves through to the session without a copy.
class ImageRunner {
public:
    virtual ~ImageRunner() = default;
    [[nodiscard]] virtual Result<OutputTensor, InferenceFailure> run_image(
        ImageModel model, imaging::ImageTensor input, std::uint8_t priority) = 0;
};

// Decode, Preprocess, Inference, Output, in that order; the display is the wrapped error's.
using ScoreError =
    std::variant<imaging::DecodeError, imaging::PreprocessError, InferenceFailure, OutputDecodeError>;
[[nodiscard]] std::string to_string(const ScoreError& error);

struct MarqoScores {
    domain::Confidence p0;  // the NSFW probability the cascade reads
    domain::Confidence p1;
    friend bool operator==(const MarqoScores&, const MarqoScores&) = default;
};

inline constexpr std::size_t kNudenetClasses = 18;
inline constexpr std::size_t kMaxDetections = 100;

struct Detection {
    float centre_x = 0;  // fractions of the decoded raster, each within [0, 1]
    float centre_y = 0;
    float width = 0;
    float height = 0;
    std::uint8_t class_index = 0;  // 0 to 17 in the detector's output order
    domain::Confidence confidence;
    std::int8_t family = -1;  // the feature index of the class's family (2 exposed, 3 covered), or -1

    friend bool operator==(const Detection&, const Detection&) = default;
};

struct NudenetReading {
    std::vector<Detection> detections;                            // strongest first, at most 100
    domain::Evidence exposed;                                     // feature 2, explicit anatomical exposure
    domain::Evidence covered;                                     // feature 3, covered intimate anatomy
    std::array<domain::Confidence, kNudenetClasses> class_max{};  // each class's best score over all anchors

    friend bool operator==(const NudenetReading&, const NudenetReading&) = default;
};

// The family byte of each class.
[[nodiscard]] std::int8_t nudenet_family(std::size_t class_index) noexcept;

// One detector output for a raster of width x height (before letterboxing) into its reading.
[[nodiscard]] Result<NudenetReading, OutputDecodeError> decode_nudenet(const OutputTensor& output,
                                                                       std::uint32_t width,
                                                                       std::uint32_t height);
// The reading of two rasters: the most alarming evidence wins, detections merged strongest first.
[[nodiscard]] NudenetReading merge_readings(NudenetReading a, const NudenetReading& b);

// One model's inputs of a decoded image's rasters, the still image first, each with its raster's size,
// made before the model runs so that the rasters need not be kept for it. Preprocessing stops at
// the first raster it refuses; that refusal is reported when the scoring reaches the raster, after
// the runs of the rasters before it, as scoring raster by raster would. Scoring takes the inputs
// over: none are left for a second scoring.
struct ModelInputs {
    struct Raster {
        imaging::ImageTensor tensor;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
    };
    std::vector<Raster> rasters;
    std::optional<imaging::PreprocessError> refused;
};

class MarqoScorer {
public:
    MarqoScorer(std::shared_ptr<ImageRunner> client, imaging::DecodeLimits limits);
    [[nodiscard]] Result<MarqoScores, ScoreError> score_bytes(std::span<const std::uint8_t> bytes) const;
    // The inputs of every raster, then their runs: the still image first, then each frame; the raster
    // with the strictly highest p0 wins. Each run carries the priority of the request it serves.
    [[nodiscard]] static ModelInputs prepare(const imaging::DecodedImage& image);
    [[nodiscard]] Result<MarqoScores, ScoreError> score_prepared(ModelInputs inputs,
                                                                 std::uint8_t priority = kLeastUrgent) const;

private:
    std::shared_ptr<ImageRunner> m_client;
    imaging::DecodeLimits m_limits;
};

class NudenetScorer {
public:
    NudenetScorer(std::shared_ptr<ImageRunner> client, imaging::DecodeLimits limits);
    [[nodiscard]] Result<NudenetReading, ScoreError> score_bytes(std::span<const std::uint8_t> bytes) const;
    // The inputs of every raster, then their runs.
    [[nodiscard]] static ModelInputs prepare(const imaging::DecodedImage& image);
    [[nodiscard]] Result<NudenetReading, ScoreError> score_prepared(
        ModelInputs inputs, std::uint8_t priority = kLeastUrgent) const;

private:
    std::shared_ptr<ImageRunner> m_client;
    imaging::DecodeLimits m_limits;
};

}  // namespace tamsel::inference
