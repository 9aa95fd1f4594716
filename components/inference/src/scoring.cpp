/*
 * Turns images into Marqo scores and NudeNet readings. Bytes are decoded, the still and its frames
 * each become one input tensor, and each tensor goes through the ImageRunner in order before its
 * output is decoded and combined with the earlier ones. Marqo keeps the scores of a single raster,
 * while NudeNet merges detections and evidence from them all. Preparing and scoring are separate
 * steps, so the decoded image can be dropped before the model runs. Prepared inputs are consumed
 * by scoring, and any failure discards the results gathered so far.
 */
#include "tamsel/inference/scoring.hpp"

#include <algorithm>
#include <compare>

namespace tamsel::inference {
namespace {

// Rows 0 to 3 of the output hold a box's centre x, centre y, width and height; the score of class
// c is in row 4 + c.
constexpr std::size_t kBoxRows = 4;
// Used both to admit an anchor as a candidate and to judge evidence in family_evidence. Both
// comparisons let exactly 0.25 through, so the two uses should move together.
constexpr float kThreshold = 0.25F;
constexpr float kOverlapLimit = 0.45F;
constexpr float kInputSide = 320.0F;
// These two lists and kFamilies state the same grouping: the classes listed here carry 2 in the
// table, those in kCovered carry 3, and -1 marks a class in neither. A change to one needs the
// matching change in the other.
constexpr std::size_t kExposed[] = {2, 3, 4, 6, 14};
constexpr std::size_t kCovered[] = {0, 15, 16, 17};
constexpr std::int8_t kFamilies[kNudenetClasses] = {3,  -1, 2,  2,  2,  -1, 2, -1, -1,
                                                    -1, -1, -1, -1, -1, 2,  3, 3,  3};

Result<domain::Confidence, OutputDecodeError> confidence(float value) {
    auto made = domain::Confidence::make(value);
    if (!made)
        return fail(
            OutputDecodeError{.code = OutputDecodeError::Code::Confidence, .detail = {}, .value = value});
    return *made;
}

// A total order over floats, in which even NaN and the two zeros have a place, so the sorts below
// get a consistent comparison whatever the values.
bool greater(float a, float b) { return std::strong_order(a, b) == std::strong_ordering::greater; }

// Coordinates are still in the model's input pixels, margins included; decode_nudenet converts
// them after suppression.
struct Candidate {
    float cx, cy, w, h;
    std::size_t anchor;
    std::size_t class_index;
    float score;
};

// Overlap area over joint area. Two 10 by 10 boxes whose centres are 5 apart on x share 50 of 150,
// about 0.33, and both stay; at 2 apart they share 80 of 120, about 0.67, which is over
// kOverlapLimit. Disjoint boxes give 0, and the test on `uni` avoids dividing by zero.
float iou(const Candidate& a, const Candidate& b) {
    const float ix =
        std::max(0.0F, std::min(a.cx + a.w / 2, b.cx + b.w / 2) - std::max(a.cx - a.w / 2, b.cx - b.w / 2));
    const float iy =
        std::max(0.0F, std::min(a.cy + a.h / 2, b.cy + b.h / 2) - std::max(a.cy - a.h / 2, b.cy - b.h / 2));
    const float inter = ix * iy;
    const float uni = a.w * a.h + b.w * b.h - inter;
    return uni <= 0 ? 0.0F : inter / uni;
}

Result<domain::Evidence, OutputDecodeError> family_evidence(
    std::span<const std::size_t> classes, const std::array<float, kNudenetClasses>& kept_max,
    const std::array<domain::Confidence, kNudenetClasses>& class_max) {
    float kept = 0;
    float raw = 0;
    for (const std::size_t c : classes) {
        kept = std::max(kept, kept_max[c]);
        raw = std::max(raw, class_max[c].value());
    }
    if (kept >= kThreshold) return domain::Evidence::present(TAMSEL_TRY(confidence(kept)).value());
    if (raw < kThreshold) return domain::Evidence::absent(TAMSEL_TRY(confidence(1.0F - raw)).value());
    return domain::Evidence::unknown();
}

// Present outranks unknown, and unknown outranks absent. Two present sides keep the higher
// confidence. Two absent sides keep the lower, since the whole image is no more surely free of the
// family than its least certain raster: absent 0.9 and absent 0.8 give absent 0.8.
domain::Evidence merge_evidence(const domain::Evidence& a, const domain::Evidence& b) {
    using domain::EvidenceState;
    if (a.state == EvidenceState::Present || b.state == EvidenceState::Present) {
        if (a.state != EvidenceState::Present) return b;
        if (b.state != EvidenceState::Present) return a;
        return b.confidence > a.confidence ? b : a;
    }
    if (a.state == EvidenceState::Unknown || b.state == EvidenceState::Unknown)
        return domain::Evidence::unknown();
    return b.confidence < a.confidence ? b : a;
}

Result<OutputTensor, ScoreError> run(ImageRunner& client, ImageModel model, imaging::ImageTensor input,
                                     std::uint8_t priority) {
    auto output = client.run_image(model, std::move(input), priority);
    if (!output) return fail(ScoreError{std::move(output).error()});
    return std::move(output).value();
}

// Widens a specific error to ScoreError, so that TAMSEL_TRY can pass it on from functions that
// return ScoreError.
template <class T, class E>
Result<T, ScoreError> lift(Result<T, E> result) {
    if (!result) return fail(ScoreError{std::move(result).error()});
    return std::move(result).value();
}

// The inputs of the still image, then of the frames in order, up to the first raster refused.
template <class P>
ModelInputs inputs_of(const imaging::DecodedImage& image, P&& preprocess) {
    ModelInputs inputs;
    inputs.rasters.reserve(1 + image.frames.size());
    const auto add = [&](const imaging::Raster& raster) {
        auto tensor = preprocess(raster);
        if (!tensor) {
            // Tensors made before the refusal stay in the list, so each_input still runs them
            // before it reports the refusal.
            inputs.refused = std::move(tensor).error();
            return false;
        }
        // The raster's own size travels with the tensor because decode_nudenet needs it to undo
        // the letterbox.
        inputs.rasters.push_back({std::move(tensor).value(), raster.width, raster.height});
        return true;
    };
    if (add(image.still))
        for (const imaging::Raster& frame : image.frames)
            if (!add(frame)) break;
    return inputs;
}

// Each raster's input in order, then the refusal that ended the preprocessing, if any. Inputs with
// no raster and no refusal have been scored already.
template <class F>
Result<void, ScoreError> each_input(ModelInputs inputs, F&& f) {
    // Past this check, success means that `f` ran at least once. Both score_prepared methods
    // depend on that when they dereference their optional result.
    if (inputs.rasters.empty() && !inputs.refused)
        return fail(ScoreError{InferenceFailure{"the image's inputs were used already"}});
    // A failure while scoring an early raster is returned before a refusal further on: if the
    // first run fails and the third raster was refused, the caller sees the run's failure.
    for (ModelInputs::Raster& raster : inputs.rasters) TAMSEL_TRY(f(raster));
    if (inputs.refused) return fail(ScoreError{std::move(*inputs.refused)});
    return {};
}

}  // namespace

std::string to_string(const ScoreError& error) {
    return std::visit(
        [](const auto& e) -> std::string {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, InferenceFailure>)
                return e.message;
            else if constexpr (std::is_same_v<E, OutputDecodeError>)
                return to_string(e);
            else
                return imaging::to_string(e);
        },
        error);
}

