/*
 * Turns a page's raw fields into bounded, normalized text sources and splits text into the words
 * that the phrase rules compare. text_sources_of feeds the fields one after another into a
 * SourceBuilder, which holds one byte budget for the whole page, so an earlier field can leave
 * less room for a later one. truncate_at_word and word_views both ask is_word_character where a
 * word ends, and so agree on it for all but the plus sign after digits. Text has to pass through
 * normalize_text before its words are matched against the tables.
 */
#include "tamsel/context/page_text.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/core/ascii.hpp"
#include "tamsel/core/utf8.hpp"
#include "word_views.hpp"

namespace tamsel::context {
namespace {

// The start of the character that ends `text` (not empty).
std::size_t last_character_start(std::string_view text) noexcept {
    // The subtraction is unsigned, so an empty `text` would wrap to a huge index; callers test for
    // empty first.
    std::size_t at = text.size() - 1;
    while (at > 0 && core::is_continuation_byte(text[at])) --at;
    return at;
}

// An empty text gives false, which also ends the trimming loop in truncate_at_word when a single
// word fills the whole text.
bool ends_in_word_character(std::string_view text) {
    if (text.empty()) return false;
    return is_word_character(core::decode_utf8(text, last_character_start(text)).value);
}

// all_of is true for an empty range, hence the separate test for empty.
bool is_ascii_digits(std::string_view word) noexcept {
    return !word.empty() && std::all_of(word.begin(), word.end(), core::is_ascii_digit);
}

class SourceBuilder {
public:
    void add_text(std::string_view raw, SourceKind kind) {
        // The raw cut comes first, to bound the work of normalizing; the source limit then applies
        // to the normalized bytes.
        std::string text = normalize_text(raw.substr(0, core::utf8_cut(raw, k_raw_text_limit)));
        truncate_at_word(text, k_source_text_limit);
        // With the budget used up this empties the text, and the field gives no source.
        truncate_at_word(text, m_budget);
        if (text.empty()) return;
        spend(text.size());
        m_sources.push_back({kind, std::move(text)});
    }

    void add_list(const std::vector<std::string>& entries, SourceKind kind) {
        // The set drops duplicates and sorts, so the entries kept under the limits do not depend
        // on their order on the page.
        std::set<std::string> set;
        for (const std::string& entry : entries) {
            std::string text = normalize_text(entry);
            if (!text.empty()) set.insert(std::move(text));
        }
        std::size_t kept = 0;
        std::size_t bytes = 0;
        for (const std::string& text : set) {
            const std::size_t total = bytes + text.size();
            // Entries are kept whole or not at all. The first that does not fit ends the list,
            // even if a later, shorter one would fit.
            if (kept >= k_list_entry_limit || total > k_list_bytes_limit || total > m_budget) break;
            m_sources.push_back({kind, text});
            ++kept;
            bytes = total;
        }
        // Spent once after the loop, because `total` is already a running sum compared with the
        // untouched budget.
        spend(bytes);
    }

    std::vector<TextSource> take() && { return std::move(m_sources); }

private:
    // Clamped so that the unsigned budget stops at zero instead of wrapping to a huge one.
    void spend(std::size_t bytes) noexcept { m_budget -= std::min(bytes, m_budget); }

    std::size_t m_budget = k_page_text_budget;
    std::vector<TextSource> m_sources;
};

}  // namespace

PageText page_text_of(const domain::PageContext& context) {
    return PageText{
        .title = context.title,
        .description = context.description,
        .nearby_text = context.nearby_text,
        .alt_text = context.alt_text,
        .hashtags = context.hashtags,
        .cues = context.cues,
        .content_item_id = context.content_item_id,
    };
}

std::vector<TextSource> text_sources_of(const PageText& page) {
    SourceBuilder builder;
    builder.add_text(page.title, SourceKind::Title);
    builder.add_text(page.description, SourceKind::Description);
    builder.add_text(page.nearby_text, SourceKind::NearbyText);
    builder.add_text(page.alt_text, SourceKind::AltText);
    builder.add_list(page.hashtags, SourceKind::Hashtag);
    return std::move(builder).take();
}

// Returns whether anything was cut. With limit 7, "hello world" is first cut to "hello w", then
// loses the split word and ends as "hello ". A first word longer than the limit leaves nothing.
bool truncate_at_word(std::string& text, std::size_t limit) {
    if (text.size() <= limit) return false;
    const std::size_t cut = core::utf8_cut(text, limit);
    // Worked out before the resize, since it reads the character just after the cut.
    const bool splits_word = is_word_character(core::decode_utf8(text, cut).value) &&
                             ends_in_word_character(std::string_view(text).substr(0, cut));
    text.resize(cut);
    if (splits_word) {
        while (ends_in_word_character(text)) text.resize(last_character_start(text));
    }
    return true;
}

// The views point into `text`, which must outlive them.
std::vector<std::string_view> word_views(std::string_view text) {
    std::vector<std::string_view> words;
    words.reserve(text.size() / 6 + 1);
    std::size_t start = 0;
    std::size_t length = 0;  // of the current word, which starts at `start`
    const auto end_word = [&] {
        if (length > 0) words.emplace_back(text.data() + start, length);
        length = 0;
    };
    for (std::size_t at = 0; at < text.size();) {
        if (core::is_ascii_alnum(text[at])) {
            // ASCII letters and digits, the common case, without a property lookup.
            if (length == 0) start = at;
            ++length;
            ++at;
            continue;
        }
        const core::DecodedScalar scalar = core::decode_utf8(text, at);
        if (is_word_character(scalar.value)) {
            if (length == 0) start = at;
            length += scalar.length;
        } else if (scalar.value == '+' && length > 0 && is_ascii_digits(text.substr(start, length))) {
            ++length;
            end_word();
        } else {
            end_word();
        }
        at += scalar.length;
    }
    // Flushes a word that runs up to the end of the text.
    end_word();
    return words;
}

// Copies the words, so the result may outlive `text`.
std::vector<std::string> tokenize(std::string_view text) {
    const std::vector<std::string_view> views = word_views(text);
    return {views.begin(), views.end()};
}

}  // namespace tamsel::context
