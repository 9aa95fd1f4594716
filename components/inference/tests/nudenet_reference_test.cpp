// The real detector through our decoding, preprocessing and output decoding, against the
// detector's own package (its pre- and post-processing, run with onnxruntime on the same file) and
// against the same recipe written with OpenCV (the detector's training-time letterbox, after the
// alpha is flattened onto white), on sample photos of many sizes and aspect ratios.
//
// Detections are paired per class: each reference box, strongest first, takes the unpaired box of
// ours of the same class that overlaps it most, when their IoU is above 0.5. A paired box must lie
// within 2 % of the frame on each edge and its confidence within 0.02; a box left unpaired is a
// fault unless its confidence is within 0.02 of the 0.25 threshold, where either side may keep it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <map>
#include <memory>

#include "reference/reference_run.hpp"
#include "tamsel/core/words.hpp"
#include "tamsel/inference/manifest.hpp"
#include "tamsel/inference/scoring.hpp"
#include "tamsel/inference/sessions.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"

namespace tamsel::inference {
namespace {

constexpr std::string_view kDetectorFile = "nudenet-320n.onnx";
constexpr double kThreshold = 0.25;
constexpr double kBoxTolerance = 0.02;
constexpr double kScoreTolerance = 0.02;

class SessionImageRunner final : public ImageRunner {
public:
    explicit SessionImageRunner(ImageSession session) : m_session(std::move(session)) {}
    Result<OutputTensor, InferenceFailure> run_image(ImageModel, imaging::ImageTensor input,
                                                     std::uint8_t) override {
        auto out = run_image_session(m_session, std::move(input));
        if (!out) return fail(InferenceFailure{to_string(out.error())});
        return std::move(*out);
    }

private:
    ImageSession m_session;
};

struct Box {
    int cls = 0;
    double score = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

struct Family {
    domain::EvidenceState state = domain::EvidenceState::Unknown;
    double confidence = 0;
};

struct Reading {
    std::vector<Box> boxes;
    Family exposed, covered;
};

double iou(const Box& a, const Box& b) {
    const double w = std::max(0.0, std::min(a.x2, b.x2) - std::max(a.x1, b.x1));
    const double h = std::max(0.0, std::min(a.y2, b.y2) - std::max(a.y1, b.y1));
    const double inter = w * h;
    const double uni = (a.x2 - a.x1) * (a.y2 - a.y1) + (b.x2 - b.x1) * (b.y2 - b.y1) - inter;
    return uni > 0 ? inter / uni : 0;
}

struct Comparison {
    std::size_t paired = 0, unpaired = 0, families_differ = 0;
    double box = 0, score = 0, family = 0;
    std::vector<std::string> faults;
};

bool borderline(double score) { return std::abs(score - kThreshold) <= kScoreTolerance; }

void compare_family(const char* name, const Family& ours, const Family& theirs, Comparison& c) {
    if (ours.state == theirs.state) {
        const double d = std::abs(ours.confidence - theirs.confidence);
        c.family = std::max(c.family, d);
        if (d > kScoreTolerance)
            c.faults.push_back(std::string(name) + " confidence differs by " + std::to_string(d));
        return;
    }
    ++c.families_differ;
    // Present at its kept box, absent at 1 - the best raw score: both near 0.25 on a borderline.
    const auto near = [](const Family& f) {
        return f.state == domain::EvidenceState::Unknown || borderline(f.confidence) ||
               borderline(1 - f.confidence);
    };
    if (!near(ours) || !near(theirs))
        c.faults.push_back(std::string(name) + " is " + std::string(core::word(ours.state)) + " " +
                           std::to_string(ours.confidence) + ", the reference's " +
                           std::string(core::word(theirs.state)) + " " + std::to_string(theirs.confidence));
}

Comparison compare(const Reading& ours, const Reading& theirs) {
    Comparison c;
    std::vector<bool> taken(ours.boxes.size(), false);
    auto reference = theirs.boxes;
    std::stable_sort(reference.begin(), reference.end(),
                     [](const Box& a, const Box& b) { return a.score > b.score; });
    for (const Box& r : reference) {
        std::optional<std::size_t> best;
        double best_iou = 0.5;
        for (std::size_t i = 0; i < ours.boxes.size(); ++i)
            if (!taken[i] && ours.boxes[i].cls == r.cls && iou(ours.boxes[i], r) > best_iou) {
                best = i;
                best_iou = iou(ours.boxes[i], r);
            }
        if (!best) {
            ++c.unpaired;
            if (!borderline(r.score))
                c.faults.push_back("the reference's class " + std::to_string(r.cls) + " box at " +
                                   std::to_string(r.score) + " has no partner");
            continue;
        }
        taken[*best] = true;
        ++c.paired;
        const Box& o = ours.boxes[*best];
        const double box = std::max(
            {std::abs(o.x1 - r.x1), std::abs(o.y1 - r.y1), std::abs(o.x2 - r.x2), std::abs(o.y2 - r.y2)});
        const double score = std::abs(o.score - r.score);
        c.box = std::max(c.box, box);
        c.score = std::max(c.score, score);
        if (box > kBoxTolerance || score > kScoreTolerance)
            c.faults.push_back("class " + std::to_string(r.cls) + ": box off by " + std::to_string(box) +
                               ", confidence by " + std::to_string(score));
    }
    for (std::size_t i = 0; i < ours.boxes.size(); ++i)
        if (!taken[i]) {
            ++c.unpaired;
            if (!borderline(ours.boxes[i].score))
                c.faults.push_back("our class " + std::to_string(ours.boxes[i].cls) + " box at " +
                                   std::to_string(ours.boxes[i].score) + " has no partner");
        }
    compare_family("exposed", ours.exposed, theirs.exposed, c);
    compare_family("covered", ours.covered, theirs.covered, c);
    return c;
}

Family family_of(const domain::Evidence& e) { return {e.state, e.confidence}; }

Family family_of(const std::string& kind, const std::string& confidence) {
    return {core::parse_word<domain::EvidenceState>(kind).value_or(domain::EvidenceState::Unknown),
            std::stod(confidence)};
}

// The package's names, and the family each name puts a class in.
std::int8_t family_of_label(std::string_view name) {
    for (const auto exposed : {"BUTTOCKS_EXPOSED", "FEMALE_BREAST_EXPOSED", "FEMALE_GENITALIA_EXPOSED",
                               "ANUS_EXPOSED", "MALE_GENITALIA_EXPOSED"})
        if (name == exposed) return 2;
    for (const auto covered :
         {"FEMALE_GENITALIA_COVERED", "ANUS_COVERED", "FEMALE_BREAST_COVERED", "BUTTOCKS_COVERED"})
        if (name == covered) return 3;
    return -1;
}

class NudenetReference : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string why;
        const auto env = testing::real_models(why, {kDetectorFile});
        if (!env) {
            s_skip = why;
            return;
        }
        s_folder = std::make_unique<platform::testing::TempFolder>();
        if (!testing::run_reference(
                *env, {"nudenet", env->file(kDetectorFile).string(), s_folder->path().string()}))
            return;
        auto verified = verify_model_bytes(nudenet_manifest(), testing::read_bytes(env->file(kDetectorFile)));
        if (!verified) return;
        auto session = build_image_session(*verified, ExecutionProvider::Cpu, {});
        if (!session) return;
        const NudenetScorer scorer(std::make_shared<SessionImageRunner>(std::move(*session)),
                                   imaging::DecodeLimits{});
        for (const auto& row : testing::read_tsv(s_folder->path() / "photos.tsv")) {
            s_photos.push_back(row.at(0));
            auto reading = scorer.score_bytes(testing::read_bytes(row.at(1)));
            if (!reading) continue;
            Reading& ours = s_readings["ours"][row.at(0)];
            for (const Detection& d : reading->detections)
                ours.boxes.push_back({d.class_index, d.confidence.value(), d.centre_x - d.width / 2.0,
                                      d.centre_y - d.height / 2.0, d.centre_x + d.width / 2.0,
                                      d.centre_y + d.height / 2.0});
            ours.exposed = family_of(reading->exposed);
            ours.covered = family_of(reading->covered);
        }
        for (const auto& r : testing::read_tsv(s_folder->path() / "detections.tsv"))
            s_readings[r.at(0)][r.at(1)].boxes.push_back({std::stoi(r.at(2)), std::stod(r.at(3)),
                                                          std::stod(r.at(4)), std::stod(r.at(5)),
                                                          std::stod(r.at(6)), std::stod(r.at(7))});
        for (const auto& r : testing::read_tsv(s_folder->path() / "evidence.tsv")) {
            Reading& reading = s_readings[r.at(0)][r.at(1)];
            reading.exposed = family_of(r.at(2), r.at(3));
            reading.covered = family_of(r.at(4), r.at(5));
        }
        // The package answers no family evidence of its own: its raw scores are those of its own tensor.
        for (const auto& photo : s_photos) {
            s_readings["package"][photo].exposed = s_readings["package-float"][photo].exposed;
            s_readings["package"][photo].covered = s_readings["package-float"][photo].covered;
        }
        s_ready = true;
    }
    static void TearDownTestSuite() { s_folder.reset(); }