// An index past the table answers -1, the same as a class in neither family.
std::int8_t nudenet_family(std::size_t class_index) noexcept {
    return class_index < kNudenetClasses ? kFamilies[class_index] : std::int8_t{-1};
}

// Reads the class maxima, picks one class per anchor, suppresses overlapping boxes, maps the rest
// back to the source image and derives the evidence. `width` and `height` are those of the raster
// before preprocessing.
Result<NudenetReading, OutputDecodeError> decode_nudenet(const OutputTensor& output, std::uint32_t width,
                                                         std::uint32_t height) {
    // Shape, finiteness, score range and empty boxes of kept anchors, in that order.
    TAMSEL_TRY(check_nudenet_output(output));
    const std::size_t n = static_cast<std::size_t>(output.shape[2]);
    // Values lie row by row with n anchors to a row. With n = 2100, class 2 at anchor 5 is at (4 +
    // 2) * 2100 + 5 = 12605. Nothing here checks bounds, so the shape check above must come first.
    const auto at = [&](std::size_t row, std::size_t j) { return output.data[row * n + j]; };

    NudenetReading reading;
    // Taken over all anchors, before threshold and suppression, so that family_evidence can tell a
    // weak signal from a strong one whose box was lost.
    for (std::size_t c = 0; c < kNudenetClasses; ++c) {
        float best = at(kBoxRows + c, 0);
        for (std::size_t j = 1; j < n; ++j) best = std::max(best, at(kBoxRows + c, j));
        reading.class_max[c] = TAMSEL_TRY(confidence(best));
    }

    std::vector<Candidate> candidates;
    for (std::size_t j = 0; j < n; ++j) {
        std::size_t best = 0;
        for (std::size_t c = 1; c < kNudenetClasses; ++c)
            if (!greater(at(kBoxRows + best, j), at(kBoxRows + c, j))) best = c;  // a later class wins a tie
        const float score = at(kBoxRows + best, j);
        if (score < kThreshold) continue;
        candidates.push_back({at(0, j), at(1, j), at(2, j), at(3, j), j, best, score});
    }
    // Highest score first, as the greedy pass below needs; equal scores stay in anchor order,
    // which keeps the result repeatable.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return greater(a.score, b.score); });
    // Points into `candidates`, which must not grow or be reordered from here on.
    std::vector<const Candidate*> kept;
    // A box is dropped when a stronger kept box of the same class overlaps it too much. Boxes of
    // different classes do not suppress each other.
    for (const Candidate& c : candidates) {
        if (kept.size() == kMaxDetections) break;
        const bool suppressed = std::any_of(kept.begin(), kept.end(), [&](const Candidate* k) {
            return k->class_index == c.class_index && iou(*k, c) > kOverlapLimit;
        });
        if (!suppressed) kept.push_back(&c);
    }

    // Back through the letterbox the preprocessing made: less the margin, over the resize factor.
    const imaging::Letterbox box = imaging::nudenet_letterbox(width, height);
    // Source pixels per input pixel, set by the longer side. For 640 by 480 it is 2, so with a
    // left margin of 0 a box at cx 160 and w 40 spans 280 to 360, giving centre 0.5 and width
    // 0.125.
    const float scale = static_cast<float>(std::max(width, height)) / kInputSide;
    const auto left = static_cast<float>(box.left);
    const auto top = static_cast<float>(box.top);
    // At least 1, so that the divisions below hold for a zero size.
    const float fw = static_cast<float>(std::max(width, 1U));
    const float fh = static_cast<float>(std::max(height, 1U));
    std::array<float, kNudenetClasses> kept_max{};
    for (const Candidate* c : kept) {
        const float cx = c->cx - left;
        const float cy = c->cy - top;
        // Edges are clamped before centre and size are taken, so a box crossing the border is
        // described by its visible part: edges at -20 and 60 become 0 and 60, with the centre at
        // 30.
        const float x1 = std::clamp(cx * scale - c->w * scale * 0.5F, 0.0F, fw);
        const float x2 = std::clamp(cx * scale + c->w * scale * 0.5F, 0.0F, fw);
        const float y1 = std::clamp(cy * scale - c->h * scale * 0.5F, 0.0F, fh);
        const float y2 = std::clamp(cy * scale + c->h * scale * 0.5F, 0.0F, fh);
        const float nw = std::clamp((x2 - x1) / fw, 0.0F, 1.0F);
        const float nh = std::clamp((y2 - y1) / fh, 0.0F, 1.0F);
        // A box wholly in the margin has clamped to nothing. It also misses kept_max, so its score
        // can leave the family unknown but not present.
        if (nw <= 0 || nh <= 0) continue;
        const auto centre = [](float a, float b, float extent) {
            return std::clamp(
                static_cast<float>((static_cast<double>(a) + static_cast<double>(b)) * 0.5 / extent), 0.0F,
                1.0F);
        };
        const domain::Confidence score = TAMSEL_TRY(confidence(c->score));
        reading.detections.push_back(Detection{.centre_x = centre(x1, x2, fw),
                                               .centre_y = centre(y1, y2, fh),
                                               .width = nw,
                                               .height = nh,
                                               .class_index = static_cast<std::uint8_t>(c->class_index),
                                               .confidence = score,
                                               .family = nudenet_family(c->class_index)});
        kept_max[c->class_index] = std::max(kept_max[c->class_index], score.value());
    }
    reading.exposed = TAMSEL_TRY(family_evidence(kExposed, kept_max, reading.class_max));
    reading.covered = TAMSEL_TRY(family_evidence(kCovered, kept_max, reading.class_max));
    return reading;
}

