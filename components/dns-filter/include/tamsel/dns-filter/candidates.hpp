#pragma once
// The destination hosts of an item: what its media URL, its links and the texts around it point
// at, with redirectors, link shims and search-result links followed to the real destination and
// the page's own site left out. Bounded: at most 64 hosts, nesting depth 4, texts of at most
// 16,384 bytes; anything unreadable simply yields no host.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tamsel::dns_filter {

inline constexpr std::size_t k_max_candidates = 64;
inline constexpr std::size_t k_max_depth = 4;
inline constexpr std::size_t k_max_text_bytes = 16'384;

// Where a candidate was found.
enum class CandidateKind : std::uint8_t {
    Media = 0,     // the item's own media URL
    Link = 1,      // a link reported by the add-on
    FreeText = 2,  // a host named in free text
};

struct Candidate {
    std::string host{};   // normalised lowercase host name
    bool nested = false;  // found inside another URL rather than given directly
    CandidateKind kind = CandidateKind::Link;

    friend bool operator==(const Candidate&, const Candidate&) = default;
};

// Borrowed for one call.
struct CandidateMaterial {
    std::string_view page_url{};                   // may be empty
    std::optional<std::string_view> direct_url{};  // the media URL
    std::span<const std::string> urls{};           // link targets, embeds, redirect targets
    std::span<const std::string> texts{};          // destination hints
};

[[nodiscard]] std::vector<Candidate> destination_candidates(const CandidateMaterial& material);

// The host's public suffix plus the one label before it; a trailing dot is kept; a host with no
// label above its suffix comes back unchanged.
[[nodiscard]] std::string registrable_domain(std::string_view host);

// Names the extraction rules and tables, so that a change of them starts a new decision epoch.
[[nodiscard]] std::string extraction_fingerprint();

}  // namespace tamsel::dns_filter
