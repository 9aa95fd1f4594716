#include "tamsel/update/offer.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace tamsel::update {
namespace {

constexpr std::string_view kBase = "https://releases.example";
constexpr Version kCurrent{0, 1, 2};
constexpr std::int64_t kNow = 1'000'000;

Payload payload_with(PlatformEntry entry) {
    Payload payload;
    payload.schema = 1;
    payload.sequence = 10;
    payload.expires_at = kNow;
    payload.rollout_percent = 100;
    payload.platforms.windows_x64 = std::move(entry);
    return payload;
}

PlatformEntry entry_for(std::string version) {
    PlatformEntry entry;
    entry.url = std::string(kBase) + "/release/tamsel-" + version + "-x64.msi";
    entry.version = std::move(version);
    entry.sha256 = std::string(64, 'c');
    entry.size = 5000;
    return entry;
}

std::string describe(const Evaluation& evaluation) {
    if (const auto* offer = std::get_if<Offer>(&evaluation))
        return std::string(offer->forced ? "forced " : "offered ") + fmt_version(offer->version);
    if (const auto* reason = std::get_if<NotOfferedReason>(&evaluation))
        return std::string(core::word(*reason));
    return "rejected " + std::string(core::word(std::get<RejectReason>(evaluation)));
}

TEST(VersionTest, ParsesThreeDecimalNumbersOnly) {
    EXPECT_EQ(parse_version("01.002.0003"), (Version{1, 2, 3}));
    EXPECT_EQ(parse_version("4294967295.0.0"), (Version{4294967295u, 0, 0}));
    for (const char* bad : {"1.2", "1.2.3.4", "1.2.3.", "v1.2.3", "+1.2.3", " 1.2.3", "1.2.3-rc1",
                            "1.2.4294967296", "", "..", "1..3", "1.2.3 ", "1.-2.3"})
        EXPECT_FALSE(parse_version(bad)) << bad;
    EXPECT_EQ(fmt_version({1, 20, 0}), "1.20.0");
    EXPECT_LT((Version{1, 2, 9}), (Version{1, 3, 0}));
    EXPECT_LT((Version{0, 9, 9}), (Version{1, 0, 0}));
}

TEST(EvaluateCandidateTest, EachStepDecidesInItsTurn) {
    const PlatformEntry good = entry_for("0.2.0");
    struct Case {
        const char* name;
        std::function<void(Payload&, State&, CandidateContext&)> change;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"offered", [](Payload&, State&, CandidateContext&) {}, "offered 0.2.0"},
        {"expires now is still valid", [](Payload& p, State&, CandidateContext&) { p.expires_at = kNow; },
         "offered 0.2.0"},
        {"expired", [](Payload& p, State&, CandidateContext&) { p.expires_at = kNow - 1; },
         "rejected expired"},
        {"expired before halted and malformed",
         [](Payload& p, State&, CandidateContext&) {
             p.expires_at = kNow - 1;
             p.halt = true;
             p.platforms.windows_x64->version = "bad";
         },
         "rejected expired"},
        {"equal sequence passes", [](Payload&, State& s, CandidateContext&) { s.highest_sequence = 10; },
         "offered 0.2.0"},
        {"replay", [](Payload&, State& s, CandidateContext&) { s.highest_sequence = 11; }, "rejected replay"},
        {"halted without entry",
         [](Payload& p, State&, CandidateContext&) {
             p.halt = true;
             p.platforms.windows_x64.reset();
         },
         "halted"},
        {"no entry", [](Payload& p, State&, CandidateContext&) { p.platforms.windows_x64.reset(); },
         "no_entry"},
        {"macOS takes its own entry", [](Payload&, State&, CandidateContext& c) { c.macos = true; },
         "no_entry"},
        {"bad version",
         [](Payload& p, State&, CandidateContext&) { p.platforms.windows_x64->version = "0.2"; },
         "rejected malformed"},
        {"bad minimum though above it",
         [](Payload& p, State&, CandidateContext&) { p.platforms.windows_x64->minimum_supported = "x"; },
         "rejected malformed"},
        {"uppercase digest",
         [](Payload& p, State&, CandidateContext&) { p.platforms.windows_x64->sha256[5] = 'C'; },
         "rejected malformed"},
        {"63-digit digest",
         [](Payload& p, State&, CandidateContext&) { p.platforms.windows_x64->sha256.pop_back(); },
         "rejected malformed"},
        {"65-digit digest",
         [](Payload& p, State&, CandidateContext&) { p.platforms.windows_x64->sha256 += "0"; },
         "rejected malformed"},
        {"size 0", [](Payload& p, State&, CandidateContext&) { p.platforms.windows_x64->size = 0; },
         "rejected malformed"},
        {"size over 300 MiB",
         [](Payload& p, State&, CandidateContext&) { p.platforms.windows_x64->size = 314572801; },
         "rejected malformed"},
        {"size 1", [](Payload& p, State&, CandidateContext&) { p.platforms.windows_x64->size = 1; },
         "offered 0.2.0"},
        {"size 300 MiB",
         [](Payload& p, State&, CandidateContext&) { p.platforms.windows_x64->size = 314572800; },
         "offered 0.2.0"},
        {"downgrade before blocked",
         [](Payload& p, State&, CandidateContext&) {
             p.platforms.windows_x64 = entry_for("0.1.1");
             p.blocked_versions = {"0.1.1"};
         },
         "rejected downgrade"},
        {"running version though blocked",
         [](Payload& p, State&, CandidateContext&) {
             p.platforms.windows_x64 = entry_for("0.1.2");
             p.blocked_versions = {"0.1.2"};
         },
         "none"},
        {"blocked by the manifest, written differently",
         [](Payload& p, State&, CandidateContext&) {
             p.blocked_versions = {"latest", "0.02.0"};
         },
         "rejected blocked"},
        {"blocked locally", [](Payload&, State& s, CandidateContext&) { s.bad_local = {"0.2.0"}; },
         "rejected blocked"},
        {"forced past the rollout",
         [](Payload& p, State&, CandidateContext&) {
             p.rollout_percent = 0;
             p.platforms.windows_x64->minimum_supported = "0.1.3";
         },
         "forced 0.2.0"},
        {"at the minimum is not forced",
         [](Payload& p, State&, CandidateContext&) {
             p.rollout_percent = 0;
             p.platforms.windows_x64->minimum_supported = "0.1.2";
         },
         "not_in_rollout"},
        {"rollout 0", [](Payload& p, State&, CandidateContext& c) { p.rollout_percent = 0, c.bucket = 0; },
         "not_in_rollout"},
        {"rollout 100, bucket 99", [](Payload&, State&, CandidateContext& c) { c.bucket = 99; },
         "offered 0.2.0"},
        {"rollout 100, no bucket", [](Payload&, State&, CandidateContext& c) { c.bucket = 100; },
         "not_in_rollout"},
        {"rollout 101, no bucket",
         [](Payload& p, State&, CandidateContext& c) { p.rollout_percent = 101, c.bucket = 100; },
         "offered 0.2.0"},
        {"rollout 40, bucket 40",
         [](Payload& p, State&, CandidateContext& c) { p.rollout_percent = 40, c.bucket = 40; },
         "not_in_rollout"},
        {"rollout 40, bucket 39",
         [](Payload& p, State&, CandidateContext& c) { p.rollout_percent = 40, c.bucket = 39; },
         "offered 0.2.0"},
    };
    for (const Case& c : cases) {
        Payload payload = payload_with(good);
        State state;
        CandidateContext context{.current = kCurrent, .bucket = 0, .macos = false};
        c.change(payload, state, context);
        EXPECT_EQ(describe(evaluate_candidate(payload, kNow, context, state, kBase)), c.expected) << c.name;
    }
}