// Combines two rasters of one image. Boxes are not matched across rasters, so a thing seen in two
// frames is listed twice. On equal scores the detections of `a` come first.
NudenetReading merge_readings(NudenetReading a, const NudenetReading& b) {
    a.exposed = merge_evidence(a.exposed, b.exposed);
    a.covered = merge_evidence(a.covered, b.covered);
    a.detections.insert(a.detections.end(), b.detections.begin(), b.detections.end());
    std::stable_sort(a.detections.begin(), a.detections.end(), [](const Detection& x, const Detection& y) {
        return greater(x.confidence.value(), y.confidence.value());
    });
    // Cut after sorting, so the weakest detections are the ones lost.
    if (a.detections.size() > kMaxDetections) a.detections.resize(kMaxDetections);
    for (std::size_t c = 0; c < kNudenetClasses; ++c)
        if (b.class_max[c] > a.class_max[c]) a.class_max[c] = b.class_max[c];
    return a;
}

MarqoScorer::MarqoScorer(std::shared_ptr<ImageRunner> client, imaging::DecodeLimits limits)
    : m_client(std::move(client)), m_limits(limits) {}

Result<MarqoScores, ScoreError> MarqoScorer::score_bytes(std::span<const std::uint8_t> bytes) const {
    // The decoded image goes once its inputs are made.
    ModelInputs inputs = prepare(TAMSEL_TRY(lift(imaging::decode_image(bytes, m_limits))));
    return score_prepared(std::move(inputs));
}

