// Page text arrives from any page: any bytes in any field, of any size. The sources must keep
// their budgets and be text, hits must name sources that exist, and the suppressors must answer
// either firings or vetoes with cue evidence no longer than the cut. A leading byte picks the shop
// flags and how often the first field repeats, so that small inputs reach the byte budgets.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/context/page_text.hpp"
#include "tamsel/context/rules.hpp"
#include "tamsel/context/suppressors.hpp"
#include "tamsel/core/utf8.hpp"

namespace {

using namespace tamsel;

// Aborts so that the fuzzer records the input as a crash. Unlike assert, it stays active when
// NDEBUG is defined.
void check_at(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
}
// Passes the condition's source text along, so the message names the rule that broke.
#define check(condition) check_at((condition), #condition)

// Splits at zero bytes and keeps empty pieces, so a field can be left empty: "a", zero, zero, "b"
// gives "a", "" and "b". Empty data gives one empty piece. For the last piece the length is larger
// than what remains, and substr stops at the end.
std::vector<std::string_view> pieces(std::string_view data) {
    std::vector<std::string_view> out;
    for (std::size_t start = 0;;) {
        const std::size_t end = data.find('\0', start);
        out.push_back(data.substr(start, end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return out;
}

domain::PageContext context_of(std::string_view data) {
    domain::PageContext page;
    if (data.empty()) return page;
    // The low four bits are the shop flags and the high four set the repeat. 0x35 sets the first
    // and third flags and gives 1 + 3 * 4 = 13 copies.
    const auto control = static_cast<unsigned char>(data.front());
    data.remove_prefix(1);
    page.cues.shop = {(control & 1U) != 0, (control & 2U) != 0, (control & 4U) != 0, (control & 8U) != 0};
    const std::size_t repeat = 1 + (control >> 4U) * 4;  // up to 61 copies of the first field
    const std::vector<std::string_view> parts = pieces(data);
    std::string* const fields[] = {
        &page.title,          &page.description,  &page.nearby_text,       &page.alt_text,
        &page.cues.page_host, &page.cues.og_type, &page.cues.og_site_name, &page.cues.meta_keywords};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i < std::size(fields)) {
            *fields[i] = std::string(parts[i]);
            continue;
        }
        std::vector<std::string>* const lists[] = {&page.hashtags, &page.cues.breadcrumbs,
                                                   &page.cues.schema_types};
        // Pieces after the eighth go to the lists in turn: piece 8 becomes a schema type, 9 a
        // hashtag and 10 a breadcrumb.
        lists[i % 3]->emplace_back(parts[i]);
    }
    // The copy keeps the original piece; appending the title to itself would double it at each
    // step.
    std::string first = page.title;
    for (std::size_t i = 1; i < repeat; ++i) page.title += first;
    return page;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const domain::PageContext page = context_of({reinterpret_cast<const char*>(data), size});
    const context::PageText text = context::page_text_of(page);
    const std::vector<context::TextSource> sources = context::text_sources_of(text);

    std::size_t total = 0;
    std::size_t hashtag_bytes = 0;
    std::size_t hashtags = 0;
    for (const context::TextSource& source : sources) {
        // An empty text must not become a source at all, and each source has its own limit besides
        // the page budget checked below.
        check(!source.text.empty() && source.text.size() <= context::k_source_text_limit);
        check(tamsel::core::is_valid_utf8(source.text));
        total += source.text.size();
        if (source.kind == context::SourceKind::Hashtag) {
            ++hashtags;
            hashtag_bytes += source.text.size();
        }
    }
    check(total <= context::k_page_text_budget);
    check(hashtags <= context::k_list_entry_limit && hashtag_bytes <= context::k_list_bytes_limit);

    context::ContextAnalysis analysis = context::analyze_rules(sources);
    check(analysis.has_text == !sources.empty());
    for (const context::RuleHit& hit : analysis.hits) {
        check(!hit.sources.empty());
        // Strictly rising sources are both sorted and free of duplicates.
        for (std::size_t i = 1; i < hit.sources.size(); ++i) check(hit.sources[i - 1] < hit.sources[i]);
        check(!(hit.counted && hit.negated));
    }

    // The suppressors get the raw page fields, not the normalised sources, so bytes that are not
    // valid UTF-8 reach them as they came.
    const std::string joined = context::joined_hashtags(page.hashtags);
    const context::SuppressionOutcome outcome = context::evaluate_suppressors(
        page.cues, page.title, page.description, {page.nearby_text, page.alt_text, joined});
    check(outcome.fired.empty() || outcome.vetoed_by.empty());
    for (const context::SuppressorMatch& match : outcome.fired) {
        // A cue may be longer than the cut text by at most 64 bytes.
        for (const std::string& cue : match.cues) check(cue.size() <= 64 + context::k_cue_text_limit);
    }
    context::apply_suppression(analysis, outcome);
    const domain::TextReading reading = context::text_reading_from_analysis(analysis);
    // Suppression may change hits but not lose them: each hit still has its entry in the reading.
    check(reading.fired.size() == analysis.hits.size());
    // The features must come out in strictly ascending order, without repeats.
    for (std::size_t i = 1; i < reading.features.size(); ++i)
        check(reading.features[i - 1] < reading.features[i]);
    return 0;
}
