#pragma once
// How many connections the server holds open under a descriptor limit, and which one it closes to
// make room when they reach that cap.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace tamsel::api {

// Connections open at once, for a limit of `descriptors`: what is left stays with the rest of the
// process (the store, the log, the model host's pipes, the resolver's lookups), which would fail
// in turn if connections took every descriptor.
[[nodiscard]] std::uint64_t connection_cap(std::uint64_t descriptors);

// Where a connection stands, for choosing which one to close when the connections are at their cap.
enum class Phase : std::uint8_t {
    Idle = 0,  // nothing of a request yet (or its last answer is out): shed first
    Head = 1,  // a head is arriving
    Body = 2,  // a body is arriving
    Busy = 3,  // the request is being answered: never shed
};

struct ShedCandidate {
    Phase phase = Phase::Idle;
    std::int64_t since = 0;  // when the phase began, on the steady clock
};

// The one to close: the one that has waited longest for a request, else the one whose head (then
// body) has been arriving longest; none when every one is being answered.
[[nodiscard]] std::optional<std::size_t> shed_choice(std::span<const ShedCandidate> candidates);

}  // namespace tamsel::api