ModelInputs MarqoScorer::prepare(const imaging::DecodedImage& image) {
    return inputs_of(image, [](const imaging::Raster& raster) { return imaging::preprocess_marqo(raster); });
}

// Keeps the pair from the raster with the highest p0 instead of mixing maxima: (0.2, 0.8) followed
// by (0.7, 0.3) gives (0.7, 0.3). On a tie the earlier raster stays.
Result<MarqoScores, ScoreError> MarqoScorer::score_prepared(ModelInputs inputs, std::uint8_t priority) const {
    std::optional<MarqoScores> best;
    TAMSEL_TRY(each_input(std::move(inputs), [&](ModelInputs::Raster& raster) -> Result<void, ScoreError> {
        const auto output = TAMSEL_TRY(run(*m_client, ImageModel::Marqo, std::move(raster.tensor), priority));
        const auto p = TAMSEL_TRY(lift(marqo_probabilities(output)));
        // marqo_probabilities has checked both as confidences.
        const MarqoScores scores{*domain::Confidence::make(p.p0), *domain::Confidence::make(p.p1)};
        if (!best || scores.p0 > best->p0) best = scores;
        return {};
    }));
    // Set whenever this line is reached, because each_input succeeds only after the callback has
    // run.
    return *best;
}

NudenetScorer::NudenetScorer(std::shared_ptr<ImageRunner> client, imaging::DecodeLimits limits)
    : m_client(std::move(client)), m_limits(limits) {}

Result<NudenetReading, ScoreError> NudenetScorer::score_bytes(std::span<const std::uint8_t> bytes) const {
    // The decoded image goes once its inputs are made.
    ModelInputs inputs = prepare(TAMSEL_TRY(lift(imaging::decode_image(bytes, m_limits))));
    return score_prepared(std::move(inputs));
}

ModelInputs NudenetScorer::prepare(const imaging::DecodedImage& image) {
    return inputs_of(image,
                     [](const imaging::Raster& raster) { return imaging::preprocess_nudenet(raster); });
}

// Folds the rasters' readings together in order, the still image first. One raster that fails to
// run or decode fails the whole image, even if earlier ones already gave detections.
Result<NudenetReading, ScoreError> NudenetScorer::score_prepared(ModelInputs inputs,
                                                                 std::uint8_t priority) const {
    std::optional<NudenetReading> merged;
    TAMSEL_TRY(each_input(std::move(inputs), [&](ModelInputs::Raster& raster) -> Result<void, ScoreError> {
        const auto output =
            TAMSEL_TRY(run(*m_client, ImageModel::NudeNet, std::move(raster.tensor), priority));
        // Only the tensor was moved out of the raster, so its width and height are still there to
        // read.
        auto reading = TAMSEL_TRY(lift(decode_nudenet(output, raster.width, raster.height)));
        merged = merged ? merge_readings(std::move(*merged), reading) : std::move(reading);
        return {};
    }));
    return std::move(*merged);
}

}  // namespace tamsel::inference
