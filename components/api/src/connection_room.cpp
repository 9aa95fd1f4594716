/*
 * Splits a descriptor limit between connections and the rest of the process, and ranks open
 * connections for closing.
 */
#include "connection_room.hpp"

#include <algorithm>
#include <utility>

namespace tamsel::api {

std::uint64_t connection_cap(std::uint64_t descriptors) {
    // The reserve is a quarter, but at least 64 unless that exceeds half: 1024 leaves 768, 100
    // leaves 50, and 0 still yields 1.
    const std::uint64_t reserve = std::max(descriptors / 4, std::min<std::uint64_t>(64, descriptors / 2));
    return std::max<std::uint64_t>(1, descriptors - reserve);
}

std::optional<std::size_t> shed_choice(std::span<const ShedCandidate> candidates) {
    std::optional<std::size_t> chosen;
    std::pair<Phase, std::int64_t> chosen_rank{Phase::Busy, 0};
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const std::pair<Phase, std::int64_t> rank{candidates[i].phase, candidates[i].since};
        if (rank.first == Phase::Busy) continue;
        // Pairs compare phase first, then start time, so Idle since 500 goes before Head since
        // 100; on a tie the earlier index stays.
        if (!chosen || rank < chosen_rank) {
            chosen = i;
            chosen_rank = rank;
        }
    }
    return chosen;
}

}  // namespace tamsel::api
