#pragma once
// The cascade's text port: the context rules always, and a comparison of the page's words with
// built-in adult and harmless prototype phrases through the text embedder, off, recorded only
// (shadow) or counted (active). One evaluator per service, called from many request threads.
//
// Three locks guard the mode, the similarity cache and the prototype set; none is held while
// another is taken or while text is embedded. The first caller that needs the prototypes embeds
// them; concurrent callers wait for that one build. A failed build is not kept: the next call that
// needs the prototypes builds again.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tamsel/domain/feature.hpp"
#include "tamsel/domain/page_context.hpp"
#include "tamsel/domain/ports.hpp"
#include "tamsel/domain/readings.hpp"
#include "tamsel/inference/embedding.hpp"

namespace tamsel::context {

inline constexpr std::string_view k_prototypes_version = "text-embed-prototypes-v1";
inline constexpr std::size_t k_similarity_cache_size = 256;
inline constexpr std::size_t k_embedding_text_limit = 2048;  // bytes

struct PrototypeGroup {
    std::string_view id;
    std::span<const domain::Feature> features;
    bool negative = false;  // harmless phrases
    std::span<const std::string_view> phrases;
};

// The ten groups, in order.
[[nodiscard]] std::span<const PrototypeGroup> prototype_groups() noexcept;

struct Thresholds {
    float signal = 0.228F;
    float hint = 0.15F;
    friend bool operator==(const Thresholds&, const Thresholds&) = default;
};

struct GroupScore {
    std::size_t group = 0;  // index into prototype_groups()
    float score = 0.0F;
    friend bool operator==(const GroupScore&, const GroupScore&) = default;
};

struct SimilarityResult {
    std::vector<GroupScore> positive_scores;  // one per positive group, in table order
    float best_positive = 0.0F;
    float best_negative = 0.0F;
    float margin = 0.0F;
    friend bool operator==(const SimilarityResult&, const SimilarityResult&) = default;
};

// Asked whether a fired suppressor covers the features the text model found.
class ModelSuppression {
public:
    virtual ~ModelSuppression() = default;
    [[nodiscard]] virtual std::optional<std::string> covering_suppressor(
        const domain::PageContext& context, std::span<const domain::Feature> features) = 0;
};

// The suppressor table's answer (suppressor_for_model_features).
[[nodiscard]] std::shared_ptr<ModelSuppression> table_model_suppression();

// The page's words as the embedder reads them: title, description, alt text, hashtags without
// their "#", nearby text, each with its white space collapsed, joined by " | ", at most 2048 bytes.
[[nodiscard]] std::string embedding_text_of(const domain::PageContext& context);

class TextSignalEvaluator final : public domain::TextPort {
public:
    // Shadow mode.
    explicit TextSignalEvaluator(
        std::shared_ptr<inference::TextEmbedding> embedder,
        std::shared_ptr<ModelSuppression> model_suppression = table_model_suppression());

    void set_mode(domain::TextMode mode);
    [[nodiscard]] domain::TextMode mode() const;
    [[nodiscard]] const Thresholds& thresholds() const noexcept { return m_thresholds; }

    // Never fails: embedding failures are recorded in the reading's model part.
    [[nodiscard]] domain::PortResult<domain::TextReading> read_text(
        const domain::PageContext& context) override;

    // "combined;<rule table fingerprint>;mode=Shadow;thresholds=Thresholds { signal: 0.228, hint: 0.15 };
    // prototypes=text-embed-prototypes-v1;hint=0.15".
    [[nodiscard]] std::string fingerprint() const;

private:
    struct PrototypeEmbeddings {
        std::vector<std::vector<std::vector<float>>> groups;  // per group, per phrase
    };
    using Prototypes = std::shared_ptr<const PrototypeEmbeddings>;

    [[nodiscard]] Result<Prototypes, inference::EmbeddingError> prototypes();
    [[nodiscard]] Result<PrototypeEmbeddings, inference::EmbeddingError> build_prototypes();
    [[nodiscard]] Result<SimilarityResult, inference::EmbeddingError> similarity(const std::string& text);
    [[nodiscard]] std::optional<SimilarityResult> cached(const std::string& text);
    void remember(const std::string& text, const SimilarityResult& result);

    std::shared_ptr<inference::TextEmbedding> m_embedder;
    std::shared_ptr<ModelSuppression> m_model_suppression;
    const Thresholds m_thresholds{};
    const bool m_bare = false;

    mutable std::mutex m_mode_mutex;
    domain::TextMode m_mode = domain::TextMode::Shadow;

    std::mutex m_prototype_mutex;
    std::condition_variable m_prototype_built;
    Prototypes m_prototypes;
    bool m_building = false;
    std::uint64_t m_builds_finished = 0;
    std::optional<inference::EmbeddingError> m_last_failure;  // of the build that ended last

    std::mutex m_cache_mutex;
    std::unordered_map<std::string, SimilarityResult> m_cache;
    std::deque<std::string> m_cache_order;
};

[[nodiscard]] std::shared_ptr<TextSignalEvaluator> text_signal_evaluator_new(
    std::shared_ptr<inference::TextEmbedding> embedder);
[[nodiscard]] std::shared_ptr<TextSignalEvaluator> text_signal_evaluator_with_mode(
    std::shared_ptr<TextSignalEvaluator> evaluator, domain::TextMode mode);

}  // namespace tamsel::context
