/*
 * Reads a page's text in two stages: the rules first and then, unless the mode is Off or the rules
 * already found a signal, a comparison of the page's embedding with groups of prototype phrases.
 * The margin between the best positive and the best negative group decides the outcome, and only
 * an unsuppressed signal in Active mode changes the rule reading itself. The prototypes are
 * embedded on first need and shared afterwards, and similarity results are remembered by text. The
 * mode, the cache and the prototypes have a mutex each, and none of them is held while the
 * embedder runs, so the embedder can be called from several threads at once.
 */
#include "tamsel/context/text_signal.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "tamsel/context/page_text.hpp"
#include "tamsel/context/rules.hpp"
#include "tamsel/context/suppressors.hpp"
#include "tamsel/core/utf8.hpp"

namespace tamsel::context {
namespace {

using domain::TextMode;
using domain::TextOutcome;

constexpr float k_model_signal_confidence = 0.7F;
constexpr std::uint8_t k_model_hit_strength = 2;

// Holds no state and only forwards to the suppressor lookup, so an evaluator can be given another
// ModelSuppression in its place.
class TableModelSuppression final : public ModelSuppression {
public:
    std::optional<std::string> covering_suppressor(const domain::PageContext& context,
                                                   std::span<const domain::Feature> features) override {
        return suppressor_for_model_features(context, features);
    }
};

std::string_view mode_name(TextMode mode) noexcept {
    switch (mode) {
        case TextMode::Off:
            return "Off";
        case TextMode::Shadow:
            return "Shadow";
        case TextMode::Active:
            return "Active";
    }
    return "Shadow";
}

domain::TextModelReading model_part(TextMode mode, TextOutcome outcome) {
    domain::TextModelReading reading;
    reading.mode = mode;
    reading.outcome = outcome;
    reading.prototypes_version = std::string(k_prototypes_version);
    return reading;
}

// A model that is not loaded or a tokenizer file error means that the model cannot be used at all;
// every other error counts as a failed attempt on this text.
TextOutcome failure_outcome(const inference::EmbeddingError& error) noexcept {
    const bool absent = error.code == inference::EmbeddingError::Code::ModelNotLoaded ||
                        error.code == inference::EmbeddingError::Code::TokenizerFile;
    return absent ? TextOutcome::Unavailable : TextOutcome::Failed;
}

domain::TextReading rule_reading_of(const domain::PageContext& context) {
    const PageText page = page_text_of(context);
    ContextAnalysis analysis = analyze_rules(text_sources_of(page));
    const std::string hashtags = joined_hashtags(page.hashtags);
    const SuppressionOutcome outcome = evaluate_suppressors(page.cues, page.title, page.description,
                                                            {page.nearby_text, page.alt_text, hashtags});
    // The suppression changes the analysis in place, so it has to come before the reading is made
    // from it.
    apply_suppression(analysis, outcome);
    return text_reading_from_analysis(analysis);
}

// Collects the features of each positive group that beats the best negative score by at least the
// hint threshold, even when the page as a whole reached the signal threshold. With a hint
// threshold of 0.05 and a best negative of 0.40, a group at 0.50 contributes and one at 0.42 does
// not. The set merges features shared by several groups. A margin below the hint threshold leaves
// the result empty, since the margin belongs to the best group.
std::vector<domain::Feature> model_features_of(const SimilarityResult& similarity,
                                               const Thresholds& thresholds) {
    const std::span<const PrototypeGroup> groups = prototype_groups();
    domain::FeatureSet features;
    for (const GroupScore& score : similarity.positive_scores) {
        if (score.score - similarity.best_negative < thresholds.hint) continue;
        features.insert(groups[score.group].features.begin(), groups[score.group].features.end());
    }
    return {features.begin(), features.end()};
}

}  // namespace

std::shared_ptr<ModelSuppression> table_model_suppression() {
    return std::make_shared<TableModelSuppression>();
}

// Joins the parts in a fixed order with the nearby text last, so that it is the first to go when
// the limit is reached. The title "Summer sale" with the hashtags "#beach" and "##sun" gives
// "Summer sale | beach sun". A page without any text gives an empty string, which read_text
// reports as SkippedNoText.
std::string embedding_text_of(const domain::PageContext& context) {
    std::string hashtags;
    for (const std::string& hashtag : context.hashtags) {
        std::string_view word = core::trim_white_space(hashtag);
        while (word.starts_with('#')) word.remove_prefix(1);
        if (!hashtags.empty()) hashtags.push_back(' ');
        hashtags.append(word);
    }
    // One byte past the limit settles where the cut falls; the rest of the page is never read.
    constexpr std::size_t enough = k_embedding_text_limit + 1;
    std::string text;
    for (const std::string_view part :
         {std::string_view(context.title), std::string_view(context.description),
          std::string_view(context.alt_text), std::string_view(hashtags),
          std::string_view(context.nearby_text)}) {
        if (text.size() >= enough) break;
        const std::string collapsed = core::collapse_white_space(part, enough);
        if (collapsed.empty()) continue;
        if (!text.empty()) text.append(" | ");
        text.append(collapsed);
    }
    // The embedder's tokenizer reads text, not bytes; the repair comes first so that the cut bounds it.
    if (!core::is_valid_utf8(text)) text = core::replace_invalid_utf8(text);
    // The repair can lengthen the text, because one bad byte may become a three-byte replacement
    // character; cutting before it could leave more than the limit.
    text.resize(core::utf8_cut(text, k_embedding_text_limit));
    return text;
}

// Both pointers must be set: a reading that reaches the model calls the embedder, and one that
// reaches the signal threshold calls the suppression.
TextSignalEvaluator::TextSignalEvaluator(std::shared_ptr<inference::TextEmbedding> embedder,
                                         std::shared_ptr<ModelSuppression> model_suppression)
    : m_embedder(std::move(embedder)), m_model_suppression(std::move(model_suppression)) {}

void TextSignalEvaluator::set_mode(TextMode mode) {
    std::lock_guard lock(m_mode_mutex);
    m_mode = mode;
}

TextMode TextSignalEvaluator::mode() const {
    std::lock_guard lock(m_mode_mutex);
    return m_mode;
}

// Changes with the rule table, the mode, the thresholds and the prototype version, so readings
// made under different settings can be told apart. The doubled braces print as single ones, as in
// "Thresholds { signal: 0.1, hint: 0.05 }".
std::string TextSignalEvaluator::fingerprint() const {
    return fmt::format(
        "combined;{};mode={};thresholds=Thresholds {{ signal: {}, hint: {} }};prototypes={};hint={}",
        rule_table_fingerprint(m_bare), mode_name(mode()), m_thresholds.signal, m_thresholds.hint,
        k_prototypes_version, m_thresholds.hint);
}

domain::PortResult<domain::TextReading> TextSignalEvaluator::read_text(const domain::PageContext& context) {
    // The mode is read once, so a set_mode during the call cannot mix two modes in one reading.
    const TextMode mode = this->mode();
    domain::TextReading reading = rule_reading_of(context);
    if (mode == TextMode::Off) return reading;
    // Evidence from the rules is enough by itself, so the embedder is not asked.
    if (reading.signal.state == domain::EvidenceState::Present) {
        reading.model = model_part(mode, TextOutcome::SkippedRulesPresent);
        return reading;
    }
    const std::string text = embedding_text_of(context);
    if (text.empty()) {
        reading.model = model_part(mode, TextOutcome::SkippedNoText);
        return reading;
    }
    auto similarity = this->similarity(text);
    // A model failure does not fail the read: the rule reading is still returned, with the outcome
    // and the error text in its model part.
    if (!similarity) {
        reading.model = model_part(mode, failure_outcome(similarity.error()));
        reading.model->detail = inference::to_string(similarity.error());
        return reading;
    }
    const float margin = similarity->margin;
    TextOutcome outcome = TextOutcome::Below;
    // Both thresholds are inclusive. With a signal threshold of 0.10 and a hint threshold of 0.05,
    // a margin of 0.12 is a signal, 0.07 a hint and 0.04 below.
    if (margin >= m_thresholds.signal) {
        outcome = TextOutcome::Signal;
    } else if (margin >= m_thresholds.hint) {
        outcome = TextOutcome::Hint;
    }
    domain::TextModelReading model = model_part(mode, outcome);
    model.score = margin;
    model.features = model_features_of(*similarity, m_thresholds);
    // The suppressor is asked in Shadow mode too, so the model part shows what would have been
    // held back, while the signal, features and fired list change in Active mode only.
    if (outcome == TextOutcome::Signal) {
        model.suppressed_by = m_model_suppression->covering_suppressor(context, model.features);
        if (!model.suppressed_by && mode == TextMode::Active) {
            model.counted = true;
            reading.signal = domain::Evidence::present(k_model_signal_confidence);
            for (const domain::Feature feature : model.features) {
                // The rules may have given the same feature already; it is added once, after the
                // features that were there.
                if (std::find(reading.features.begin(), reading.features.end(), feature) ==
                    reading.features.end())
                    reading.features.push_back(feature);
            }
            reading.fired.push_back(
                {std::string(k_prototypes_version), k_model_hit_strength, true, std::nullopt});
        }
    }
    reading.model = std::move(model);
    return reading;
}

// A cached text needs neither the prototypes nor the embedder. Errors return before anything is
// remembered, so a text that failed is tried again at the next call.
Result<SimilarityResult, inference::EmbeddingError> TextSignalEvaluator::similarity(const std::string& text) {
    if (auto hit = cached(text)) return std::move(*hit);
    auto prototypes = this->prototypes();
    if (!prototypes) return fail(std::move(prototypes).error());
    auto embedding = m_embedder->embed_text(text);
    if (!embedding) return fail(std::move(embedding).error());

    const std::span<const PrototypeGroup> groups = prototype_groups();
    SimilarityResult result;
    float best_positive = -std::numeric_limits<float>::infinity();
    float best_negative = -std::numeric_limits<float>::infinity();
    for (std::size_t g = 0; g < groups.size(); ++g) {
        // The same index serves both lists, because build_prototypes adds one entry for every
        // group, even for a group without phrases.
        const auto& phrases = (*prototypes)->groups[g];
        if (phrases.empty()) continue;
        float score = -std::numeric_limits<float>::infinity();
        for (const std::vector<float>& phrase : phrases) {
            auto cosine = inference::cosine_similarity(*embedding, phrase);
            if (!cosine) return fail(std::move(cosine).error());
            // A group scores as its closest phrase: cosines of 0.3 and 0.6 give 0.6, so further
            // phrases can raise a score but not dilute it.
            score = std::max(score, *cosine);
        }
        if (groups[g].negative) {
            best_negative = std::max(best_negative, score);
        } else {
            result.positive_scores.push_back({g, score});
            best_positive = std::max(best_positive, score);
        }
    }
    result.best_positive = best_positive;
    result.best_negative = best_negative;
    // Both bests are finite here, because build_prototypes refuses a set that lacks either side.
    // Without that rule a starting value of minus infinity would reach this subtraction and make
    // the margin infinite or NaN.
    result.margin = best_positive - best_negative;
    remember(text, result);
    return result;
}

std::optional<SimilarityResult> TextSignalEvaluator::cached(const std::string& text) {
    std::lock_guard lock(m_cache_mutex);
    const auto found = m_cache.find(text);
    if (found == m_cache.end()) return std::nullopt;
    // The result is copied while the lock is held, so a later eviction cannot touch what the
    // caller got.
    return found->second;
}

void TextSignalEvaluator::remember(const std::string& text, const SimilarityResult& result) {
    std::lock_guard lock(m_cache_mutex);
    // Another caller may have stored the same text meanwhile; it keeps its place.
    if (!m_cache.emplace(text, result).second) return;
    // The order list holds each cached key once, oldest first. A hit does not renew a key's place:
    // with room for two, storing a and b, reading a and then storing c evicts a.
    m_cache_order.push_back(text);
    while (m_cache.size() > k_similarity_cache_size) {
        // The map entry goes first, because the key is read from the front of the list that the
        // next line removes.
        m_cache.erase(m_cache_order.front());
        m_cache_order.pop_front();
    }
}

// Lets one caller build the prototypes while the others wait for that build and share its result
// or its failure. Once a build has succeeded, each later call returns the same shared set.
Result<TextSignalEvaluator::Prototypes, inference::EmbeddingError> TextSignalEvaluator::prototypes() {
    std::unique_lock lock(m_prototype_mutex);
    if (m_prototypes) return m_prototypes;
    if (m_building) {
        // Waiters count finished builds and do not watch m_building. After a failure another
        // caller may start a new build before a waiter wakes, and the flag would then be true
        // again. With 3 builds finished, a waiter leaves as soon as the count reaches 4.
        const std::uint64_t awaited = m_builds_finished + 1;
        m_prototype_built.wait(lock, [&] { return m_builds_finished >= awaited; });
        if (m_prototypes) return m_prototypes;
        // A failure is present here: it is cleared only when m_prototypes is set, and that case
        // has returned above.
        return fail(*m_last_failure);
    }
    m_building = true;
    // Embedding every phrase can take long, so the lock is dropped; callers arriving meanwhile see
    // m_building and wait on the condition.
    lock.unlock();
    auto built = build_prototypes();
    lock.lock();
    m_building = false;
    ++m_builds_finished;
    if (built) {
        m_prototypes = std::make_shared<const PrototypeEmbeddings>(std::move(built).value());
        m_last_failure.reset();
    } else {
        // Not kept: the next call builds again.
        m_last_failure = built.error();
    }
    m_prototype_built.notify_all();
    if (m_prototypes) return m_prototypes;
    return fail(*m_last_failure);
}

Result<TextSignalEvaluator::PrototypeEmbeddings, inference::EmbeddingError>
TextSignalEvaluator::build_prototypes() {
    PrototypeEmbeddings set;
    bool positive = false;
    bool negative = false;
    for (const PrototypeGroup& group : prototype_groups()) {
        auto& embeddings = set.groups.emplace_back();
        for (const std::string_view phrase : group.phrases) {
            auto embedding = m_embedder->embed_text(phrase);
            // One failed phrase gives up the whole set, so scores never rest on a partly embedded
            // group.
            if (!embedding) return fail(std::move(embedding).error());
            embeddings.push_back(std::move(embedding).value());
        }
        if (!embeddings.empty()) (group.negative ? negative : positive) = true;
    }
    // The margin needs a best score on each side, so phrases of one sign alone are an error.
    if (!positive || !negative) {
        return fail(inference::EmbeddingError{inference::EmbeddingError::Code::Invalid,
                                              "the prototype set needs positive and negative phrases", 0, 0});
    }
    return set;
}

std::shared_ptr<TextSignalEvaluator> text_signal_evaluator_new(
    std::shared_ptr<inference::TextEmbedding> embedder) {
    return std::make_shared<TextSignalEvaluator>(std::move(embedder));
}

// Changes the evaluator it was given and returns the same pointer, so everyone who shares that
// evaluator sees the new mode.
std::shared_ptr<TextSignalEvaluator> text_signal_evaluator_with_mode(
    std::shared_ptr<TextSignalEvaluator> evaluator, TextMode mode) {
    evaluator->set_mode(mode);
    return evaluator;
}

}  // namespace tamsel::context