TEST(EvaluateCandidateTest, TheAddressMustBeTheExpectedOneByteForByte) {
    const CandidateContext context{.current = kCurrent, .bucket = 0, .macos = false};
    for (const char* base :
         {"https://releases.example", "https://releases.example/", "https://releases.example///"})
        EXPECT_EQ(describe(evaluate_candidate(payload_with(entry_for("0.2.0")), kNow, context, {}, base)),
                  "offered 0.2.0")
            << base;
    for (const char* url : {"https://other.example/release/tamsel-0.2.0-x64.msi",
                            "http://releases.example/release/tamsel-0.2.0-x64.msi",
                            "https://Releases.example/release/tamsel-0.2.0-x64.msi",
                            "https://releases.example/release/tamsel-0.2.0-x64.msi?x=1",
                            "https://releases.example/releases/tamsel-0.2.0-x64.msi",
                            "https://releases.example/release/tamsel-0.2.0-arm64.dmg"}) {
        PlatformEntry entry = entry_for("0.2.0");
        entry.url = url;
        EXPECT_EQ(describe(evaluate_candidate(payload_with(entry), kNow, context, {}, kBase)),
                  "rejected wrong_host")
            << url;
    }
    // The file name carries the version as written.
    PlatformEntry written = entry_for("0.02.0");
    EXPECT_EQ(describe(evaluate_candidate(payload_with(written), kNow, context, {}, kBase)), "offered 0.2.0");
    written.url = std::string(kBase) + "/release/tamsel-0.2.0-x64.msi";
    EXPECT_EQ(describe(evaluate_candidate(payload_with(written), kNow, context, {}, kBase)),
              "rejected wrong_host");
    EXPECT_EQ(release_file_name("1.04.0", true), "tamsel-1.04.0-arm64.dmg");
}

TEST(ScheduleTest, BucketAndNextCheckTime) {
    EXPECT_EQ(rollout_bucket(0.0), 0);
    EXPECT_EQ(rollout_bucket(0.005), 0);
    EXPECT_EQ(rollout_bucket(0.42), 42);
    EXPECT_EQ(rollout_bucket(0.999), 99);
    EXPECT_EQ(rollout_bucket(1.0), 99);
    EXPECT_EQ(rollout_bucket(-3.0), 0);
    EXPECT_EQ(rollout_bucket(7.0), 99);
    EXPECT_EQ(next_check_time(kNow, 0.0), kNow + 86400);
    EXPECT_EQ(next_check_time(kNow, 0.5), kNow + 86400 + 10800);
    EXPECT_EQ(next_check_time(kNow, 1.0), kNow + 86400 + 21600);
    EXPECT_EQ(next_check_time(kNow, 0.99999999), kNow + 86400 + 21599);
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(next_check_time(kMax - 100, 0.5), kMax);
}

}  // namespace
}  // namespace tamsel::update
