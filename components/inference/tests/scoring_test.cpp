/*
 * Checks how raw model outputs become scores and detections, with no model loaded: a scripted
 * runner hands back hand-built tensors and notes what was asked of it. Images pass through a
 * scorer's static prepare into one input per raster, score_prepared takes those inputs and runs
 * them in order, and the per-raster results are reduced to one answer. The decoding tests skip the
 * runner and hand a synthetic detector tensor straight to decode_nudenet. Answers must be queued
 * before scoring, one for each run expected, because the runner takes them from the front without
 * looking whether any are left.
 */
#include "tamsel/inference/scoring.hpp"

#include <gtest/gtest.h>

#include <deque>

namespace tamsel::inference {
namespace {

using domain::Evidence;

// Answers each run with the next queued output (or failure) and records the models asked for.
class RecordingRunner final : public ImageRunner {
public:
    // Used strictly in order, so the n-th answer belongs to the n-th raster that is run. A test
    // that expects scoring to stop early queues no more than the runs before the stop.
    std::deque<Result<OutputTensor, InferenceFailure>> answers;
    // Its length doubles as the count of runs made, which is how tests prove that a refusal came
    // before the model was reached.
    std::vector<ImageModel> models;
    std::vector<std::array<std::uint64_t, 4>> shapes;