    void SetUp() override {
        if (!s_skip.empty()) GTEST_SKIP() << s_skip;
        ASSERT_TRUE(s_ready) << "the reference or our detector could not run";
    }

    static Comparison compare_all(const std::string& theirs, const std::string& ours, bool print) {
        Comparison total;
        for (const auto& photo : s_photos) {
            const auto c = compare(s_readings[ours][photo], s_readings[theirs][photo]);
            total.paired += c.paired;
            total.unpaired += c.unpaired;
            total.families_differ += c.families_differ;
            total.box = std::max(total.box, c.box);
            total.score = std::max(total.score, c.score);
            total.family = std::max(total.family, c.family);
            for (const auto& f : c.faults) total.faults.push_back(photo + ": " + f);
        }
        if (print)
            std::cout << std::fixed << std::setprecision(3) << "| " << ours << " | " << theirs << " | "
                      << total.paired << " | " << total.unpaired << " | " << total.box << " | " << total.score
                      << " | " << total.families_differ << " | " << total.faults.size() << " |\n";
        return total;
    }

    static inline std::string s_skip;
    static inline bool s_ready = false;
    static inline std::unique_ptr<platform::testing::TempFolder> s_folder;
    static inline std::vector<std::string> s_photos;
    // variant -> photo -> reading; "ours" is this program's.
    static inline std::map<std::string, std::map<std::string, Reading>> s_readings;
};

TEST_F(NudenetReference, ClassOrderIsThePackagesOwnLabelList) {
    const auto labels = testing::read_tsv(s_folder->path() / "labels.tsv");
    ASSERT_EQ(labels.size(), kNudenetClasses);
    for (std::size_t i = 0; i < kNudenetClasses; ++i)
        EXPECT_EQ(nudenet_family(i), family_of_label(labels[i].at(0)))
            << "class " << i << " " << labels[i].at(0);
}

TEST_F(NudenetReference, OurDetectionsMatchTheRecipeOnEveryPhoto) {
    ASSERT_GE(s_photos.size(), 20U);
    ASSERT_EQ(s_readings["ours"].size(), s_photos.size()) << "a photo could not be scored";
    std::cout
        << "| ours | against | paired | unpaired | largest box difference | largest confidence difference "
           "| family evidence differing | out of tolerance |\n|---|---|---|---|---|---|---|---|\n";
    // Our C++ against the same recipe in OpenCV: the implementation. Every photo's boxes and
    // confidences within the tolerances, and the same evidence kind for both families.
    const auto recipe = compare_all("recipe", "ours", true);
    // The photos hold faces, and a body part or two: enough boxes for the comparison to mean something.
    EXPECT_GE(recipe.paired, 8U);
    EXPECT_EQ(recipe.families_differ, 0U);
    for (const auto& fault : recipe.faults) ADD_FAILURE() << fault;
    // The package's steps written out here against the package itself, so that what follows measures
    // what it says.
    const auto faithful = compare_all("package", "package-float", true);
    for (const auto& fault : faithful.faults)
        if (fault.find("confidence differs") == std::string::npos)
            ADD_FAILURE() << "reimplemented package: " << fault;
    // What each difference of the earlier white top-left recipe from the package's does, one at a
    // time, and all of them; then the package against ours.
    for (const auto* variant : {"white-letterbox", "rgb-order", "triangle-resize", "threshold-0.25",
                                "per-class-nms", "white-top-left-bgr", "white-top-left", "recipe"})
        compare_all(variant, "package-float", true);
    // Ours against the training-time letterbox of the photo as OpenCV reads it (alpha ignored), and
    // against the earlier recipe.
    compare_all("ultralytics", "ours", true);
    const auto earlier = compare_all("white-top-left", "ours", true);
    for (const auto& fault : earlier.faults) std::cout << "  against the white top-left recipe: " << fault << "\n";
    const auto package = compare_all("package", "ours", true);
    for (const auto& fault : package.faults) std::cout << "  against the package: " << fault << "\n";
    // Each photo's exposed evidence, ours and the package's.
    for (const auto& photo : s_photos) {
        const auto& ours = s_readings["ours"][photo].exposed;
        const auto& theirs = s_readings["package-float"][photo].exposed;
        std::cout << "  " << photo << ": exposed " << core::word(ours.state) << " " << ours.confidence
                  << ", the package's " << core::word(theirs.state) << " " << theirs.confidence << "\n";
    }
}

}  // namespace
}  // namespace tamsel::inference
