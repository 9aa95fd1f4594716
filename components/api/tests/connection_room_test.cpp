#include "connection_room.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace tamsel::api {
namespace {

TEST(ConnectionCap, KeepsAQuarterOrAFloorOfDescriptorsInReserve) {
    constexpr std::uint64_t unlimited = std::numeric_limits<std::uint64_t>::max();
    const struct {
        std::uint64_t descriptors;
        std::uint64_t cap;
    } rows[] = {
        {20'000, 15'000},  // a quarter
        {1'024, 768},
        {256, 192},  // a quarter and the floor of 64 agree
        {128, 64},   // the floor of 64, not a quarter's 32
        {100, 50},   // the floor is at most half
        {2, 1},
        {1, 1},  // one connection at the least
        {0, 1},
        {unlimited, unlimited - unlimited / 4},
    };
    for (const auto& row : rows) EXPECT_EQ(connection_cap(row.descriptors), row.cap) << row.descriptors;
}

TEST(ShedChoice, TheOneThatHasWaitedLongestInTheFirstPhaseThatHasOne) {
    using C = ShedCandidate;
    const struct {
        const char* name;
        std::vector<ShedCandidate> candidates;
        std::optional<std::size_t> chosen;
    } rows[] = {
        // The oldest stands between newer ones, so that neither the first nor the last one seen
        // passes for it.
        {"idle", {C{Phase::Idle, 30}, C{Phase::Idle, 10}, C{Phase::Idle, 20}}, 1},
        {"head", {C{Phase::Head, 30}, C{Phase::Busy, 1}, C{Phase::Head, 10}, C{Phase::Head, 20}}, 2},
        {"body", {C{Phase::Body, 7}, C{Phase::Body, 3}, C{Phase::Body, 5}}, 1},
        // An idle one goes first, however new; then a head, however new.
        {"idle before older heads and bodies", {C{Phase::Body, 1}, C{Phase::Head, 2}, C{Phase::Idle, 90}}, 2},
        {"head before an older body", {C{Phase::Body, 1}, C{Phase::Head, 40}, C{Phase::Body, 2}}, 1},
        {"every one being answered", {C{Phase::Busy, 1}, C{Phase::Busy, 2}}, std::nullopt},
        {"none", {}, std::nullopt},
    };
    for (const auto& row : rows) EXPECT_EQ(shed_choice(row.candidates), row.chosen) << row.name;
}

}  // namespace
}  // namespace tamsel::api