    Result<OutputTensor, InferenceFailure> run_image(ImageModel model, imaging::ImageTensor input,
                                                     std::uint8_t) override {
        models.push_back(model);
        shapes.push_back(input.shape);
        // front() on an empty deque is undefined behaviour, so a run beyond the queued answers
        // does not show up as an ordinary test failure.
        auto answer = std::move(answers.front());
        answers.pop_front();
        return answer;
    }
};

// The shape agrees with the two values, so a refusal in a test that uses this helper comes from
// the values and not from the layout.
OutputTensor logits(float a, float b) { return OutputTensor{.shape = {1, 2}, .data = {a, b}}; }

// One byte per pixel, all mid-grey. The width is widened to size_t before the multiplication so
// that the product is not formed in 32 bits.
imaging::Raster grey(std::uint32_t w, std::uint32_t h) {
    return imaging::Raster{.width = w,
                           .height = h,
                           .layout = imaging::PixelLayout::Grey8,
                           .bytes = std::vector<std::uint8_t>(std::size_t{w} * h, 128)};
}

// Gives frames + 1 rasters to score, because the still counts as well: animation(0) is a plain
// still image and animation(2) needs three runs.
imaging::DecodedImage animation(std::size_t frames) {
    imaging::DecodedImage image{.still = grey(400, 400), .frames = {}};
    for (std::size_t i = 0; i < frames; ++i) image.frames.push_back(grey(400, 400));
    return image;
}

// A detector output with N anchors; each anchor given as box and one class score.
struct Anchor {
    // Centre and size in pixels of the 320 x 320 model input, not of the frame; decoding maps them
    // back.
    float cx, cy, w, h;
    // Must stay below 18: the tensor has 22 rows, four for the box and 18 for classes, and
    // detector() does not check the index.
    std::size_t class_index;
    float score;
};
// Lays the tensor out row by row, with all anchors' cx first, then all cy, and so on. The value of
// row r for anchor j sits at r * n + j: with two anchors, the class 3 score of anchor 1 is at (4 +
// 3) * 2 + 1 = 15. Scores of the classes not named stay 0, and no anchors gives the shape [1, 22,
// 0].
OutputTensor detector(const std::vector<Anchor>& anchors) {
    const std::size_t n = anchors.size();
    OutputTensor out{.shape = {1, 22, n}, .data = std::vector<float>(22 * n, 0.0F)};
    for (std::size_t j = 0; j < n; ++j) {
        const Anchor& a = anchors[j];
        out.data[0 * n + j] = a.cx;
        out.data[1 * n + j] = a.cy;
        out.data[2 * n + j] = a.w;
        out.data[3 * n + j] = a.h;
        out.data[(4 + a.class_index) * n + j] = a.score;
    }
    return out;
}

// The expected p0 is the softmax of the best raster. The logits -1.3862944 and 2.1972246 are ln
// 0.25 and ln 9, so against a 0 they give 0.25 / 1.25 = 0.2 and 9 / 10 = 0.9, and the later frame
// wins. Logits of 1000 and -1000 must still give 1 and 0, although exp(1000) does not fit a float.
TEST(MarqoScorer, ScoresEveryRasterAndKeepsTheHighest) {
    struct Row {
        const char* name;
        std::vector<OutputTensor> outputs;
        float p0;
    };
    const Row rows[] = {
        {"even logits", {logits(0, 0)}, 0.5F},
        {"extreme logits do not overflow", {logits(1000, -1000)}, 1.0F},
        {"a later frame that is higher wins", {logits(-1.3862944F, 0), logits(2.1972246F, 0)}, 0.9F},
        {"ties keep the earlier raster", {logits(1, 0), logits(1, 0), logits(0, 5)}, 0.7310586F},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto runner = std::make_shared<RecordingRunner>();
        for (const auto& o : row.outputs) runner->answers.push_back(o);
        const MarqoScorer scorer(runner, {});
        // One raster per queued output: the still takes the first, so the animation needs one
        // frame fewer.
        const auto scores = scorer.score_prepared(MarqoScorer::prepare(animation(row.outputs.size() - 1)));
        ASSERT_TRUE(scores) << to_string(scores.error());
        EXPECT_NEAR(scores->p0.value(), row.p0, 1e-6);
        EXPECT_NEAR(scores->p0.value() + scores->p1.value(), 1.0F, 1e-6);
        // Comparing the whole list checks the number of runs as well as the model: no raster is
        // skipped or run twice.
        EXPECT_EQ(runner->models, std::vector<ImageModel>(row.outputs.size(), ImageModel::Marqo));
        EXPECT_EQ(runner->shapes.front(), (std::array<std::uint64_t, 4>{1, 3, 384, 384}));
    }
}

TEST(MarqoScorer, ReportsTheFirstFailureUnchanged) {
    struct Row {
        const char* name;
        std::vector<Result<OutputTensor, InferenceFailure>> answers;
        std::string expected;
    };
    const Row rows[] = {
        {"three logits",
         {OutputTensor{.shape = {1, 3}, .data = {1, 2, 3}}},
         "unexpected output tensor: expected two logits, found 3"},
        {"not finite",
         {logits(std::numeric_limits<float>::infinity(), 0)},
         "model output contains a non-finite value"},
        {"a frame's run fails",
         {logits(0, 0), fail(InferenceFailure{"pipe error: broken pipe"})},
         "pipe error: broken pipe"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto runner = std::make_shared<RecordingRunner>();
        for (const auto& a : row.answers) runner->answers.push_back(a);
        // Three rasters are prepared but at most two answers are queued, so scoring has to stop at
        // the failing run. In the last row the still scores, the first frame fails and the second
        // frame is never run.
        const auto scores = MarqoScorer(runner, {}).score_prepared(MarqoScorer::prepare(animation(2)));
        ASSERT_FALSE(scores);
        EXPECT_EQ(to_string(scores.error()), row.expected);
    }
    // This runner has no answers at all: both refusals below must come before the first run.
    auto runner = std::make_shared<RecordingRunner>();
    const std::vector<std::uint8_t> junk = {'n', 'o', 'p', 'e'};
    EXPECT_EQ(to_string(MarqoScorer(runner, {}).score_bytes(junk).error()),
              "unrecognised image format");
    // Scaling the short side from 30 to 384 takes the long side to 8192 * 384 / 30 = 104857.6,
    // rounded to 104858. A small file can thus ask for a huge resize, which is refused by its
    // computed size.
    const imaging::DecodedImage wide{.still = grey(8'192, 30), .frames = {}};
    EXPECT_EQ(to_string(MarqoScorer(runner, {}).score_prepared(MarqoScorer::prepare(wide)).error()),
              "resize to 104858x384 would exceed the pixel budget");
    EXPECT_TRUE(runner->models.empty());
}

// The inputs made ahead of the runs score as raster by raster: a frame the preprocessing refuses ends
// the scoring after the runs of the rasters before it, with the refusal; scored inputs are used up.
TEST(ModelInputs, AreScoredAsRasterByRaster) {
    const imaging::DecodedImage late{.still = grey(400, 400), .frames = {grey(8'192, 30), grey(400, 400)}};
    auto runner = std::make_shared<RecordingRunner>();
    runner->answers.push_back(logits(0, 0));
    ModelInputs inputs = MarqoScorer::prepare(late);
    // Preparing stops at the refused frame: the good still is kept, and the good frame after the
    // refused one is not prepared. The refusal travels with the inputs and comes out of
    // score_prepared.
    ASSERT_EQ(inputs.rasters.size(), 1u);
    EXPECT_EQ(inputs.rasters[0].width, 400u);
    const MarqoScorer marqo(runner, {});
    EXPECT_EQ(to_string(marqo.score_prepared(std::move(inputs)).error()),
              "resize to 104858x384 would exceed the pixel budget");
    // Exactly one run, the still's, happened before the refusal was returned.
    EXPECT_EQ(runner->models, std::vector<ImageModel>{ImageModel::Marqo});

    // NudeNet's inputs carry each raster's size, which its detections are read against.
    const imaging::DecodedImage image{.still = grey(640, 320), .frames = {grey(640, 320)}};
    const std::vector<Anchor> anchors = {{160, 160, 100, 60, 3, 0.8F}};
    runner->answers.push_back(detector(anchors));
    runner->answers.push_back(detector(anchors));
    ModelInputs nudenet_inputs = NudenetScorer::prepare(image);
    ASSERT_EQ(nudenet_inputs.rasters.size(), 2u);
    EXPECT_EQ(nudenet_inputs.rasters[1].height, 320u);
    const NudenetScorer nudenet(runner, {});
    const auto prepared = nudenet.score_prepared(std::move(nudenet_inputs));
    ASSERT_TRUE(prepared);
    // The first scoring took both answers, so the same two are queued again for the second.
    runner->answers.push_back(detector(anchors));
    runner->answers.push_back(detector(anchors));
    EXPECT_EQ(*prepared, *nudenet.score_prepared(NudenetScorer::prepare(image)));

    // Default-constructed inputs hold neither rasters nor a refusal. They must give an error
    // rather than an empty score, and the unchanged run count shows that no model was asked.
    for (const bool is_marqo : {true, false}) {
        const std::size_t runs = runner->models.size();
        const std::string used = is_marqo ? to_string(marqo.score_prepared(ModelInputs{}).error())
                                          : to_string(nudenet.score_prepared(ModelInputs{}).error());
        EXPECT_EQ(used, "the image's inputs were used already");
        EXPECT_EQ(runner->models.size(), runs);
    }
}

// Each row decodes one tensor and checks both evidence families. A family is present with its top
// score when one of its boxes is kept, absent with 1 - its raw maximum when that maximum is below
// 0.25, and unknown when the maximum reaches 0.25 but no box of the family survives. The margin
// rows show the last case: 0.9 is too high for absent, yet nothing is left to point at.
TEST(DecodeNudenet, FollowsTheDecodingTable) {
    struct Row {
        const char* name;
        std::vector<Anchor> anchors;
        // When these equal the 320 of the model input, scale and padding drop out and boxes keep
        // their coordinates.
        std::uint32_t width = 320, height = 320;
        std::size_t detections;
        Evidence exposed;
        Evidence covered;
    };
    // In the overlap rows the smaller box lies wholly inside the 20 x 10 one, so the union is 200.
    // A width of 9 gives 90 / 200 = 0.45, which is kept because suppression needs more than the
    // limit; 9.5 gives 95 / 200 = 0.475, which is suppressed. Suppression works within one class,
    // so identical boxes of classes 2 and 17 both stay.
    const Row rows[] = {
        {"a score of exactly 0.25 is kept",
         {{160, 160, 40, 40, 3, 0.25F}},
         320,
         320,
         1,
         Evidence::present(0.25F),
         Evidence::absent(1.0F)},
        {"0.2499 is dropped and its empty box is no error",
         {{160, 160, 0, 0, 3, 0.2499F}},
         320,
         320,
         0,
         Evidence::absent(1.0F - 0.2499F),
         Evidence::absent(1.0F)},
        {"nothing found: absent with 1 - raw",
         {{10, 10, 5, 5, 16, 0.2F}},
         320,
         320,
         0,
         Evidence::absent(1.0F),
         Evidence::absent(0.8F)},
        {"IoU exactly 0.45 keeps both",
         {{10, 5, 20, 10, 2, 0.9F}, {4.5F, 5, 9, 10, 2, 0.8F}},
         320,
         320,
         2,
         Evidence::present(0.9F),
         Evidence::absent(1.0F)},
        {"IoU above 0.45 suppresses",
         {{10, 5, 20, 10, 2, 0.9F}, {4.75F, 5, 9.5F, 10, 2, 0.8F}},
         320,
         320,
         1,
         Evidence::present(0.9F),
         Evidence::absent(1.0F)},
        {"other classes overlap freely",
         {{10, 5, 20, 10, 2, 0.9F}, {10, 5, 20, 10, 17, 0.8F}},
         320,
         320,
         2,
         Evidence::present(0.9F),
         Evidence::present(0.8F)},
        // 640 x 320 lies at rows 80 to 239 of the input: rows 260 to 300 map to 360 to 440, past
        // the frame's 320, and rows 20 to 60 to -120 to -40.
        {"a box in the margin below is dropped",
         {{160, 280, 40, 40, 4, 0.9F}},
         640,
         320,
         0,
         Evidence::unknown(),
         Evidence::absent(1.0F)},
        {"a box in the margin above is dropped",
         {{160, 40, 40, 40, 4, 0.9F}},
         640,
         320,
         0,
         Evidence::unknown(),
         Evidence::absent(1.0F)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto reading = decode_nudenet(detector(row.anchors), row.width, row.height);
        ASSERT_TRUE(reading) << to_string(reading.error());
        EXPECT_EQ(reading->detections.size(), row.detections);
        // The state must match exactly, while the confidence gets a tolerance because values such
        // as 1 - 0.2499 are rounded in float.
        EXPECT_EQ(reading->exposed.state, row.exposed.state);
        EXPECT_NEAR(reading->exposed.confidence, row.exposed.confidence, 1e-6);
        EXPECT_EQ(reading->covered.state, row.covered.state);
        EXPECT_NEAR(reading->covered.confidence, row.covered.confidence, 1e-6);
    }
}

TEST(DecodeNudenet, ARawMaximumWithoutAKeptBoxIsUnknown) {
    // With a single anchor the row number is also the index into data, hence the plain 4 + 6
    // below. An anchor yields a box for its best class alone, so the 0.3 of class 6 raises that
    // class's maximum above 0.25 without giving a box.
    OutputTensor output = detector({{10, 10, 5, 5, 1, 0.5F}});  // the anchor's best class is a face
    output.data[4 + 6] = 0.3F;                                  // anus, exposed, as its second class
    const auto reading = decode_nudenet(output, 320, 320);
    ASSERT_TRUE(reading);
    ASSERT_EQ(reading->detections.size(), 1U);
    // A detection of family -1 is listed but does not count as exposed evidence.
    EXPECT_EQ(reading->detections[0].family, -1);
    EXPECT_EQ(reading->exposed, Evidence::unknown());
    EXPECT_FLOAT_EQ(reading->class_max[6].value(), 0.3F);
}

TEST(DecodeNudenet, RescalesBoxesToTheFrame) {
    // 640 x 480 is halved to 320 x 240 at top 40: the box at (160, 160), 40 x 40, maps to x 280 to
    // 360 and y 200 to 280.
    const auto reading = decode_nudenet(detector({{160, 160, 40, 40, 3, 0.9F}}), 640, 480);
    ASSERT_TRUE(reading);
    ASSERT_EQ(reading->detections.size(), 1U);
    // Detections are in fractions of the frame, not pixels: the 80 pixel wide box gives 80 / 640 =
    // 0.125, and its centre (320, 240) gives 0.5 on both axes.
    const Detection& d = reading->detections[0];
    EXPECT_FLOAT_EQ(d.width, 0.125F);
    EXPECT_FLOAT_EQ(d.height, 80.0F / 480.0F);
    EXPECT_FLOAT_EQ(d.centre_x, 0.5F);
    EXPECT_FLOAT_EQ(d.centre_y, 0.5F);
    EXPECT_EQ(d.class_index, 3);
    EXPECT_EQ(d.family, 2);
    EXPECT_FLOAT_EQ(reading->class_max[3].value(), 0.9F);

    // 480 x 640 at left 40: the box at (100, 80), 20 x 40, maps to x 100 to 140 and y 120 to 200.
    const auto portrait = decode_nudenet(detector({{100, 80, 20, 40, 3, 0.9F}}), 480, 640);
    ASSERT_TRUE(portrait);
    ASSERT_EQ(portrait->detections.size(), 1U);
    // The padding is now at the sides, so the offset of 40 is taken from x: (90 - 40) * 2 = 100
    // for the left edge. A mix-up of the two axes would pass unseen with the centred box above,
    // but not here.
    const Detection& p = portrait->detections[0];
    EXPECT_FLOAT_EQ(p.width, 40.0F / 480.0F);
    EXPECT_FLOAT_EQ(p.height, 0.125F);
    EXPECT_FLOAT_EQ(p.centre_x, 0.25F);
    EXPECT_FLOAT_EQ(p.centre_y, 0.25F);
}

TEST(DecodeNudenet, KeepsAtMostOneHundredBoxes) {
    std::vector<Anchor> anchors;
    // Boxes 2 wide at steps of 3 never touch, and the weakest score, 0.89, is far above 0.25.
    // Neither suppression nor the threshold removes one, which leaves the cap as the reason for
    // 100.
    for (int i = 0; i < 101; ++i)  // far apart, strongest first
        anchors.push_back({static_cast<float>(i * 3), 10, 2, 2, 1, 0.99F - static_cast<float>(i) * 0.001F});
    const auto reading = decode_nudenet(detector(anchors), 320, 320);
    ASSERT_TRUE(reading);
    ASSERT_EQ(reading->detections.size(), 100U);
    // The last box kept is the one with i = 99, so the cap drops the weakest.
    EXPECT_NEAR(reading->detections.back().confidence.value(), 0.99F - 99 * 0.001F, 1e-6);
}

TEST(DecodeNudenet, RefusesMalformedOutputs) {
    struct Row {
        const char* name;
        OutputTensor output;
        std::string expected;
    };
    // The anchor is valid until the next line puts 1.5 in the row of class 7; one score out of
    // range is enough to refuse the whole output.
    OutputTensor high = detector({{1, 1, 1, 1, 5, 0.5F}});
    high.data[(4 + 7) * 1] = 1.5F;
    // The two-dimensional row has the right 22 values, so it is the shape that is refused. The
    // zero-width box is an error because its score of 0.3 passes the threshold; under 0.25 the box
    // is not looked at.
    const Row rows[] = {
        {"no anchors", OutputTensor{.shape = {1, 22, 0}, .data = {}},
         "unexpected output tensor: expected [1, 22, N] with matching length, got [1, 22, 0] / 0 values"},
        {"two dimensions", OutputTensor{.shape = {22, 1}, .data = std::vector<float>(22)},
         "unexpected output tensor: expected [1, 22, N] with matching length, got [22, 1] / 22 values"},
        {"score above 1", high, "model class score 1.5 is outside [0, 1]"},
        {"kept score with zero width", detector({{1, 1, 0, 3, 2, 0.3F}}),
         "model detection box has no positive area"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto reading = decode_nudenet(row.output, 320, 320);
        ASSERT_FALSE(reading);
        EXPECT_EQ(to_string(reading.error()), row.expected);
    }
}

TEST(NudenetScorer, MergesFramesSoTheMostAlarmingWins) {
    auto runner = std::make_shared<RecordingRunner>();
    runner->answers.push_back(detector(
        {{100, 100, 20, 20, 16, 0.3F}, {5, 5, 1, 1, 2, 0.1F}}));        // covered present, exposed absent 0.9
    runner->answers.push_back(detector({{50, 50, 20, 20, 4, 0.7F}}));   // exposed present 0.7
    runner->answers.push_back(detector({{50, 50, 20, 20, 0, 0.24F}}));  // covered absent 0.76
    // The three outputs go to the still and the two frames in turn. Each is decoded by itself
    // before the readings are merged.
    const auto reading = NudenetScorer(runner, {}).score_prepared(NudenetScorer::prepare(animation(2)));
    ASSERT_TRUE(reading) << to_string(reading.error());
    EXPECT_EQ(reading->exposed, Evidence::present(0.7F));
    EXPECT_EQ(reading->covered, Evidence::present(0.3F));
    ASSERT_EQ(reading->detections.size(), 2U);
    // The stronger detection comes first, although its frame was run after the one with class 16.
    EXPECT_EQ(reading->detections[0].class_index, 4);
    EXPECT_EQ(reading->detections[1].class_index, 16);
    // Class maxima are merged class by class over all frames, including scores too low for a box:
    // 0.24 comes from the last frame and 0.1 from the first.
    EXPECT_FLOAT_EQ(reading->class_max[0].value(), 0.24F);
    EXPECT_FLOAT_EQ(reading->class_max[2].value(), 0.1F);
    EXPECT_EQ(runner->models, std::vector<ImageModel>(3, ImageModel::NudeNet));
    EXPECT_EQ(runner->shapes.front(), (std::array<std::uint64_t, 4>{1, 3, 320, 320}));
}

TEST(MergeReadings, CombinesEvidenceByTheTable) {
    struct Row {
        const char* name;
        Evidence a, b, merged;
    };
    const Row rows[] = {
        {"present beats absent", Evidence::absent(0.9F), Evidence::present(0.3F), Evidence::present(0.3F)},
        {"higher present", Evidence::present(0.4F), Evidence::present(0.6F), Evidence::present(0.6F)},
        {"present beats unknown", Evidence::unknown(), Evidence::present(0.3F), Evidence::present(0.3F)},
        {"unknown beats absent", Evidence::absent(0.9F), Evidence::unknown(), Evidence::unknown()},
        {"lower absent", Evidence::absent(0.9F), Evidence::absent(0.7F), Evidence::absent(0.7F)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        NudenetReading a;
        a.exposed = row.a;
        NudenetReading b;
        b.exposed = row.b;
        // Merged both ways round, because the result must not depend on which frame came first.
        EXPECT_EQ(merge_readings(a, b).exposed, row.merged);
        EXPECT_EQ(merge_readings(b, a).exposed, row.merged);
    }
}

}  // namespace
}  // namespace tamsel::inference
