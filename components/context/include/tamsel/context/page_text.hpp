#pragma once
// The page's words as the text analysis reads them: a bounded, ordered list of normalised text
// sources taken from the page context, and the three text steps that the rules, the suppressors
// and the evaluator share (normal form, cutting at a word, words).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/domain/page_context.hpp"

namespace tamsel::context {

// The rule analysis records its matches by these numbers.
enum class SourceKind : std::uint8_t { Title = 1, Description = 2, NearbyText = 3, AltText = 4, Hashtag = 5 };

// `text` is normalised and never empty.
struct TextSource {
    SourceKind kind = SourceKind::Title;
    std::string text;
    friend bool operator==(const TextSource&, const TextSource&) = default;
};

struct PageText {
    std::string title;
    std::string description;
    std::string nearby_text;
    std::string alt_text;
    std::vector<std::string> hashtags;
    domain::PageCues cues;
    std::optional<std::string> content_item_id;
    friend bool operator==(const PageText&, const PageText&) = default;
};

inline constexpr std::size_t k_page_text_budget = 32768;  // bytes of all sources of one page
inline constexpr std::size_t k_raw_text_limit = 32768;    // bytes of one text taken before normalising
inline constexpr std::size_t k_source_text_limit = 8192;  // bytes of one source after normalising
inline constexpr std::size_t k_list_entry_limit = 64;     // entries kept of one list
inline constexpr std::size_t k_list_bytes_limit = 8192;   // bytes kept of one list

[[nodiscard]] PageText page_text_of(const domain::PageContext& context);

// Title, description, nearby text and alt text, then the hashtags as a sorted set; within the
// budgets above.
[[nodiscard]] std::vector<TextSource> text_sources_of(const PageText& page);

// NFKC, full lowercase, NFKC again, then white-space runs collapsed to single spaces. Bytes that are
// not UTF-8 are replaced by U+FFFD first.
[[nodiscard]] std::string normalize_text(std::string_view text);

// Letters, digits (alphabetic or numeric in the Unicode sense) and combining marks.
[[nodiscard]] bool is_word_character(char32_t c) noexcept;

// Cuts `text` to at most `limit` bytes on a character boundary; a word split by the cut is dropped
// whole. True when the text was shortened.
bool truncate_at_word(std::string& text, std::size_t limit);

// The words of the text in order, duplicates kept; a "+" right after a word of ASCII digits belongs
// to it ("18+").
[[nodiscard]] std::vector<std::string> tokenize(std::string_view text);

}  // namespace tamsel::context
