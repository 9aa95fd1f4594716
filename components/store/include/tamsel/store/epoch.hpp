#pragma once
// The decision epoch: the one row that tells the browser add-on when its cached decisions may no
// longer hold. A random lineage names the database; `counter` advances when the regime the cascade
// decides under changes; three generations let the add-on drop only its blocks, its undecided
// pictures or its mark-bound allows. The policy revision beside it counts every change of the
// manual blocks, each one logged in `policy_changes`.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tamsel/core/result.hpp"
#include "tamsel/core/words.hpp"
#include "tamsel/store/engine.hpp"
#include "tamsel/store/error.hpp"

namespace tamsel::store {

class Store;

struct DecisionEpoch {
    std::string lineage;
    std::uint64_t counter = 0;
    std::uint64_t blocks_counter = 0;
    std::uint64_t undecided_counter = 0;
    std::uint64_t marks_counter = 0;

    bool operator==(const DecisionEpoch&) const = default;
};

struct RegimeAdoption {
    DecisionEpoch epoch;
    bool advanced = false;  // this call advanced `counter`

    bool operator==(const RegimeAdoption&) const = default;
};

// The row as stored, with the regime fingerprint the counter was last advanced for.
struct EpochRow {
    DecisionEpoch epoch;
    std::string regime;

    bool operator==(const EpochRow&) const = default;
};

// Store operations, each one immediate transaction on a pooled connection.
[[nodiscard]] Result<RegimeAdoption, StoreError> adopt_epoch_regime(Store& store, std::string_view regime);
[[nodiscard]] Result<DecisionEpoch, StoreError> count_undecided_in_epoch(Store& store, bool shown);
// The epoch as last committed, read on a pooled connection.
[[nodiscard]] Result<DecisionEpoch, StoreError> read_decision_epoch(Store& store);

// Steps on the connection of an open transaction.
[[nodiscard]] Result<EpochRow, StoreError> read_decision_epoch(Connection& connection);
[[nodiscard]] Result<DecisionEpoch, StoreError> current_decision_epoch(Connection& connection);
// `blocks_counter` + 1: a block may have been loosened.
[[nodiscard]] Result<void, StoreError> advance_block_generation(Connection& connection);
// `blocks_counter` + 1 and `undecided_counter` + 1 together: a safe mark changed something.
[[nodiscard]] Result<void, StoreError> advance_block_generations(Connection& connection);
// `marks_counter` + 1: a mark went away or a marked URL lost its trust.
[[nodiscard]] Result<void, StoreError> advance_marks_generation(Connection& connection);

// The policy revision: 0 before any change of the manual blocks.
[[nodiscard]] Result<std::uint64_t, StoreError> read_policy_revision(Connection& connection);

enum class PolicyChangeKind : std::uint8_t { Block = 0, Remove = 1 };
constexpr auto enum_words(core::WordsOf<PolicyChangeKind>) {
    return core::word_table<PolicyChangeKind>("block", "remove");
}

// The stored key of an override subject (see overrides.hpp).
struct OverrideKey;

// Advances the policy revision by one and logs the change under it; returns the new revision.
[[nodiscard]] Result<std::uint64_t, StoreError> append_policy_change(
    Connection& connection, const OverrideKey& key, PolicyChangeKind kind,
    std::optional<std::string_view> source_event_id, std::int64_t changed_at);

}  // namespace tamsel::store
