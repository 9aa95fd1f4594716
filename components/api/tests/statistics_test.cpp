/*
 * The two collectors under test turn a stream of calls into a few log events. ClassifyStats and
 * HeartbeatStats gather counts over a window and write one summary when a later call finds the
 * window full, or when flush closes it early. Changes of state, such as a slow answer, a run of
 * failures or a switch of enforcing, are logged at once and apart from the windows. Time comes in
 * as an argument in seconds, so the tests move it by hand without waiting.
 */
#include "tamsel/api/statistics.hpp"

#include <gtest/gtest.h>

#include <numeric>

#include "tamsel/observe/testing.hpp"

namespace tamsel::api {
namespace {

using domain::Verdict;

std::uint64_t field(const observe::Record& record, std::string_view name) {
    return record.fields.at(name).as_int();
}

// The rank is ceil(n * percent / 100), counted from 1, so the result is always one of the samples
// and never an average. An empty list gives 0.
TEST(NearestRank, Percentiles) {
    std::vector<std::uint64_t> hundred(100);
    std::iota(hundred.begin(), hundred.end(), 1);
    EXPECT_EQ(nearest_rank(hundred, 50), 50u);
    EXPECT_EQ(nearest_rank(hundred, 95), 95u);
    EXPECT_EQ(nearest_rank({7}, 50), 7u);
    EXPECT_EQ(nearest_rank({7}, 95), 7u);
    EXPECT_EQ(nearest_rank({}, 95), 0u);
    EXPECT_EQ(nearest_rank({1, 2, 3}, 50), 2u);  // ceil(1.5) = 2nd
}

TEST(ClassifyStats, WindowSummaryCountsAndPercentiles) {
    observe::CaptureSink events;
    ClassifyStats stats;
    // Samples 1..30 out of order (past the insertion-sort size), opened at t = 100.
    for (std::uint64_t i = 30; i >= 1; --i) {
        // The 30 samples split evenly, ten to each verdict; the Allow at t = 110 later makes
        // eleven.
        const Verdict verdict = i % 3 == 0 ? Verdict::Block : i % 3 == 1 ? Verdict::Allow : Verdict::Conceal;
        // Sample 1 comes last in the loop and is the only one at t = 109, so time never runs
        // backwards.
        stats.record_classify(verdict, i, 100 + (i == 1 ? 9 : 0));
    }
    stats.record_failure(protocol::ApiErrorCode::Internal, 5, 109);
    EXPECT_EQ(events.count("daemon.classify_summary"), 0u);  // 9 s is not a window

    // The call that reaches 10 s is counted in the window it closes: 30 verdicts, one failure and
    // this one make 32, and its 31 ms is the maximum.
    stats.record_classify(Verdict::Allow, 31, 110);
    ASSERT_EQ(events.count("daemon.classify_summary"), 1u);
    const auto summary = *events.last("daemon.classify_summary");
    EXPECT_EQ(field(summary, "count"), 32u);
    EXPECT_EQ(field(summary, "window_s"), 10u);
    EXPECT_EQ(field(summary, "blocked"), 10u);
    EXPECT_EQ(field(summary, "allowed"), 11u);
    EXPECT_EQ(field(summary, "concealed"), 10u);
    EXPECT_EQ(field(summary, "failed"), 1u);
    // 32 samples: 1..31 and 5; p50 the 16th (15), p95 the 31st (30).
    EXPECT_EQ(field(summary, "p50_ms"), 15u);
    // The second 5 moves each larger value up one rank: ceil(32 * 0.95) = 31, and the 31st value
    // is 30.
    EXPECT_EQ(field(summary, "p95_ms"), 30u);
    EXPECT_EQ(field(summary, "max_ms"), 31u);

    // The next window opened at 110 and starts from nothing.
    stats.record_classify(Verdict::Block, 8, 115);
    stats.flush(117);
    ASSERT_EQ(events.count("daemon.classify_summary"), 2u);
    const auto flushed = *events.last("daemon.classify_summary");
    EXPECT_EQ(field(flushed, "count"), 1u);
    // Measured from the opening at 110, not from the first sample at 115: 117 - 110 = 7.
    EXPECT_EQ(field(flushed, "window_s"), 7u);
    EXPECT_EQ(field(flushed, "p50_ms"), 8u);
    EXPECT_EQ(field(flushed, "p95_ms"), 8u);

    // Nothing is open after the flush: a second one writes nothing.
    stats.flush(200);
    EXPECT_EQ(events.count("daemon.classify_summary"), 2u);
}

TEST(ClassifyStats, SlowFailingAndRecovered) {
    observe::CaptureSink events;
    ClassifyStats stats;
    stats.record_classify(Verdict::Allow, 2'999, 1);
    EXPECT_EQ(events.count("daemon.classify_slow"), 0u);
    // The limit is inclusive: 3,000 ms is slow, 2,999 ms is not.
    stats.record_classify(Verdict::Block, 3'000, 1);
    ASSERT_EQ(events.count("daemon.classify_slow"), 1u);
    EXPECT_EQ(events.last("daemon.classify_slow")->fields.at("verdict").as_text(), "block");

    stats.record_failure(protocol::ApiErrorCode::QueueFull, 1, 2);
    // Only the first failure of a run is logged, so the cause stays queue_full although this one
    // differs.
    stats.record_failure(protocol::ApiErrorCode::Internal, 1, 3);
    ASSERT_EQ(events.count("daemon.classify_failed"), 1u);
    EXPECT_NE(events.last("daemon.classify_failed")->fields.at("cause").as_text().find("queue_full"),
              std::string::npos);
    // The run survives a window change.
    stats.record_failure(protocol::ApiErrorCode::Internal, 1, 30);
    EXPECT_EQ(events.count("daemon.classify_failed"), 1u);
    stats.record_classify(Verdict::Allow, 1, 31);
    ASSERT_EQ(events.count("daemon.classify_recovered"), 1u);
    // The success ends the run and reports its length: the failures at 2, 3 and 30.
    EXPECT_EQ(field(*events.last("daemon.classify_recovered"), "failed"), 3u);
    stats.record_classify(Verdict::Allow, 1, 32);
    EXPECT_EQ(events.count("daemon.classify_recovered"), 1u);
}

TEST(ClassifyStats, KeepsAtMost4096SamplesButCountsEvery) {
    observe::CaptureSink events;
    ClassifyStats stats;
    // Every sample has time 0, so no window can fill and the flush at 5 writes the only summary.
    for (int i = 0; i < 4'096; ++i) stats.record_classify(Verdict::Allow, 1, 0);
    // The 4,097th is counted and raises max, but is not among the percentile samples.
    stats.record_classify(Verdict::Allow, 2'000, 0);
    stats.flush(5);
    const auto summary = *events.last("daemon.classify_summary");
    EXPECT_EQ(field(summary, "count"), 4'097u);
    EXPECT_EQ(field(summary, "p95_ms"), 1u);
    EXPECT_EQ(field(summary, "max_ms"), 2'000u);
}

TEST(HeartbeatStats, OneSummaryPerMinuteAndChangesOfEnforcing) {
    observe::CaptureSink events;
    HeartbeatStats stats;
    // 61 heartbeats, one a second, from t = 1000.
    for (std::uint64_t t = 0; t <= 60; ++t) stats.note_heartbeat("s1", true, "protected", 1'000 + t);
    EXPECT_EQ(events.count("pair.first_heartbeat"), 1u);
    ASSERT_EQ(events.count("daemon.heartbeat"), 1u);
    const auto summary = *events.last("daemon.heartbeat");
    EXPECT_EQ(field(summary, "count"), 61u);
    EXPECT_EQ(field(summary, "window_s"), 60u);
    EXPECT_TRUE(summary.fields.at("enforcing").as_bool());

    stats.note_heartbeat("s1", false, "not_protected", 1'070);
    ASSERT_EQ(events.count("daemon.enforcing_changed"), 1u);
    EXPECT_EQ(events.last("daemon.enforcing_changed")->fields.at("protection").as_text(), "not_protected");
    // A session's first heartbeat has no earlier state to differ from, so enforcing = false logs
    // no change here. The state is kept per session, or s2 would not get a first heartbeat of its
    // own.
    stats.note_heartbeat("s2", false, "not_protected", 1'071);
    EXPECT_EQ(events.count("pair.first_heartbeat"), 2u);
    EXPECT_EQ(events.count("daemon.enforcing_changed"), 1u);

    stats.flush(1'075);
    ASSERT_EQ(events.count("daemon.heartbeat"), 2u);
    const auto flushed = *events.last("daemon.heartbeat");
    // The summary spans sessions: one heartbeat each from s1 and s2.
    EXPECT_EQ(field(flushed, "count"), 2u);
    // This window opened when the last one closed, at 1060, so 1075 - 1060 = 15.
    EXPECT_EQ(field(flushed, "window_s"), 15u);
    EXPECT_FALSE(flushed.fields.at("enforcing").as_bool());
    // The earlier flush left no window open, so this one adds no summary.
    stats.flush(1'080);
    EXPECT_EQ(events.count("daemon.heartbeat"), 2u);
}

}  // namespace
}  // namespace tamsel::api
