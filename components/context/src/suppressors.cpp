/*
 * Decides whether a page's setting, such as a medical site or a shop, explains its sexual wording,
 * and takes the affected hits out of the count. evaluate_suppressors gathers the page's cues and
 * words, tests each suppressor on them, and searches for vetoes only if one fired.
 * apply_suppression writes that outcome into an analysis made by analyze_rules, and must do so
 * before the reading is built from it. suppressor_for_model_features puts the same evaluation to
 * use for features instead of rule hits.
 */
#include "tamsel/context/suppressors.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/context/page_text.hpp"
#include "tamsel/core/ascii.hpp"
#include "tamsel/core/utf8.hpp"

namespace tamsel::context {
namespace {

// Caps the work spent on one value, and cuts at a character boundary.
std::string_view cut(std::string_view text) { return text.substr(0, core::utf8_cut(text, k_cue_text_limit)); }

std::vector<std::string> words_of_field(std::string_view text) { return tokenize(normalize_text(cut(text))); }

// One entry per value, not per field: three keywords make three entries, so a phrase cannot match
// across two of them.
struct CueField {
    ContextField field = ContextField::Title;
    std::vector<std::string> tokens;
};

// The two lists are kept apart because cue vocabulary and adult vocabulary are searched in
// `fields` only; `extras` serve the sex-education veto alone.
struct SuppressionText {
    std::vector<CueField> fields;
    std::vector<std::vector<std::string>> extras;  // nearby text, alt text, hashtags
};

SuppressionText suppression_text_of(const domain::PageCues& cues, std::string_view title,
                                    std::string_view description, const ExtraTexts& extra) {
    SuppressionText text;
    // A value without words adds no entry.
    const auto add_field = [&](ContextField field, std::string_view value) {
        std::vector<std::string> tokens = words_of_field(value);
        if (!tokens.empty()) text.fields.push_back({field, std::move(tokens)});
    };
    add_field(ContextField::Title, title);
    add_field(ContextField::Description, description);
    add_field(ContextField::SiteName, cues.og_site_name);
    std::string_view keywords = cues.meta_keywords;
    // Empty pieces use up the limit too, though they add no field: "a,,b" takes three turns and
    // gives two fields.
    for (std::size_t piece = 0; piece < k_cue_list_limit; ++piece) {
        const std::size_t comma = keywords.find(',');
        // Without a comma left, substr(0, npos) takes the rest as the last piece, and the next
        // line ends the loop.
        add_field(ContextField::Keywords, core::trim_white_space(keywords.substr(0, comma)));
        if (comma == std::string_view::npos) break;
        keywords.remove_prefix(comma + 1);
    }
    const std::size_t crumbs = std::min(cues.breadcrumbs.size(), k_cue_list_limit);
    for (std::size_t i = 0; i < crumbs; ++i) add_field(ContextField::Breadcrumbs, cues.breadcrumbs[i]);
    for (const std::string_view value : {extra.nearby_text, extra.alt_text, extra.hashtags}) {
        std::vector<std::string> tokens = words_of_field(value);
        if (!tokens.empty()) text.extras.push_back(std::move(tokens));
    }
    return text;
}

// The order of `phrases` decides, not the order in the text. The result is a view of the table's
// entry, so it does not depend on `tokens` staying alive.
std::optional<std::string_view> first_phrase_in(const std::vector<std::string>& tokens, PhraseList phrases) {
    for (const std::string_view phrase : phrases) {
        if (!phrase_positions(tokens, phrase).empty()) return phrase;
    }
    return std::nullopt;
}

bool shop_flag(const domain::ShopCues& shop, ShopFlag flag) noexcept {
    switch (flag) {
        case ShopFlag::PriceMarkup:
            return shop.price_markup;
        case ShopFlag::AddToCart:
            return shop.add_to_cart;
        case ShopFlag::Checkout:
            return shop.checkout;
        case ShopFlag::ProductGrid:
            return shop.product_grid;
    }
    return false;
}

bool listed_ignoring_case(PhraseList names, std::string_view value) {
    return std::any_of(names.begin(), names.end(),
                       [&](std::string_view name) { return core::equals_ignoring_ascii_case(name, value); });
}

// Matches the domain itself or a subdomain: for "bbc.co.uk", "news.bbc.co.uk" passes and
// "notbbc.co.uk" fails, because the character before the suffix must be a dot.
bool host_has_suffix(std::string_view host, std::string_view suffix) {
    if (host.empty()) return false;
    if (host == suffix) return true;
    // The size comparison has to come first, as it keeps the index of that dot from wrapping below
    // zero.
    return host.size() > suffix.size() && host.ends_with(suffix) &&
           host[host.size() - suffix.size() - 1] == '.';
}

// The evidence of a met cue.
std::optional<std::string> test_cue(const CueTest& test, const domain::PageCues& cues,
                                    const SuppressionText& text) {
    if (const auto* t = std::get_if<SchemaTypeTest>(&test)) {
        const std::size_t n = std::min(cues.schema_types.size(), k_cue_list_limit);
        // The evidence is the page's own spelling, shortened, not the name in the table.
        for (std::size_t i = 0; i < n; ++i) {
            if (listed_ignoring_case(t->names, cues.schema_types[i]))
                return std::string(cut(cues.schema_types[i]));
        }
        return std::nullopt;
    }
    if (const auto* t = std::get_if<OgTypeTest>(&test)) {
        const std::string_view og_type = core::trim_white_space(cut(cues.og_type));
        if (!og_type.empty() && listed_ignoring_case(t->values, og_type)) return std::string(og_type);
        return std::nullopt;
    }
    if (const auto* t = std::get_if<HostSuffixTest>(&test)) {
        // Lowercased because host_has_suffix compares bytes exactly.
        const std::string host = core::ascii_lowered(cut(cues.page_host));
        for (const std::string_view suffix : t->suffixes) {
            if (host_has_suffix(host, suffix)) return host;
        }
        return std::nullopt;
    }
    if (const auto* t = std::get_if<ShopTest>(&test)) {
        if (shop_flag(cues.shop, t->flag)) return std::string("present");
        return std::nullopt;
    }
    // The last kind of test. A kind added to CueTest needs a branch above, or std::get throws
    // here.
    const auto& vocabulary = std::get<VocabularyTest>(test);
    // Fields are tried in the order they were added, title first, and the first match becomes the
    // evidence.
    for (const CueField& field : text.fields) {
        if (std::find(vocabulary.sources.begin(), vocabulary.sources.end(), field.field) ==
            vocabulary.sources.end())
            continue;
        if (const auto phrase = first_phrase_in(field.tokens, vocabulary.phrases))
            return std::string(*phrase);
    }
    return std::nullopt;
}

// Counts distinct families rather than cues, so that several signs of one sort do not pass for
// independent evidence. An add-to-cart button and a product grid are two cues but one family.
std::optional<SuppressorMatch> evaluate(const Suppressor& suppressor, const domain::PageCues& cues,
                                        const SuppressionText& text) {
    std::vector<std::string_view> families;
    std::vector<std::string_view> strong_families;
    SuppressorMatch match;
    match.suppressor = &suppressor;
    const auto add_family = [](std::vector<std::string_view>& list, std::string_view family) {
        if (std::find(list.begin(), list.end(), family) == list.end()) list.push_back(family);
    };
    // Does not stop once the requirement is met, so that the match lists every cue found.
    for (const Cue& cue : suppressor.cues) {
        const std::optional<std::string> evidence = test_cue(cue.test, cues, text);
        if (!evidence) continue;
        add_family(families, cue.family);
        // A strong cue counts in both lists, and so helps to meet both minimums.
        if (cue.strength == CueStrength::Strong) add_family(strong_families, cue.family);
        match.cues.push_back(std::string(cue.id) + "=" + *evidence);
    }
    if (strong_families.size() < suppressor.requirement.strong_families ||
        families.size() < suppressor.requirement.families)
        return std::nullopt;
    return match;
}

// Gives at most one entry for each of the three reasons: host, adult vocabulary and sex education.
// A single entry is enough to veto.
std::vector<std::string> vetoes(const domain::PageCues& cues, const SuppressionText& text) {
    std::vector<std::string> entries;
    const std::string host = core::ascii_lowered(cut(cues.page_host));
    for (const std::string_view word : adult_host_words()) {
        // A substring search, so a listed word also matches in the middle of a longer host label.
        if (host.find(word) != std::string::npos) {
            entries.push_back("adult-host=" + std::string(word));
            break;
        }
    }
    // Stops at the first field with a match, and returns whether there was one.
    const auto search_fields = [&](std::string_view label, PhraseList phrases) {
        for (const CueField& field : text.fields) {
            if (const auto phrase = first_phrase_in(field.tokens, phrases)) {
                entries.push_back(std::string(label) + "=" + std::string(*phrase));
                return true;
            }
        }
        return false;
    };
    search_fields("adult-vocabulary", adult_vocabulary());
    // The extra texts are searched only when no field matched, which keeps this reason to one
    // entry.
    if (!search_fields("sex-education", sex_education_phrases())) {
        for (const std::vector<std::string>& tokens : text.extras) {
            if (const auto phrase = first_phrase_in(tokens, sex_education_phrases())) {
                entries.push_back("sex-education=" + std::string(*phrase));
                break;
            }
        }
    }
    return entries;
}

}  // namespace

SuppressionOutcome evaluate_suppressors(const domain::PageCues& cues, std::string_view title,
                                        std::string_view description, const ExtraTexts& extra) {
    const SuppressionText text = suppression_text_of(cues, title, description, extra);
    SuppressionOutcome outcome;
    for (const Suppressor& suppressor : suppressors()) {
        if (auto match = evaluate(suppressor, cues, text)) outcome.fired.push_back(std::move(*match));
    }
    // With nothing fired there is nothing to veto, so an empty vetoed_by does not show that the
    // page is free of veto words.
    if (outcome.fired.empty()) return outcome;
    outcome.vetoed_by = vetoes(cues, text);
    // A veto clears all suppressors at once, not just the one it seems to concern; the reasons
    // stay in vetoed_by for the trace.
    if (!outcome.vetoed_by.empty()) outcome.fired.clear();
    return outcome;
}

// Expects the hits as analyze_rules left them, with `counted` already decided.
void apply_suppression(ContextAnalysis& analysis, const SuppressionOutcome& outcome) {
    for (RuleHit& hit : analysis.hits) {
        // Negated hits and those of masking rules are passed over, so suppressed_by is set only
        // where suppression changed the result.
        if (!hit.counted) continue;
        for (const SuppressorMatch& match : outcome.fired) {
            const PhraseList rules = match.suppressor->rules;
            if (std::find(rules.begin(), rules.end(), hit.rule->id) == rules.end()) continue;
            hit.counted = false;
            hit.suppressed_by = std::string(match.suppressor->id);
            // The first suppressor that covers the rule takes the credit, in table order.
            break;
        }
    }
    // A veto alone still leaves a trace, with reasons but no fired suppressors. Only when both
    // lists are empty is an earlier trace cleared.
    if (outcome.fired.empty() && outcome.vetoed_by.empty()) {
        analysis.suppression.reset();
        return;
    }
    domain::SuppressionTrace trace;
    trace.version = std::string(k_suppressors_version);
    trace.vetoed_by = outcome.vetoed_by;
    for (const SuppressorMatch& match : outcome.fired) {
        trace.fired.push_back({std::string(match.suppressor->id), match.cues});
    }
    analysis.suppression = std::move(trace);
}

// The space keeps neighbouring tags apart as words, yet a phrase can still match across two of
// them: "sex" and "education" together match "sex education".
std::string joined_hashtags(std::span<const std::string> hashtags) {
    std::string joined;
    for (std::size_t i = 0; i < hashtags.size(); ++i) {
        if (i > 0) joined.push_back(' ');
        joined.append(hashtags[i]);
    }
    return joined;
}

std::optional<std::string> suppressor_for_model_features(const domain::PageContext& context,
                                                         std::span<const domain::Feature> features) {
    // all_of is true for an empty list, so without this test any fired suppressor would seem to
    // cover it.
    if (features.empty()) return std::nullopt;
    // Held in a local so that the joined text lives through the evaluation below.
    const std::string hashtags = joined_hashtags(context.hashtags);
    const SuppressionOutcome outcome = evaluate_suppressors(
        context.cues, context.title, context.description, {context.nearby_text, context.alt_text, hashtags});
    for (const SuppressorMatch& match : outcome.fired) {
        const auto covered = match.suppressor->model_features;
        // One suppressor has to cover all the features; two cannot share them out. On a shop page,
        // sexualized clothing alone is covered, but together with pornographic content it is not.
        const bool covers = std::all_of(features.begin(), features.end(), [&](domain::Feature f) {
            return std::find(covered.begin(), covered.end(), f) != covered.end();
        });
        if (covers) return std::string(match.suppressor->id);
    }
    return std::nullopt;
}

}  // namespace tamsel::context
