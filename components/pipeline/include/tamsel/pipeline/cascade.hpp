#pragma once
// The decision cascade: one image on one page to a verdict, a reason and a trace of all seven
// stages, from the cheapest and most certain to the most expensive (mark, override, dns, marqo,
// text, nudenet, scrutiny). The first stage that can settle the question settles it. Every
// failure to obtain evidence ends in `evidence_unavailable`, which conceals: the cascade fails
// closed; only a failing safe-mark port is recorded and passed over. A DNS block outranks a safe
// mark (the service's stage order "marks-v1-dns-first").

#include <bit>
#include <cstdint>
#include <span>
#include <vector>

#include "tamsel/domain/cascade_input.hpp"
#include "tamsel/domain/decision.hpp"
#include "tamsel/domain/ports.hpp"

namespace tamsel::pipeline {

// A Marqo score below it allows without the later models.
inline constexpr float k_clearly_safe_score = 0.15F;
// A Marqo score at or above it blocks together with a text signal.
inline constexpr float k_nsfw_score = 0.5F;
// The confidence an Absent anatomy reading needs for a clean allow: the float 0x3f599989, just
// below 0.85 (whose nearest float, 0x3f59999a, is not it).
inline constexpr float k_clean_anatomy_confidence = std::bit_cast<float>(std::uint32_t{0x3f599989});

// What the DNS stage records when the filter's answer leaves a requested host out.
inline constexpr std::string_view k_incomplete_dns_message =
    "DNS stage returned no result for some requested hosts";

// Never fails: a port failure becomes the stage's record. Each port is asked at most once; the
// bytes' manual blocks only when the page has none. The image bytes are hashed once and never
// copied. Runs on the caller's thread, takes no locks.
[[nodiscard]] domain::Decision run_cascade(const domain::CascadePorts& ports,
                                           const domain::CascadeInput& input);

// True when nothing was requested; otherwise false for no results, and true only when every
// requested host has a byte-equal result host.
[[nodiscard]] bool includes_all_hosts(std::span<const domain::DnsHostResult> results,
                                      std::span<const domain::HostCandidate> requested) noexcept;

// Every stage without a record gets Skipped DecidedEarlier by `reason`; the records are put in
// stage order (stable), and the verdict follows from the reason.
[[nodiscard]] domain::Decision finish_decision(domain::Trace trace, domain::Reason reason);

}  // namespace tamsel::pipeline
